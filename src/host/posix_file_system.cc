#include "host/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/errno_mapping.h"
#include "host/file_descriptor.h"
#include "host/posix_io.h"
#include "platform/positioned_source.h"
#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

// A packet that opened for reading only refuses every write, for the reason the opening for
// writing failed.
Status refusalOf(PacketAccess access, Cause readOnlyCause) {
  return access == PacketAccess::readOnly ? Status::failure(error::kPathFileAccess, readOnlyCause)
                                          : Status::success();
}

class PosixSource final : public PositionedSource {
 public:
  using Identities = std::multiset<std::pair<dev_t, ino_t>>;

  // mayWait: a pipe, FIFO or device, where a read can wait for data.
  PosixSource(FileDescriptor fd, const BreakSignal& breakSignal, PendingOutput& output,
              bool mayWait, Identities& open, std::pair<dev_t, ino_t> identity)
      : fd_(std::move(fd)),
        breakSignal_(breakSignal),
        output_(output),
        mayWait_(mayWait),
        open_(open),
        identity_(open.insert(identity)) {}
  ~PosixSource() override { open_.erase(identity_); }
  PosixSource(const PosixSource&) = delete;
  PosixSource& operator=(const PosixSource&) = delete;

  Result<std::size_t> read(std::span<char> buffer) override {
    // A break that came since the last check would not interrupt the read that follows.
    breakSignal_.throwIfRequested();
    if (mayWait_) output_.flushOutput();
    for (;;) {
      const ssize_t count = ::read(fd_.get(), buffer.data(), buffer.size());
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) return failureFromErrno(errno, FileOperation::read);
      // A wait for a FIFO's writer or data: a break ends the run here, another signal does not.
      breakSignal_.throwIfRequested();
    }
  }

  // Neither waits nor throws: libzip calls them, and a break is seen by the next read().
  Result<std::uint64_t> size() override {
    if (mayWait_) return Status::failure(error::kPathFileAccess, Cause::notRegularFile);
    struct stat status {};
    if (fstat(fd_.get(), &status) != 0) return failureFromErrno(errno, FileOperation::read);
    return static_cast<std::uint64_t>(status.st_size);
  }
  Result<std::size_t> readAt(std::uint64_t offset, std::span<char> into) override {
    if (mayWait_) return Status::failure(error::kPathFileAccess, Cause::notRegularFile);
    return readSomeAt(fd_.get(), offset, into);
  }

 private:
  FileDescriptor fd_;
  const BreakSignal& breakSignal_;
  PendingOutput& output_;
  bool mayWait_;
  Identities& open_;
  Identities::iterator identity_;
};

// The new packet: an unnamed file in the packet's folder, named only to be renamed over the
// packet, so a run killed while it writes leaves nothing behind. Where the file system has no
// unnamed files (or /proc is missing, through which one is named), a named file beside it.
class PosixReplacement final : public PacketReplacement {
 public:
  using Identity = std::pair<dev_t, ino_t>;

