#include "archive/archive_packet_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "archive/libzip.h"
#include "host/errno_mapping.h"
#include "host/posix_io.h"
#include "platform/name_matching.h"
#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

constexpr std::size_t kPortion = 64 * 1024;

// The failure libzip reports; errors of the system carry their errno, and so its reason.
Status failureOf(zip_error_t* zipError, FileOperation operation) {
  if (libZip().error_system_type(zipError) == ZIP_ET_SYS &&
      libZip().error_code_system(zipError) != 0) {
    return failureFromErrno(libZip().error_code_system(zipError), operation);
  }
  switch (libZip().error_code_zip(zipError)) {
    case ZIP_ER_MEMORY:
      return Status::failure(error::kOutOfMemory);
    case ZIP_ER_NOENT:
      return Status::failure(error::kFileNotFound);
    case ZIP_ER_RDONLY:
      return Status::failure(error::kPermissionDenied);
    default:
      return Status::failure(error::kInternalError);  // no ZIP archive, or a damaged one
  }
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

// The file a symbolic link leads to, or the path itself. libzip renames the new archive over the
// path it opened: opened through a link, that would put a file in the link's place and leave the
// archive the link leads to without the run's messages. A dangling link stays as it is.
std::string linkTarget(const std::string& path) {
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) return path;
  char* target = realpath(path.c_str(), nullptr);
  if (target == nullptr) return path;
  std::string resolved(target);
  std::free(target);
  return resolved;
}

