#include "archive/reply_archive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "archive/libzip.h"
#include "host/errno_mapping.h"
#include "host/posix_io.h"
#include "platform/name_matching.h"
#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

constexpr std::string_view kPacketExtension = ".MSG";
constexpr std::string_view kArchiveExtension = ".REP";

// The error number for what libzip reports; errors of the system carry their errno.
int errorNumberOf(zip_error_t* zipError, FileOperation operation) {
  if (libZip().error_system_type(zipError) == ZIP_ET_SYS &&
      libZip().error_code_system(zipError) != 0) {
    return errorNumberForErrno(libZip().error_code_system(zipError), operation);
  }
  switch (libZip().error_code_zip(zipError)) {
    case ZIP_ER_MEMORY:
      return error::kOutOfMemory;
    case ZIP_ER_NOENT:
      return error::kFileNotFound;
    case ZIP_ER_RDONLY:
      return error::kPermissionDenied;
    default:
      return error::kInternalError;  // no ZIP archive, or a damaged one
  }
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A file written through the archive layer is a file nobody else may see: created beside the
// archive and unlinked at once, so the system removes it however the run ends.
Result<FileDescriptor> unnamedFileBeside(const std::string& path) {
  std::string name = path + ".tmp-XXXXXX";
  FileDescriptor fd(mkstemp(name.data()));
  if (!fd.valid()) return failureFromErrno(errno, FileOperation::write);
  unlink(name.c_str());
  return fd;
}

}  // namespace

struct ReplyArchiveFileSystem::Archive {
  std::string name;        // CP437, as found or as it will be created
  std::string memberName;  // as stored, or as it will be added
  std::optional<zip_uint64_t> memberIndex;
  zip_t* zip = nullptr;
  FileDescriptor member;  // the member's bytes, then what the run appends
  bool changed = false;
  int refusal = 0;  // set: the archive must not be replaced, for this reason

  ~Archive() {
    if (zip != nullptr) libZip().discard(zip);
  }
};

// The archive's member as a packet. The lock is the archive's, taken when it was opened.
class ReplyArchiveFileSystem::MemberPacket final : public PacketFile {
 public:
  explicit MemberPacket(Archive& archive) : archive_(archive) {}

  PacketAccess access() const override { return PacketAccess::readWrite; }
  Result<std::uint64_t> length() override {
    struct stat status {};
    if (fstat(archive_.member.get(), &status) != 0) {
      return failureFromErrno(errno, FileOperation::read);
    }
    return static_cast<std::uint64_t>(status.st_size);
  }
  Status writeAt(std::uint64_t offset, std::string_view bytes) override {
    archive_.changed = true;
    return writeAllAt(archive_.member.get(), offset, bytes);
  }
  Status truncate(std::uint64_t length) override {
    while (ftruncate(archive_.member.get(), static_cast<off_t>(length)) != 0) {
      if (errno != EINTR) return failureFromErrno(errno, FileOperation::write);
    }
    return Status::success();
  }
  Result<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) override {
    for (;;) {
      const ssize_t count =
          pread(archive_.member.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) return failureFromErrno(errno, FileOperation::read);
    }
  }
  // The archive's folder lock is held for the whole run.
  using PacketFile::lockExclusive;
  Status lockExclusive(const std::function<void()>&) override { return Status::success(); }
  // A member the archive does not hold yet; emptied, it is left out of the archive again.
  bool created() const override { return !archive_.memberIndex.has_value(); }
  Status remove() override { return truncate(0); }
  Result<bool> removed() override { return false; }
  Status close() override { return Status::success(); }

 private:
  Archive& archive_;
};

ReplyArchiveFileSystem::ReplyArchiveFileSystem(PosixFileSystem& disk,
                                               const BreakSignal& breakSignal)
    : disk_(disk), breakSignal_(breakSignal) {}

ReplyArchiveFileSystem::~ReplyArchiveFileSystem() = default;

Status ReplyArchiveFileSystem::lockDirectory(const std::string& directory) {
  if (directoryLocks_.contains(directory)) return Status::success();
  FileDescriptor fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return failureFromErrno(errno, FileOperation::open);
  breakSignal_.throwIfRequested();  // the wait below would not notice a break that came before
  while (flock(fd.get(), LOCK_EX) != 0) {
    if (errno == EINTR) {
      breakSignal_.throwIfRequested();
      continue;
    }
    // As for packets: without locks the run goes unprotected rather than not at all.
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) break;
    return failureFromErrno(errno, FileOperation::write);
  }
  directoryLocks_.emplace(directory, std::move(fd));
  return Status::success();
}

Result<std::unique_ptr<PacketFile>> ReplyArchiveFileSystem::openPacket(std::string_view name) {
  if (const Status valid = checkFileName(name); !valid.ok()) return valid;
  const std::string upperName = upperCase(name);
  if (!upperName.ends_with(kPacketExtension) || upperName.find('/') != std::string::npos) {
    return disk_.openPacket(name);
  }
  const std::string id = upperName.substr(0, upperName.size() - kPacketExtension.size());
  const Result<Archive*> archive =
      openArchive(id + std::string(kArchiveExtension), id + std::string(kPacketExtension));
  if (!archive.ok()) return archive.status();
  return std::unique_ptr<PacketFile>(std::make_unique<MemberPacket>(*archive.value()));
}