  // target: the packet's file (links followed); packet: what it is, whose permissions it gets.
  static Result<std::unique_ptr<PacketReplacement>> create(std::string target,
                                                           const struct stat& packet) {
    const std::string folder = folderOf(target);
    FileDescriptor fd;
    std::string named;
#ifdef O_TMPFILE
    if (access("/proc/self/fd", X_OK) == 0) {
      fd = FileDescriptor(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
      if (!fd.valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return failureFromErrno(errno, FileOperation::write);
      }
    }
#endif
    if (!fd.valid()) {
      named = target + ".tmp-XXXXXX";
      fd = FileDescriptor(mkostemp(named.data(), O_CLOEXEC));
      if (!fd.valid()) return failureFromErrno(errno, FileOperation::write);
    }
    auto replacement = std::unique_ptr<PosixReplacement>(new PosixReplacement(
        std::move(fd), std::move(target), std::move(named), {packet.st_dev, packet.st_ino}));
    // Another user's packet that we may write keeps its owner and group where we may give them.
    const int own = replacement->fd_.get();
    if (fchown(own, packet.st_uid, packet.st_gid) != 0) {
      (void)!fchown(own, static_cast<uid_t>(-1), packet.st_gid);
    }
    if (fchmod(own, packet.st_mode & 07777) != 0) {
      return failureFromErrno(errno, FileOperation::write);
    }
    return std::unique_ptr<PacketReplacement>(std::move(replacement));
  }

  ~PosixReplacement() override {
    if (!named_.empty() && !replaced_) unlink(named_.c_str());
  }
  PosixReplacement(const PosixReplacement&) = delete;
  PosixReplacement& operator=(const PosixReplacement&) = delete;

  Status writeAt(std::uint64_t offset, std::string_view bytes) override {
    if (replaced_) return Status::failure(error::kInternalError);
    return writeAllAt(fd_.get(), offset, bytes);
  }

  Status replace() override {
    if (replaced_) return Status::failure(error::kInternalError);
    if (fsync(fd_.get()) != 0) return failureFromErrno(errno, FileOperation::write);
    if (named_.empty()) {
      const std::string unnamed = "/proc/self/fd/" + std::to_string(fd_.get());
      for (int attempt = 0;; ++attempt) {
        std::string name =
            target_ + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        if (linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          named_ = std::move(name);
          break;
        }
        if (errno != EEXIST || attempt == 100) return failureFromErrno(errno, FileOperation::write);
      }
    }
    // The name must still be the packet's: another file put there since is not ours to replace.
    struct stat named {};
    if (stat(target_.c_str(), &named) != 0) return failureFromErrno(errno, FileOperation::write);
    if (Identity{named.st_dev, named.st_ino} != packet_) {
      return Status::failure(error::kPathFileAccess);
    }
    if (rename(named_.c_str(), target_.c_str()) != 0) {
      return failureFromErrno(errno, FileOperation::write);
    }
    replaced_ = true;
    return Status::success();
  }

  Status syncFolder() override {
    FileDescriptor folder(open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return failureFromErrno(errno, FileOperation::write);
    // Some file systems cannot sync a folder (EINVAL): what they keep is theirs to decide.
    if (fsync(folder.get()) != 0 && errno != EINVAL) {
      return failureFromErrno(errno, FileOperation::write);
    }
    return Status::success();
  }

 private:
  PosixReplacement(FileDescriptor fd, std::string target, std::string named, Identity packet)
      : fd_(std::move(fd)), target_(std::move(target)), named_(std::move(named)), packet_(packet) {}

  FileDescriptor fd_;
  std::string target_;
  std::string named_;  // the file's temporary name, once it has one
  Identity packet_;    // the file the replacement is for
  bool replaced_ = false;
};

class PosixPacket final : public PacketFile {
 public:
  using Identity = std::pair<dev_t, ino_t>;

  // checked: the identity of the file that was last checked at this path (a regular file, not
  // a file open for reading); kept up to date by length(). created: this opening made the file.
  // readOnlyCause: why a packet opened for reading only could not be opened for writing.
  PosixPacket(FileDescriptor fd, PacketAccess access, bool created, std::string path,
              const BreakSignal& breakSignal, PendingOutput& output,
              const std::multiset<Identity>& openForReading, Identity& checked, Cause readOnlyCause)
      : fd_(std::move(fd)),
        access_(access),
        readOnlyCause_(readOnlyCause),
        created_(created),
        path_(std::move(path)),
        breakSignal_(breakSignal),
        output_(output),
        openForReading_(openForReading),
        checked_(checked) {}

  PacketAccess access() const override { return access_; }
  Status writeRefusal() const override { return refusalOf(access_, readOnlyCause_); }

  Result<std::uint64_t> length() override {
    struct stat status {};
    // The writer asks removed() and then length() right after taking the lock: one fstat
    // answers both.
    if (statOfRemoved_) {
      status = *statOfRemoved_;
      statOfRemoved_.reset();
    } else if (fstat(fd_.get(), &status) != 0) {
      return failureFromErrno(errno, FileOperation::read);
    }
    // Checked once when the path was first opened; another file put there since is checked here.
    if (const Identity identity{status.st_dev, status.st_ino}; identity != checked_) {
      if (!S_ISREG(status.st_mode)) return Status::failure(error::kPathFileAccess);
      if (openForReading_.count(identity) != 0) return Status::failure(error::kPermissionDenied);
      checked_ = identity;
    }
    return static_cast<std::uint64_t>(status.st_size);
  }

  Result<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) override {
    if (access_ == PacketAccess::writeOnly) return Status::failure(error::kNotOpenForReading);
    return readSomeAt(fd_.get(), offset, buffer);
  }

  Status writeAt(std::uint64_t offset, std::string_view bytes) override {
    statOfRemoved_.reset();
    if (access_ == PacketAccess::readOnly) return writeRefusal();
    return writeAllAt(fd_.get(), offset, bytes);
  }

  Status truncate(std::uint64_t length) override {
    statOfRemoved_.reset();
    return truncateFile(fd_.get(), length);
  }

  using PacketFile::lockExclusive;
  Status lockExclusive(const std::function<void()>& beforeWaiting) override {
    return lockExclusively(fd_.get(), breakSignal_, [&] {
      // Another run holds it: what was said so far shows during the wait.
      if (beforeWaiting) beforeWaiting();
      output_.flushOutput();
    });
  }

  bool created() const override { return created_; }

  Status remove() override {
    // The name must still be this file: another may have been put in its place since.
    struct stat own {};
    struct stat named {};
    if (lstat(path_.c_str(), &named) != 0) return failureFromErrno(errno, FileOperation::write);
    if (fstat(fd_.get(), &own) != 0) {
      // Which file this is cannot be told; an empty file that this opening made loses nothing.
      if (!created_ || !S_ISREG(named.st_mode) || named.st_size != 0) {
        return failureFromErrno(errno, FileOperation::write);
      }
    } else if (own.st_dev != named.st_dev || own.st_ino != named.st_ino) {
      return Status::failure(error::kPathFileAccess);
    }
    if (unlink(path_.c_str()) != 0) return failureFromErrno(errno, FileOperation::write);
    return Status::success();
  }

  Result<bool> removed() override {
    struct stat status {};
    if (fstat(fd_.get(), &status) != 0) return failureFromErrno(errno, FileOperation::read);
    statOfRemoved_ = status;
    return status.st_nlink == 0;
  }

  Result<std::unique_ptr<PacketReplacement>> replacement() override {
    // A packet we may not write is not ours to replace either, though a rename would do it.
    if (const Status refusal = writeRefusal(); !refusal.ok()) return refusal;
    struct stat own {};
    if (fstat(fd_.get(), &own) != 0) return failureFromErrno(errno, FileOperation::read);
    if (own.st_nlink == 0) return Status::failure(error::kPathFileAccess);
    return PosixReplacement::create(followedLinks(path_), own);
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
  Cause readOnlyCause_;
  bool created_;
  std::string path_;
  std::optional<struct stat> statOfRemoved_;  // for the length() that follows removed()
  const BreakSignal& breakSignal_;
  PendingOutput& output_;
  const std::multiset<Identity>& openForReading_;
  Identity& checked_;
};

// A packet looked at for a dry run: read through a descriptor opened for reading only, or not at
// all when it does not exist or may only be written. Nothing is ever written, locked or waited
// for.
class InspectedPacket final : public PacketFile {
 public:
  // fd: invalid for a missing packet and one that may only be written. readOnlyCause: why one
  // that may only be read may not be written, as the real run's opening would be told.
  InspectedPacket(FileDescriptor fd, PacketAccess access, bool exists, std::uint64_t length,
                  Cause readOnlyCause = Cause::none)
      : fd_(std::move(fd)),
        access_(access),
        exists_(exists),
        length_(length),
        readOnlyCause_(readOnlyCause) {}

  PacketAccess access() const override { return access_; }
  Status writeRefusal() const override { return refusalOf(access_, readOnlyCause_); }
  Result<std::uint64_t> length() override { return length_; }
  Result<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) override {
    if (access_ == PacketAccess::writeOnly) return Status::failure(error::kNotOpenForReading);
    if (!fd_.valid()) return std::size_t{0};
    return readSomeAt(fd_.get(), offset, buffer);
  }
  Status writeAt(std::uint64_t, std::string_view) override {
    return Status::failure(error::kPathFileAccess);
  }
  Status truncate(std::uint64_t) override { return Status::failure(error::kPathFileAccess); }
  using PacketFile::lockExclusive;
  Status lockExclusive(const std::function<void()>&) override { return Status::success(); }
  bool created() const override { return !exists_; }
  Status remove() override { return Status::failure(error::kPathFileAccess); }
  Result<bool> removed() override { return false; }
  Status close() override {
    (void)fd_.close();
    return Status::success();
  }

 private:
  FileDescriptor fd_;
  PacketAccess access_;
  bool exists_;
  std::uint64_t length_;
  Cause readOnlyCause_;
};

// Only a regular file's read never waits: a pipe, FIFO or terminal may.
bool readMayWait(const struct stat& status) { return !S_ISREG(status.st_mode); }

EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regularFile;
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::device;
  if (S_ISFIFO(mode)) return EntryKind::fifo;
  if (S_ISSOCK(mode)) return EntryKind::socket;
  return EntryKind::other;
}

}  // namespace