// The member's bytes, read whole but bounded: 51 for one that claims more than the limit or gives
// more than it claimed, and for a damaged one.
Result<std::string> boundedMember(zip_t* zip, zip_uint64_t index, std::size_t limit) {
  zip_stat_t status;
  if (libZip().stat_index(zip, index, 0, &status) != 0) {
    return Status::failure(error::kInternalError);
  }
  const bool sized = (status.valid & ZIP_STAT_SIZE) != 0;
  if (sized && status.size > limit) return Status::failure(error::kInternalError);
  zip_file_t* file = libZip().fopen_index(zip, index, 0);
  if (file == nullptr) return Status::failure(error::kInternalError);
  std::string bytes;
  if (sized) bytes.reserve(static_cast<std::size_t>(status.size));
  std::array<char, kPortion> buffer;
  Status read = Status::success();
  for (;;) {
    const zip_int64_t got = libZip().fread(file, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0 || static_cast<std::uint64_t>(got) > limit - bytes.size()) {
      read = Status::failure(error::kInternalError);
      break;
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  libZip().fclose(file);
  if (!read.ok()) return read;
  return bytes;
}

}  // namespace

struct ArchivePacketStore::Archive {
  std::string name;        // ID.REP, as the run names it
  std::string memberName;  // as stored, or as it will be added
  PacketOpening opening = PacketOpening::forAppend;
  std::optional<zip_uint64_t> memberIndex;
  zip_t* zip = nullptr;
  std::vector<DirectoryEntry> entries;  // the archive's, as stored, when it was opened
  FileDescriptor member;                // forAppend: the member's bytes, then what the run appends
  bool changed = false;
  bool memberRemoved = false;  // its packet was removed: the member goes at commit
  bool leftAsItWas = false;    // nothing of the run goes in
  // Not ok: the archive cannot be replaced, for this reason; nothing was read or copied.
  Status refusal;

  // A file beside the packet that the run set, put in at commit.
  struct Companion {
    std::string storedName;  // as stored, or as it will be added
    std::optional<zip_uint64_t> index;
    std::string bytes;     // libzip reads them from here while commit writes the archive
    bool removed = false;  // taken out at commit instead
  };
  std::vector<Companion> companions;  // in the order they were first set

  ~Archive() {
    if (zip != nullptr) libZip().discard(zip);
  }

  // What `wanted` names beside the packet: an entry of the archive or a file the run set, by the
  // packet member's rule; none for a new one. 64 for no name and for the member's, which commit
  // writes from the run's copy.
  Result<std::optional<std::string>> companionName(std::string_view wanted) const {
    if (wanted.empty()) return Status::failure(error::kBadFileName);
    std::vector<DirectoryEntry> known = entries;
    if (!memberIndex) known.push_back(DirectoryEntry{memberName, memberName});
    for (const Companion& set : companions) {
      if (!set.index) known.push_back(DirectoryEntry{set.storedName, set.storedName});
    }
    std::optional<std::string> stored = matchEntry(wanted, known);
    if (stored == memberName) return Status::failure(error::kBadFileName);
    return stored;
  }

  // The run's copy of the member in place of the member, or added as a new one.
  Status putMember() {
    // libzip reads the member from its own descriptor, which it closes.
    const int copy = fcntl(member.get(), F_DUPFD_CLOEXEC, 0);
    std::FILE* stream = copy < 0 ? nullptr : fdopen(copy, "rb");
    if (stream == nullptr) {
      const int why = errno;
      if (copy >= 0) ::close(copy);
      return failureFromErrno(why, FileOperation::write);
    }
    zip_error_t zipError;
    libZip().error_init(&zipError);
    zip_source_t* source = libZip().source_filep_create(stream, 0, -1, &zipError);
    libZip().error_fini(&zipError);
    if (source == nullptr) {
      std::fclose(stream);
      return Status::failure(error::kOutOfMemory);
    }
    return put(source, memberIndex, memberName);
  }

  // Each file the run set, in place of the stored one or added; each it removed taken out.
  Status putCompanions() {
    for (const Companion& set : companions) {
      if (set.removed) {
        if (set.index && libZip().delete_index(zip, *set.index) != 0) {
          return failureOf(libZip().get_error(zip), FileOperation::write);
        }
        continue;
      }
      zip_source_t* source = libZip().source_buffer(zip, set.bytes.data(), set.bytes.size(), 0);
      if (source == nullptr) return failureOf(libZip().get_error(zip), FileOperation::write);
      if (const Status added = put(source, set.index, set.storedName); !added.ok()) return added;
    }
    return Status::success();
  }

  // Takes the source, also when it fails; the entry is deflated.
  Status put(zip_source_t* source, std::optional<zip_uint64_t> index, const std::string& entry) {
    const zip_int64_t at = index ? (libZip().file_replace(zip, *index, source, 0) == 0
                                        ? static_cast<zip_int64_t>(*index)
                                        : -1)
                                 : libZip().file_add(zip, entry.c_str(), source, ZIP_FL_ENC_CP437);
    if (at < 0) {
      libZip().source_free(source);
      return failureOf(libZip().get_error(zip), FileOperation::write);
    }
    (void)libZip().set_file_compression(zip, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 0);
    return Status::success();
  }
};

// The archive's member as a packet. The lock is the archive's, taken when it was opened.
class ArchivePacketStore::MemberPacket final : public PacketFile {
 public:
  explicit MemberPacket(Archive& archive) : archive_(archive) {}

  PacketAccess access() const override { return PacketAccess::readWrite; }
  Status writeRefusal() const override { return archive_.refusal; }
  Result<std::uint64_t> length() override {
    struct stat status {};
    if (fstat(archive_.member.get(), &status) != 0) {
      return failureFromErrno(errno, FileOperation::read);
    }
    return static_cast<std::uint64_t>(status.st_size);
  }
  Status writeAt(std::uint64_t offset, std::string_view bytes) override {
    archive_.changed = true;
    archive_.memberRemoved = false;
    return writeAllAt(archive_.member.get(), offset, bytes);
  }
  Status truncate(std::uint64_t length) override {
    archive_.changed = true;  // a member cut short is a member changed, written or not
    return truncateFile(archive_.member.get(), length);
  }
  Result<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) override {
    return readSomeAt(archive_.member.get(), offset, buffer);
  }
  // The archive's folder lock is held for the whole run.
  using PacketFile::lockExclusive;
  Status lockExclusive(const std::function<void()>&) override { return Status::success(); }
  // A member the archive does not hold yet; emptied, it is left out of the archive again.
  bool created() const override { return !archive_.memberIndex.has_value(); }
  // The member goes at commit, unless a later write fills it again.
  Status remove() override {
    const Status emptied = truncate(0);
    if (emptied.ok()) archive_.memberRemoved = true;
    return emptied;
  }
  Result<bool> removed() override { return false; }
  Status close() override { return Status::success(); }

 private:
  Archive& archive_;
};

// The member read where it is, for a dry run: forward, in the archive itself. Nothing is written.
class ArchivePacketStore::InspectedMember final : public PacketFile {
 public:
  InspectedMember(Archive& archive, std::uint64_t length) : archive_(archive), length_(length) {}
  ~InspectedMember() override { closeFile(); }
  InspectedMember(const InspectedMember&) = delete;
  InspectedMember& operator=(const InspectedMember&) = delete;

