#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/errno_mapping.h"
#include "platform/file_descriptor.h"
#include "platform/name_matching.h"
#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

class DirectoryStream {
 public:
  explicit DirectoryStream(const std::string& path) : stream_(opendir(path.c_str())) {}
  ~DirectoryStream() {
    if (stream_ != nullptr) closedir(stream_);
  }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  DIR* get() const { return stream_; }

 private:
  DIR* stream_;
};

Status failureFromErrno(int errnoValue, FileOperation operation) {
  return Status::failure(errorNumberForErrno(errnoValue, operation));
}

class PosixSource final : public ByteSource {
 public:
  using Identities = std::multiset<std::pair<dev_t, ino_t>>;

  PosixSource(FileDescriptor fd, const BreakSignal& breakSignal, Identities& open,
              std::pair<dev_t, ino_t> identity)
      : fd_(std::move(fd)),
        breakSignal_(breakSignal),
        open_(open),
        identity_(open.insert(identity)) {}
  ~PosixSource() override { open_.erase(identity_); }
  PosixSource(const PosixSource&) = delete;
  PosixSource& operator=(const PosixSource&) = delete;

  Result<std::size_t> read(std::span<char> buffer) override {
    // A break that came since the last check would not interrupt the read that follows.
    breakSignal_.throwIfRequested();
    for (;;) {
      const ssize_t count = ::read(fd_.get(), buffer.data(), buffer.size());
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) return failureFromErrno(errno, FileOperation::read);
      // A wait for a FIFO's writer or data: a break ends the run here, another signal does not.
      breakSignal_.throwIfRequested();
    }
  }

 private:
  FileDescriptor fd_;
  const BreakSignal& breakSignal_;
  Identities& open_;
  Identities::iterator identity_;
};

class PosixPacket final : public PacketFile {
 public:
  PosixPacket(FileDescriptor fd, PacketAccess access, bool created, std::string path,
              const BreakSignal& breakSignal)
      : fd_(std::move(fd)),
        access_(access),
        created_(created),
        path_(std::move(path)),
        breakSignal_(breakSignal) {}

  PacketAccess access() const override { return access_; }

  Result<std::uint64_t> length() override {
    struct stat status {};
    if (fstat(fd_.get(), &status) != 0) return failureFromErrno(errno, FileOperation::read);
    return static_cast<std::uint64_t>(status.st_size);
  }

  Result<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) override {
    if (access_ == PacketAccess::writeOnly) return Status::failure(error::kNotOpenForReading);
    for (;;) {
      const ssize_t count =
          pread(fd_.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) return failureFromErrno(errno, FileOperation::read);
    }
  }

  Status writeAt(std::uint64_t offset, std::string_view bytes) override {
    if (access_ == PacketAccess::readOnly) return Status::failure(error::kPathFileAccess);
    while (!bytes.empty()) {
      const ssize_t count =
          pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (count == 0) return Status::failure(error::kDiskFull);
      if (count < 0) {
        if (errno == EINTR) continue;
        if (errno == ENOSPC) return Status::failure(error::kDiskFull);
        return failureFromErrno(errno, FileOperation::write);
      }
      offset += static_cast<std::uint64_t>(count);
      bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return Status::success();
  }

  Status truncate(std::uint64_t length) override {
    while (ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) {
      if (errno != EINTR) return failureFromErrno(errno, FileOperation::write);
    }
    return Status::success();
  }

  Status lockExclusive() override {
    breakSignal_.throwIfRequested();  // as before a read: the wait would not notice it
    while (flock(fd_.get(), LOCK_EX) != 0) {
      if (errno == EINTR) {
        // Another run holds the lock: a break ends the wait and the run.
        breakSignal_.throwIfRequested();
        continue;
      }
      // File systems without locks (some network mounts) leave the run unprotected, not stopped.
      if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return Status::success();
      return failureFromErrno(errno, FileOperation::write);
    }
    return Status::success();
  }

  bool created() const override { return created_; }

  Status remove() override {
    // The name must still be this file: another may have been put in its place since.
    struct stat own {};
    struct stat named {};
    if (fstat(fd_.get(), &own) != 0) return failureFromErrno(errno, FileOperation::write);
    if (lstat(path_.c_str(), &named) != 0) return failureFromErrno(errno, FileOperation::write);
    if (own.st_dev != named.st_dev || own.st_ino != named.st_ino) {
      return Status::failure(error::kPathFileAccess);
    }
    if (unlink(path_.c_str()) != 0) return failureFromErrno(errno, FileOperation::write);
    return Status::success();
  }

  Result<bool> removed() override {
    struct stat status {};
    if (fstat(fd_.get(), &status) != 0) return failureFromErrno(errno, FileOperation::read);
    return status.st_nlink == 0;
  }

  Status close() override {
    const int closeErrno = fd_.close();
    // EINTR: a signal came during the close; the descriptor is closed and nothing was lost.
    if (closeErrno == 0 || closeErrno == EINTR) return Status::success();
    return failureFromErrno(closeErrno, FileOperation::write);
  }

 private:
  FileDescriptor fd_;
  PacketAccess access_;
  bool created_;
  std::string path_;
  const BreakSignal& breakSignal_;
};