FileDescriptor PosixFileSystem::openToRead(const std::string& path) const {
  // Opening a FIFO waits for its writer: a break ends that wait, any other signal does not.
  for (;;) {
    breakSignal_.throwIfRequested();
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.valid() || errno != EINTR) return fd;
  }
}

Result<std::unique_ptr<ByteSource>> PosixFileSystem::openForReading(std::string_view name) {
  if (const Status valid = checkFileName(name); !valid.ok()) return valid;
  Result<HostPath> resolved = resolve(name);
  if (!resolved.ok()) return resolved.status();
  if (!resolved.value().exists) return Status::failure(error::kFileNotFound);
  output_.flushOutput();  // opening a FIFO waits for its writer
  FileDescriptor fd = openToRead(resolved.value().path);
  if (!fd.valid() && resolved.value().known) {
    // What an earlier lookup found may be gone (renamed, removed): look once more.
    names_.forget(name);
    resolved = resolve(name);
    if (!resolved.ok()) return resolved.status();
    if (!resolved.value().exists) return Status::failure(error::kFileNotFound);
    fd = openToRead(resolved.value().path);
  }
  if (!fd.valid()) return failureFromErrno(errno, FileOperation::open);
  return sourceOf(std::move(fd));
}

Result<std::unique_ptr<ByteSource>> PosixFileSystem::openRegularFile(std::string_view name) {
  if (const Status valid = checkFileName(name); !valid.ok()) return valid;
  const Result<HostPath> resolved = resolve(name);
  if (!resolved.ok()) return resolved.status();
  if (!resolved.value().exists) return Status::failure(error::kFileNotFound);
  const Result<struct stat> named = statFollowingLinks(resolved.value().path);
  if (!named.ok()) return named.status();
  if (!S_ISREG(named.value().st_mode)) return Status::failure(error::kPathFileAccess);
  // Without waiting: a FIFO put there since the look opens at once, and is refused.
  FileDescriptor fd(
      open(resolved.value().path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return failureFromErrno(errno, FileOperation::open);
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) return failureFromErrno(errno, FileOperation::open);
  if (!S_ISREG(status.st_mode)) return Status::failure(error::kPathFileAccess);
  if (const int flags = fcntl(fd.get(), F_GETFL); flags >= 0) {
    (void)fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  return sourceOf(std::move(fd));
}

Result<std::unique_ptr<ByteSource>> PosixFileSystem::openStandardInput() {
  // A descriptor of its own, so that closing the text leaves descriptor 0 alone.
  FileDescriptor fd(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  if (!fd.valid()) return failureFromErrno(errno, FileOperation::open);
  return sourceOf(std::move(fd));
}

bool PosixFileSystem::standardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

Result<std::unique_ptr<ByteSource>> PosixFileSystem::sourceOf(FileDescriptor fd) {
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) return failureFromErrno(errno, FileOperation::open);
  if (S_ISDIR(status.st_mode)) return Status::failure(error::kPathFileAccess);
  return std::unique_ptr<ByteSource>(std::make_unique<PosixSource>(
      std::move(fd), breakSignal_, output_, readMayWait(status), openForReading_,
      std::pair<dev_t, ino_t>{status.st_dev, status.st_ino}));
}

Result<std::unique_ptr<PacketFile>> PosixFileSystem::openPacket(std::string_view name,
                                                                PacketOpening opening) {
  if (const Status valid = checkFileName(name); !valid.ok()) return valid;
  Result<HostPath> resolved = resolve(name);
  if (!resolved.ok()) return resolved.status();
  if (opening == PacketOpening::forInspection) return inspectPacketAt(resolved.value());
  Result<std::unique_ptr<PacketFile>> opened = openPacketAt(resolved.value());
  if (!opened.ok() && resolved.value().known) {
    // What an earlier lookup found may be gone (renamed, removed): look once more.
    names_.forget(name);
    resolved = resolve(name);
    if (!resolved.ok()) return resolved.status();
    opened = openPacketAt(resolved.value());
  }
  if (opened.ok() && !resolved.value().exists) names_.remember(name, resolved.value().path);
  return opened;
}

Result<std::unique_ptr<PacketFile>> PosixFileSystem::openPacketAt(const HostPath& resolved) {
  const std::string& path = resolved.path;
  auto checked = checkedPackets_.find(path);
  // Only a regular file can take messages. A path is checked once per run: before opening, so a
  // FIFO cannot block the opening and a device never sees it, and after, which closes the gap;
  // a file put there since is seen by the length's fstat (PosixPacket::length).
  if (checked == checkedPackets_.end() && resolved.exists) {
    struct stat before {};
    if (stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
      return Status::failure(error::kPathFileAccess);
    }
  }
  const auto packetOf = [&](FileDescriptor fd, PacketAccess access, bool created,
                            Cause readOnlyCause) -> Result<std::unique_ptr<PacketFile>> {
    if (checked == checkedPackets_.end()) {
      struct stat status {};
      if (fstat(fd.get(), &status) != 0) return failureFromErrno(errno, FileOperation::open);
      if (!S_ISREG(status.st_mode)) return Status::failure(error::kPathFileAccess);
      const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
      if (openForReading_.count(identity) != 0) return Status::failure(error::kPermissionDenied);
      checked = checkedPackets_.emplace(path, identity).first;
    }
    return std::unique_ptr<PacketFile>(
        std::make_unique<PosixPacket>(std::move(fd), access, created, path, breakSignal_, output_,
                                      openForReading_, checked->second, readOnlyCause));
  };

  // Two rounds: a packet that its creator removed between the name's lookup and its opening
  // (its first write failed) is created again.
  bool exists = resolved.exists;
  int firstErrno = 0;
  for (int round = 0; round < 2; ++round) {
    firstErrno = 0;
    if (!exists) {
      // Exclusively: a dangling link is refused, not followed, and a name that appeared since
      // (another run's new packet) is opened as it is.
      FileDescriptor fd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (fd.valid()) {
        checkedPackets_.erase(path);  // a new file: whatever was checked here is gone
        checked = checkedPackets_.end();
        Result<std::unique_ptr<PacketFile>> created =
            packetOf(std::move(fd), PacketAccess::readWrite, true, Cause::none);
        // A file this opening made and cannot hand out leaves no trace: readers would take an
        // empty BBSID.MSG for a packet.
        if (!created.ok()) (void)unlink(path.c_str());
        return created;
      }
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
      // A path checked before is a regular file, or length() sees what replaced it: reading and
      // writing opens even a FIFO at once, so only the other openings need O_NONBLOCK there.
      const bool nonBlocking =
          checked == checkedPackets_.end() || attempt.access != PacketAccess::readWrite;
      FileDescriptor fd(
          open(path.c_str(), attempt.flags | O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0)));
      if (fd.valid()) {
        if (nonBlocking) {
          const int flags = fcntl(fd.get(), F_GETFL);
          if (flags >= 0) (void)fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
        }
        // The first refusal is the reason a packet opened for reading only takes no message.
        return packetOf(std::move(fd), attempt.access, false, causeForErrno(firstErrno));
      }
      if (firstErrno == 0) firstErrno = errno;
      if (errno != EACCES && errno != EPERM && errno != EROFS) break;
    }
    // A path an earlier lookup found that is gone: the caller looks the name up anew, as a
    // packet renamed to another case must not be left behind by a new one.
    if (firstErrno != ENOENT || resolved.known) break;
    struct stat named {};
    // Still there: a dangling link, which creating through would make a file somewhere else.
    if (fstatat(AT_FDCWD, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0) {
      return Status::failure(error::kPathFileAccess);
    }
    exists = false;
  }
  // Creating fails with ENOENT only when the directory itself is gone (a removed current
  // directory): a path that does not exist.
  if (firstErrno == ENOENT) return Status::failure(error::kPathNotFound);
  return failureFromErrno(firstErrno, FileOperation::open);
}

Result<std::unique_ptr<PacketFile>> PosixFileSystem::inspectPacketAt(const HostPath& resolved) {
  const std::string& path = resolved.path;
  const Result<struct stat> named = statFollowingLinks(path);
  // A dangling link (75) is refused, as an append refuses to create through it.
  if (!named.ok() && named.errorNumber() != error::kFileNotFound) return named.status();
  struct stat status {};
  if (named.ok()) status = named.value();
  if (!named.ok()) {
    // What creating the packet would meet: the folder must take a new file.
    struct stat folder {};
    const std::string directory = folderOf(path);
    if (stat(directory.c_str(), &folder) != 0 || folder.st_nlink == 0) {
      return Status::failure(error::kPathNotFound);
    }
    if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      return failureFromErrno(errno, FileOperation::open);
    }
    return std::unique_ptr<PacketFile>(
        std::make_unique<InspectedPacket>(FileDescriptor(), PacketAccess::readWrite, false, 0));
  }
  if (!S_ISREG(status.st_mode)) return Status::failure(error::kPathFileAccess);
  if (openForReading_.count({status.st_dev, status.st_ino}) != 0) {
    return Status::failure(error::kPermissionDenied);
  }
  // The access an append would get: reading and writing, else writing only, else reading only.
  const bool mayWrite = faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
  const int writeErrno = mayWrite ? 0 : errno;
  // O_NONBLOCK: a FIFO put in place since the stat must not hang a dry run.
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid() && !mayWrite) return failureFromErrno(writeErrno, FileOperation::open);
  if (fd.valid() && (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))) {
    return Status::failure(error::kPathFileAccess);
  }
  const PacketAccess access = !fd.valid() ? PacketAccess::writeOnly
                              : mayWrite  ? PacketAccess::readWrite
                                          : PacketAccess::readOnly;
  return std::unique_ptr<PacketFile>(std::make_unique<InspectedPacket>(
      std::move(fd), access, true, static_cast<std::uint64_t>(status.st_size),
      causeForErrno(writeErrno)));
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