Result<ReplyArchiveFileSystem::Archive*> ReplyArchiveFileSystem::openArchive(
    const std::string& archiveName, const std::string& memberName) {
  if (loadLibZip() == nullptr) return Status::failure(error::kInternalError);
  for (const std::unique_ptr<Archive>& open : archives_) {
    if (open->name == archiveName) return open.get();
  }
  const Result<PosixFileSystem::HostPath> located = disk_.hostPath(archiveName);
  if (!located.ok()) return located.status();
  const std::string& path = located.value().path;
  // Taken before the archive is read: another run may be about to replace it.
  if (const Status locked = lockDirectory(directoryOf(path)); !locked.ok()) return locked;
  // Found again under the lock: a run that held it may have created the archive meanwhile.
  const Result<PosixFileSystem::HostPath> found = disk_.hostPath(archiveName);
  if (!found.ok()) return found.status();

  auto archive = std::make_unique<Archive>();
  archive->name = archiveName;
  archive->memberName = memberName;
  const std::string& hostPath = found.value().path;
  if (found.value().exists) {
    struct stat status {};
    if (stat(hostPath.c_str(), &status) != 0) return failureFromErrno(errno, FileOperation::open);
    if (S_ISDIR(status.st_mode)) return Status::failure(error::kPathFileAccess);
    // Replacing goes by rename, which a file's mode does not stop: a write-protected archive
    // (no write permission for anyone, or none for us) is refused here, not overwritten.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
        access(hostPath.c_str(), W_OK) != 0) {
      archive->refusal = error::kPermissionDenied;
    }
  }
  int openError = 0;
  archive->zip = libZip().open(hostPath.c_str(), found.value().exists ? 0 : ZIP_CREATE, &openError);
  if (archive->zip == nullptr) {
    zip_error_t zipError;
    libZip().error_init_with_code(&zipError, openError);
    const int number = errorNumberOf(&zipError, FileOperation::open);
    libZip().error_fini(&zipError);
    return Status::failure(number);
  }
  // The member as the archive spells it; a member in a folder of the archive is not the packet.
  std::vector<DirectoryEntry> entries;
  const zip_int64_t count = libZip().get_num_entries(archive->zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* stored =
        libZip().get_name(archive->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (stored != nullptr) entries.push_back(DirectoryEntry{stored, stored});
  }
  if (const std::optional<std::string> match = matchEntry(memberName, entries)) {
    archive->memberName = *match;
    archive->memberIndex = static_cast<zip_uint64_t>(
        libZip().name_locate(archive->zip, match->c_str(), ZIP_FL_ENC_RAW));
  }

  Result<FileDescriptor> member = unnamedFileBeside(hostPath);
  if (!member.ok()) return member.status();
  archive->member = std::move(member.value());
  if (archive->memberIndex) {
    zip_file_t* file = libZip().fopen_index(archive->zip, *archive->memberIndex, 0);
    if (file == nullptr) return Status::failure(error::kInternalError);
    std::array<char, 64 * 1024> buffer;
    std::uint64_t offset = 0;
    Status copied = Status::success();
    for (;;) {
      const zip_int64_t got = libZip().fread(file, buffer.data(), buffer.size());
      if (got < 0) {
        copied = Status::failure(error::kInternalError);  // a damaged member
        break;
      }
      if (got == 0) break;
      copied = writeAllAt(archive->member.get(), offset,
                          std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      if (!copied.ok()) break;
      offset += static_cast<std::uint64_t>(got);
    }
    libZip().fclose(file);
    if (!copied.ok()) return copied;
  }
  archives_.push_back(std::move(archive));
  return archives_.back().get();
}

std::vector<ArchiveFileSystem::Failure> ReplyArchiveFileSystem::commit() {
  std::vector<Failure> failures;
  for (const std::unique_ptr<Archive>& archive : archives_) {
    // Nothing posted (or every write cut back in a new archive): the archive stays untouched.
    struct stat member {};
    const bool empty = fstat(archive->member.get(), &member) == 0 && member.st_size == 0;
    if (!archive->changed || (empty && !archive->memberIndex)) continue;
    if (archive->refusal != 0) {
      failures.push_back({archive->name, archive->refusal});
      continue;
    }
    const auto failed = [&](int number) { failures.push_back({archive->name, number}); };
    // libzip reads the member from its own descriptor, which it closes.
    const int copy = fcntl(archive->member.get(), F_DUPFD_CLOEXEC, 0);
    std::FILE* stream = copy < 0 ? nullptr : fdopen(copy, "rb");
    if (stream == nullptr) {
      if (copy >= 0) ::close(copy);
      failed(errorNumberForErrno(errno, FileOperation::write));
      continue;
    }
    zip_error_t zipError;
    libZip().error_init(&zipError);
    zip_source_t* source = libZip().source_filep_create(stream, 0, -1, &zipError);
    libZip().error_fini(&zipError);
    if (source == nullptr) {
      std::fclose(stream);
      failed(error::kOutOfMemory);
      continue;
    }
    const zip_int64_t index =
        archive->memberIndex
            ? (libZip().file_replace(archive->zip, *archive->memberIndex, source, 0) == 0
                   ? static_cast<zip_int64_t>(*archive->memberIndex)
                   : -1)
            : libZip().file_add(archive->zip, archive->memberName.c_str(), source,
                                ZIP_FL_ENC_CP437);
    if (index < 0) {
      libZip().source_free(source);
      failed(errorNumberOf(libZip().get_error(archive->zip), FileOperation::write));
      continue;
    }
    (void)libZip().set_file_compression(archive->zip, static_cast<zip_uint64_t>(index),
                                        ZIP_CM_DEFLATE, 0);
    // libzip writes the new archive into a temporary file beside the old one and renames it
    // over the old one only when all of it is written.
    if (libZip().close(archive->zip) != 0) {
      failed(errorNumberOf(libZip().get_error(archive->zip), FileOperation::write));
      continue;  // the destructor discards it
    }
    archive->zip = nullptr;
  }
  archives_.clear();
  directoryLocks_.clear();  // closing the folders releases their locks
  return failures;
}

}  // namespace quorvel