  PacketAccess access() const override { return PacketAccess::readWrite; }
  Status writeRefusal() const override { return archive_.refusal; }
  Result<std::uint64_t> length() override { return length_; }
  Result<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) override {
    if (!archive_.memberIndex || offset >= length_) return std::size_t{0};
    // The member inflates forward only: a read behind the position starts it anew.
    if (file_ == nullptr || offset < position_) {
      closeFile();
      file_ = libZip().fopen_index(archive_.zip, *archive_.memberIndex, 0);
      if (file_ == nullptr) return Status::failure(error::kInternalError);
    }
    std::array<char, kPortion> skipped;
    while (position_ < offset) {
      const auto count =
          static_cast<zip_uint64_t>(std::min<std::uint64_t>(skipped.size(), offset - position_));
      if (const zip_int64_t got = libZip().fread(file_, skipped.data(), count); got > 0) {
        position_ += static_cast<std::uint64_t>(got);
      } else {
        return Status::failure(error::kInternalError);  // a damaged member
      }
    }
    const zip_int64_t got = libZip().fread(file_, buffer.data(), buffer.size());
    if (got < 0) return Status::failure(error::kInternalError);
    position_ += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  }
  Status writeAt(std::uint64_t, std::string_view) override {
    return Status::failure(error::kPathFileAccess);
  }
  Status truncate(std::uint64_t) override { return Status::failure(error::kPathFileAccess); }
  using PacketFile::lockExclusive;
  Status lockExclusive(const std::function<void()>&) override { return Status::success(); }
  bool created() const override { return !archive_.memberIndex.has_value(); }
  Status remove() override { return Status::failure(error::kPathFileAccess); }
  Result<bool> removed() override { return false; }
  Status close() override {
    closeFile();
    return Status::success();
  }

 private:
  void closeFile() {
    if (file_ != nullptr) libZip().fclose(file_);
    file_ = nullptr;
    position_ = 0;
  }

  Archive& archive_;
  std::uint64_t length_;
  zip_file_t* file_ = nullptr;
  std::uint64_t position_ = 0;
};

ArchivePacketStore::ArchivePacketStore(PosixFileSystem& disk, const BreakSignal& breakSignal)
    : disk_(disk), breakSignal_(breakSignal) {}

ArchivePacketStore::~ArchivePacketStore() = default;

std::string ArchivePacketStore::packetName(std::string_view id) const {
  std::string name(id);
  name += kArchiveExtension;
  return name;
}

Status ArchivePacketStore::lockDirectory(const std::string& directory) {
  if (directoryLocks_.contains(directory)) return Status::success();
  FileDescriptor fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return failureFromErrno(errno, FileOperation::open);
  if (const Status locked = lockExclusively(fd.get(), breakSignal_); !locked.ok()) return locked;
  directoryLocks_.emplace(directory, std::move(fd));
  return Status::success();
}

Result<std::unique_ptr<PacketFile>> ArchivePacketStore::openPacket(std::string_view id,
                                                                   PacketOpening opening) {
  const Result<Archive*> opened = openArchive(id, opening);
  if (!opened.ok()) return opened.status();
  Archive& archive = *opened.value();
  if (archive.opening == PacketOpening::forAppend || !archive.refusal.ok()) {
    return std::unique_ptr<PacketFile>(std::make_unique<MemberPacket>(archive));
  }
  std::uint64_t length = 0;
  if (archive.memberIndex) {
    zip_stat_t status;
    if (libZip().stat_index(archive.zip, *archive.memberIndex, 0, &status) != 0 ||
        (status.valid & ZIP_STAT_SIZE) == 0) {
      return Status::failure(error::kInternalError);
    }
    length = status.size;
  }
  return std::unique_ptr<PacketFile>(std::make_unique<InspectedMember>(archive, length));
}