std::string joinPath(const std::string& directory, const std::string& entry) {
  if (directory.empty()) return entry;
  if (directory == "/") return "/" + entry;
  return directory + "/" + entry;
}

// The named entry is there, whatever it is (a dangling link counts).
Result<bool> entryExists(const std::string& path) {
  struct stat status {};
  if (fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  return failureFromErrno(errno, FileOperation::open);
}

bool isDirectory(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

bool isRegularFile(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regularFile;
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::device;
  if (S_ISFIFO(mode)) return EntryKind::fifo;
  if (S_ISSOCK(mode)) return EntryKind::socket;
  return EntryKind::other;
}

std::pair<dev_t, ino_t> identityOf(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return {0, 0};
  return {status.st_dev, status.st_ino};
}

}  // namespace

Result<PosixFileSystem::HostPath> PosixFileSystem::resolve(std::string_view name) const {
  const std::vector<std::string> components = splitPath(name);
  std::string path;
  std::size_t first = 0;
  if (!components.empty() && components.front().empty()) {
    path = "/";
    first = 1;
  }
  for (std::size_t i = first; i < components.size(); ++i) {
    const std::string& component = components[i];
    const bool last = i + 1 == components.size();
    if (component == "." || component == "..") {
      path = joinPath(path, component);
      continue;
    }
    const std::string exactPath = joinPath(path, Cp437Codec::nameToHost(component));
    const Result<bool> exact = entryExists(exactPath);
    if (!exact.ok()) return exact.status();
    if (exact.value()) {
      path = exactPath;
      continue;
    }
    const DirectoryStream directory(path.empty() ? "." : path);
    if (directory.get() == nullptr) return failureFromErrno(errno, FileOperation::open);
    std::vector<DirectoryEntry> entries;
    while (const dirent* entry = readdir(directory.get())) {
      const std::string hostName = entry->d_name;
      if (hostName == "." || hostName == "..") continue;
      entries.push_back(DirectoryEntry{hostName, Cp437Codec::fromHost(hostName)});
    }
    const std::optional<std::string> match = matchEntry(component, entries);
    if (match) {
      path = joinPath(path, *match);
    } else if (last) {
      return HostPath{joinPath(path, Cp437Codec::nameToHost(upperCase(component))), false};
    } else {
      return Status::failure(error::kPathNotFound);
    }
  }
  if (path.empty()) path = ".";
  return HostPath{path, true};
}

Result<std::unique_ptr<ByteSource>> PosixFileSystem::openForReading(std::string_view name) {
  if (const Status valid = checkFileName(name); !valid.ok()) return valid;
  const Result<HostPath> resolved = resolve(name);
  if (!resolved.ok()) return resolved.status();
  if (!resolved.value().exists) return Status::failure(error::kFileNotFound);
  FileDescriptor fd(open(resolved.value().path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return failureFromErrno(errno, FileOperation::open);
  if (isDirectory(fd.get())) return Status::failure(error::kPathFileAccess);
  const std::pair<dev_t, ino_t> identity = identityOf(fd.get());
  return std::unique_ptr<ByteSource>(
      std::make_unique<PosixSource>(std::move(fd), breakSignal_, openForReading_, identity));
}

Result<std::unique_ptr<PacketFile>> PosixFileSystem::openPacket(std::string_view name) {
  if (const Status valid = checkFileName(name); !valid.ok()) return valid;
  const Result<HostPath> resolved = resolve(name);
  if (!resolved.ok()) return resolved.status();
  const std::string& path = resolved.value().path;

  // Only a regular file can take messages: the check before opening keeps a FIFO from blocking
  // the open and a device from seeing it, the one after it closes the gap in between.
  struct stat before {};
  if (resolved.value().exists && stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
    return Status::failure(error::kPathFileAccess);
  }
  const auto packetOf = [&](FileDescriptor fd, PacketAccess access,
                            bool created) -> Result<std::unique_ptr<PacketFile>> {
    if (!isRegularFile(fd.get())) return Status::failure(error::kPathFileAccess);
    if (openForReading_.count(identityOf(fd.get())) != 0) {
      return Status::failure(error::kPermissionDenied);
    }
    return std::unique_ptr<PacketFile>(
        std::make_unique<PosixPacket>(std::move(fd), access, created, path, breakSignal_));
  };

  // Two rounds: a packet that its creator removed between the name's lookup and its opening
  // (its first write failed) is created again.
  bool exists = resolved.value().exists;
  int firstErrno = 0;
  for (int round = 0; round < 2; ++round) {
    firstErrno = 0;
    if (!exists) {
      // Exclusively: a name that appeared since (another run's new packet) is opened as it is.
      FileDescriptor fd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (fd.valid()) return packetOf(std::move(fd), PacketAccess::readWrite, true);
      if (errno != EEXIST) {
        firstErrno = errno;
        break;
      }
    }
    struct Attempt {
      int flags;
      PacketAccess access;
    };
    static constexpr Attempt kAttempts[] = {
        {O_RDWR, PacketAccess::readWrite},
        {O_WRONLY, PacketAccess::writeOnly},
        {O_RDONLY, PacketAccess::readOnly},
    };
    // The first refusal says most about why the packet cannot be written; the fallbacks fail
    // for weaker reasons. O_NONBLOCK: a FIFO put in place since the check must not hang the run.
    for (const Attempt& attempt : kAttempts) {
      FileDescriptor fd(open(path.c_str(), attempt.flags | O_CLOEXEC | O_NONBLOCK));
      if (fd.valid()) {
        if (!isRegularFile(fd.get())) return Status::failure(error::kPathFileAccess);
        const int flags = fcntl(fd.get(), F_GETFL);
        if (flags >= 0) (void)fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
        return packetOf(std::move(fd), attempt.access, false);
      }
      if (firstErrno == 0) firstErrno = errno;
      if (errno != EACCES && errno != EPERM && errno != EROFS) break;
    }
    if (firstErrno != ENOENT) break;
    const Result<bool> named = entryExists(path);
    // Still there: a dangling link, which creating through would make a file somewhere else.
    if (!named.ok() || named.value()) return Status::failure(error::kPathFileAccess);
    exists = false;
  }
  // Creating fails with ENOENT only when the directory itself is gone (a removed current
  // directory): a path that does not exist.
  if (firstErrno == ENOENT) return Status::failure(error::kPathNotFound);
  return failureFromErrno(firstErrno, FileOperation::open);
}

EntryKind PosixFileSystem::entryKind(std::string_view name) {
  if (!checkFileName(name).ok()) return EntryKind::missing;
  const Result<HostPath> resolved = resolve(name);
  if (!resolved.ok() || !resolved.value().exists) return EntryKind::missing;
  struct stat status {};
  if (stat(resolved.value().path.c_str(), &status) == 0) return kindOf(status.st_mode);
  if (errno == ENOENT) return EntryKind::danglingLink;
  return EntryKind::other;
}

}  // namespace quorvel