Result<ArchivePacketStore::Archive*> ArchivePacketStore::openArchive(std::string_view id,
                                                                     PacketOpening opening) {
  if (loadLibZip() == nullptr) {
    return Status::failure(error::kInternalError, Cause::zipLibraryMissing);
  }
  if (Archive* open = openedArchive(id)) return open;
  const std::string archiveName = packetName(id);
  Result<PosixFileSystem::HostPath> found = disk_.hostPath(archiveName);
  if (!found.ok()) return found.status();
  if (opening == PacketOpening::forAppend) {
    // Taken before the archive is read: another run may be about to replace it.
    if (const Status locked = lockDirectory(folderOf(linkTarget(found.value().path)));
        !locked.ok()) {
      return locked;
    }
    // Found again under the lock: a run that held it may have created the archive meanwhile.
    found = disk_.hostPath(archiveName);
    if (!found.ok()) return found.status();
  }

  auto archive = std::make_unique<Archive>();
  archive->name = archiveName;
  archive->memberName = std::string(id) + std::string(kPacketExtension);
  archive->opening = opening;
  const std::string hostPath = linkTarget(found.value().path);
  const bool exists = found.value().exists;
  const auto refused = [&](Status why) {
    archive->refusal = why;
    archives_.push_back(std::move(archive));
    return archives_.back().get();
  };
  if (exists) {
    // A dangling link is no archive, as it is no packet.
    const Result<struct stat> stated = statFollowingLinks(hostPath);
    if (!stated.ok()) return stated.status();
    const struct stat& status = stated.value();
    // Only a regular file is read: libzip would wait on a FIFO or read a device for ever.
    if (!S_ISREG(status.st_mode)) return Status::failure(error::kPathFileAccess);
    // Replacing goes by rename, which a file's mode does not stop: a write-protected archive
    // (no write permission for anyone, or none for us) is refused here, not overwritten. The
    // host tells why we may not write it (our rights, a read-only mount).
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      return refused(Status::failure(error::kPermissionDenied));
    }
    if (access(hostPath.c_str(), W_OK) != 0) {
      return refused(Status::failure(error::kPermissionDenied, causeForErrno(errno)));
    }
  }
  // The archive is written anew beside the old one: its folder must take a new file.
  if (opening == PacketOpening::forAppend) {
    Result<FileDescriptor> member = unnamedFileBeside(hostPath);
    if (!member.ok()) return refused(member.status());
    archive->member = std::move(member.value());
  } else if (faccessat(AT_FDCWD, folderOf(hostPath).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return refused(failureFromErrno(errno, FileOperation::write));
  }
  if (!exists && opening == PacketOpening::forInspection) {
    archives_.push_back(std::move(archive));
    return archives_.back().get();
  }

  int openError = 0;
  const int flags = opening == PacketOpening::forInspection ? ZIP_RDONLY : exists ? 0 : ZIP_CREATE;
  archive->zip = libZip().open(hostPath.c_str(), flags, &openError);
  if (archive->zip == nullptr) {
    zip_error_t zipError;
    libZip().error_init_with_code(&zipError, openError);
    const Status failure = failureOf(&zipError, FileOperation::open);
    libZip().error_fini(&zipError);
    return failure;
  }
  // The member as the archive spells it; a member in a folder of the archive is not the packet.
  const zip_int64_t count = libZip().get_num_entries(archive->zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* stored =
        libZip().get_name(archive->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (stored != nullptr) archive->entries.push_back(DirectoryEntry{stored, stored});
  }
  if (const std::optional<std::string> match = matchEntry(archive->memberName, archive->entries)) {
    archive->memberName = *match;
    archive->memberIndex = static_cast<zip_uint64_t>(
        libZip().name_locate(archive->zip, match->c_str(), ZIP_FL_ENC_RAW));
  }

  if (opening == PacketOpening::forAppend && archive->memberIndex) {
    zip_file_t* file = libZip().fopen_index(archive->zip, *archive->memberIndex, 0);
    if (file == nullptr) return Status::failure(error::kInternalError);
    std::array<char, kPortion> buffer;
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

void ArchivePacketStore::leaveAsItWas(std::string_view id) {
  if (Archive* archive = openedArchive(id)) archive->leftAsItWas = true;
}

ArchivePacketStore::Archive* ArchivePacketStore::openedArchive(std::string_view id) {
  const std::string archiveName = packetName(id);
  for (const std::unique_ptr<Archive>& open : archives_) {
    if (open->name == archiveName) return open.get();
  }
  return nullptr;
}

Result<std::optional<std::string>> ArchivePacketStore::companion(std::string_view id,
                                                                 std::string_view name) {
  const Archive* archive = openedArchive(id);
  if (archive == nullptr) return Status::failure(error::kPathFileAccess);
  // Nothing was read of a refused archive; its messages are refused, so nothing keeps in step.
  if (!archive->refusal.ok()) return archive->refusal;
  const Result<std::optional<std::string>> stored = archive->companionName(name);
  if (!stored.ok() || !stored.value()) return stored;
  for (const Archive::Companion& set : archive->companions) {
    if (set.storedName != *stored.value()) continue;
    return set.removed ? std::optional<std::string>() : std::optional<std::string>(set.bytes);
  }
  const zip_int64_t index =
      libZip().name_locate(archive->zip, stored.value()->c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return Status::failure(error::kInternalError);
  Result<std::string> bytes =
      boundedMember(archive->zip, static_cast<zip_uint64_t>(index), kMaxCompanionSize);
  if (!bytes.ok()) return bytes.status();
  return std::optional<std::string>(std::move(bytes).value());
}

Status ArchivePacketStore::setCompanion(std::string_view id, std::string_view name,
                                        std::string bytes) {
  Archive* archive = openedArchive(id);
  if (archive == nullptr || archive->opening != PacketOpening::forAppend) {
    return Status::failure(error::kPathFileAccess);
  }
  if (!archive->refusal.ok()) return archive->refusal;
  const Result<std::optional<std::string>> stored = archive->companionName(name);
  if (!stored.ok()) return stored.status();
  for (Archive::Companion& set : archive->companions) {
    if (stored.value() == set.storedName) {
      set.bytes = std::move(bytes);
      set.removed = false;
      return Status::success();
    }
  }
  Archive::Companion set{std::string(stored.value().value_or(std::string(name))), std::nullopt,
                         std::move(bytes)};
  if (stored.value()) {
    const zip_int64_t index =
        libZip().name_locate(archive->zip, set.storedName.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return Status::failure(error::kInternalError);
    set.index = static_cast<zip_uint64_t>(index);
  }
  archive->companions.push_back(std::move(set));
  return Status::success();
}

Status ArchivePacketStore::removeCompanion(std::string_view id, std::string_view name) {
  Archive* archive = openedArchive(id);
  if (archive == nullptr || archive->opening != PacketOpening::forAppend) {
    return Status::failure(error::kPathFileAccess);
  }
  if (!archive->refusal.ok()) return archive->refusal;
  const Result<std::optional<std::string>> stored = archive->companionName(name);
  if (!stored.ok()) return stored.status();
  if (!stored.value()) return Status::success();  // nothing there to take out
  for (Archive::Companion& set : archive->companions) {
    if (*stored.value() == set.storedName) {
      set.bytes.clear();
      set.removed = true;
      return Status::success();
    }
  }
  const zip_int64_t index =
      libZip().name_locate(archive->zip, stored.value()->c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return Status::failure(error::kInternalError);
  archive->companions.push_back(
      Archive::Companion{*stored.value(), static_cast<zip_uint64_t>(index), {}, true});
  return Status::success();
}

std::vector<PacketStore::Failure> ArchivePacketStore::commit() {
  std::vector<Failure> failures;
  for (const std::unique_ptr<Archive>& archive : archives_) {
    // Looked at by a dry run, or refused when opened (and said so then): nothing to write.
    if (archive->opening != PacketOpening::forAppend || !archive->refusal.ok() ||
        archive->leftAsItWas) {
      continue;
    }
    // Nothing posted (or every write cut back in a new archive) and nothing set beside it: the
    // archive stays untouched.
    struct stat member {};
    const bool empty = fstat(archive->member.get(), &member) == 0 && member.st_size == 0;
    const bool dropped = archive->memberRemoved && archive->memberIndex;
    const bool posted =
        !archive->memberRemoved && archive->changed && !(empty && !archive->memberIndex);
    if (!posted && !dropped && archive->companions.empty()) continue;
    // Both go into the one new archive: the packet and its companions change together or not.
    // libzip removes an archive left with no file at all instead of writing it.
    Status written = Status::success();
    if (posted) written = archive->putMember();
    if (dropped && libZip().delete_index(archive->zip, *archive->memberIndex) != 0) {
      written = failureOf(libZip().get_error(archive->zip), FileOperation::write);
    }
    if (written.ok()) written = archive->putCompanions();
    // libzip writes the new archive into a temporary file beside the old one and renames it
    // over the old one only when all of it is written.
    if (written.ok() && libZip().close(archive->zip) != 0) {
      written = failureOf(libZip().get_error(archive->zip), FileOperation::write);
    }
    if (!written.ok()) {
      failures.push_back({archive->name, written});
      continue;  // the destructor discards it
    }
    archive->zip = nullptr;
  }
  archives_.clear();
  directoryLocks_.clear();  // closing the folders releases their locks
  return failures;
}

}  // namespace quorvel
