#include "archive/archive_packet_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "archive/commit_journal.h"
#include "archive/file_identity.h"
#include "archive/libzip.h"
#include "archive/temporary_files.h"
#include "archive/zip_bounds.h"
#include "archive/zip_members.h"
#include "archive/zip_read_source.h"
#include "host/errno_mapping.h"
#include "host/posix_io.h"
#include "platform/archive_shape.h"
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

// The folder a path is in, links and "." resolved, so that one folder has one name whichever way
// its archives are reached.
std::string canonicalFolderOf(const std::string& path) {
  const std::string folder = folderOf(path);
  char* resolved = realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return folder;
  std::string canonical(resolved);
  std::free(resolved);
  return canonical;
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

// The archive as libzip reads and writes it: a source of ours. It reads from the descriptor the
// run opened the archive by, so that what commit compares with the name is what was read. It
// writes into a temporary file of ours beside the archive, which at the end of the write is
// synced, then renamed over the archive only while the name still holds the file read (or, where
// there was none, while it holds none), and the folder is synced. A write that fails, or finds
// another file under the name, leaves no temporary file.
class ArchivePacketStore::ArchiveFile final : public OpenFiles::Restable {
 public:
  // What the archive's name holds, measured against what the run read.
  enum class Seen { theOneRead, none, another };
  // Why a write of ours failed.
  struct Unwritten {
    Status status;
    Failure::Left left = Failure::Left::asItWas;
  };

  // path: the archive as the run found it (a link is followed whenever it is looked at);
  // target: the file it is, in the folder whose lock the run holds (folderFd; -1 for a file that
  // is only read).
  ArchiveFile(std::string path, std::string target, int folderFd, ArchiveSyncs syncs,
              OpenFiles& openFiles)
      : path_(std::move(path)),
        target_(std::move(target)),
        folder_(folderFd),
        syncs_(syncs),
        openFiles_(openFiles) {
    libZip().error_init(&error_);
  }
  ~ArchiveFile() {
    openFiles_.forget(*this);
    dropTemporary();
    libZip().error_fini(&error_);
  }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // The archive is read from fd, the file of that status; without it, there is none yet.
  void readFrom(FileDescriptor fd, const struct stat& status) {
    read_ = std::move(fd);
    readStatus_ = status;
    openFiles_.use(*this);
  }
  // Opened again by the next read, which finds it unchanged or fails.
  void rest() override { (void)read_.close(); }
  bool hadFile() const { return readStatus_.has_value(); }
  // The file the new archive is renamed over, in the folder the run locked.
  const std::string& target() const { return target_; }
  // What the file was when the run read it; none: there was none.
  const std::optional<struct stat>& readStatus() const { return readStatus_; }
  // The new archive goes where the name holds nothing now: one written anew for a removed one.
  void expectNone() { expectFile_ = false; }
  // Hears of the new archive, synced, just before it is renamed into place.
  void onRename(std::function<void(const struct stat&)> hook) { beforeRename_ = std::move(hook); }

  Result<Seen> look() const {
    struct stat now {};
    if (stat(path_.c_str(), &now) != 0) {
      if (errno == ENOENT) return Seen::none;
      return failureFromErrno(errno, FileOperation::write);
    }
    return readStatus_ && FileIdentity::of(now) == FileIdentity::of(*readStatus_) ? Seen::theOneRead
                                                                                  : Seen::another;
  }

  // Why the last write failed, when it was ours that failed rather than libzip's.
  const std::optional<Unwritten>& unwritten() const { return unwritten_; }

  // libzip's source over this file; nothing, with libzip's error, when it cannot be made.
  zip_source_t* source(zip_error_t* error) {
    return libZip().source_function_create(&ArchiveFile::call, this, error);
  }

 private:
  static zip_int64_t call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<ArchiveFile*>(self)->handle(data, length, command);
  }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE |
               ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
      case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;  // an empty file is no archive, as libzip's own files have it
      case ZIP_SOURCE_ERROR:
        return libZip().error_to_data(&error_, data, length);
      case ZIP_SOURCE_STAT:
        return describe(data, length);
      case ZIP_SOURCE_OPEN:
        readPosition_ = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return readSome(data, length);
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_SEEK: {
        const std::optional<zip_uint64_t> to = seekTarget(data, length, readPosition_, readSize());
        if (!to) return failed(ZIP_ER_INVAL, 0);
        readPosition_ = *to;
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(readPosition_);
      case ZIP_SOURCE_BEGIN_WRITE:
        return beginWrite();
      case ZIP_SOURCE_WRITE:
        return write(data, length);
      case ZIP_SOURCE_SEEK_WRITE: {
        const std::optional<zip_uint64_t> to = seekTarget(data, length, writePosition_, written_);
        if (!to) return failed(ZIP_ER_INVAL, 0);
        writePosition_ = *to;
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(writePosition_);
      case ZIP_SOURCE_COMMIT_WRITE:
        return commitWrite();
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_FREE:
        dropTemporary();
        return 0;
      case ZIP_SOURCE_REMOVE:
        return removeArchive();
      default:
        return failed(ZIP_ER_OPNOTSUPP, 0);
    }
  }

  zip_uint64_t readSize() const {
    return readStatus_ ? static_cast<zip_uint64_t>(readStatus_->st_size) : 0;
  }

  zip_int64_t failed(int zipError, int systemError) {
    libZip().error_set(&error_, zipError, systemError);
    return -1;
  }
  // A failure of ours: what commit tells, whatever libzip makes of it.
  zip_int64_t failedWith(Unwritten why, int zipError, int systemError) {
    unwritten_ = why;
    dropTemporary();
    return failed(zipError, systemError);
  }
  zip_int64_t failedWithErrno(int zipError) {
    const int why = errno;
    return failedWith({failureFromErrno(why, FileOperation::write)}, zipError, why);
  }

  zip_int64_t describe(void* data, zip_uint64_t length) {
    // No file yet: libzip starts a new archive.
    if (!readStatus_) return failed(ZIP_ER_READ, ENOENT);
    if (data == nullptr || length < sizeof(zip_stat_t)) return failed(ZIP_ER_INVAL, 0);
    auto* status = static_cast<zip_stat_t*>(data);
    status->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    status->size = readSize();
    status->mtime = readStatus_->st_mtim.tv_sec;
    return sizeof(zip_stat_t);
  }

  zip_int64_t readSome(void* data, zip_uint64_t length) {
    if (!readStatus_) return failed(ZIP_ER_READ, EBADF);
    if (!read_.valid()) {
      // What libzip has read of the archive must go on with the same bytes: another file under
      // the name, or the file changed, is another program's archive.
      FileDescriptor fd(open(target_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      if (!fd.valid()) return failedWithErrno(ZIP_ER_READ);
      struct stat status {};
      if (fstat(fd.get(), &status) != 0) return failedWithErrno(ZIP_ER_READ);
      if (FileIdentity::of(status) != FileIdentity::of(*readStatus_)) {
        return failedWith(
            {Status::failure(error::kPathFileAccess), Failure::Left::changedByAnother},
            ZIP_ER_CHANGED, 0);
      }
      read_ = std::move(fd);
    }
    openFiles_.use(*this);
    auto* into = static_cast<char*>(data);
    std::uint64_t got = 0;
    while (got < length) {
      const Result<std::size_t> portion =
          readSomeAt(read_.get(), readPosition_ + got,
                     std::span<char>(into + got, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                     length - got, kPortion))));
      if (!portion.ok()) return failed(ZIP_ER_READ, EIO);
      if (portion.value() == 0) break;
      got += portion.value();
    }
    readPosition_ += got;
    return static_cast<zip_int64_t>(got);
  }

  zip_int64_t beginWrite() {
    dropTemporary();
    unwritten_.reset();
    // A new archive gets the mode a new file gets; one written anew keeps its old one, but no
    // set-user-ID or set-group-ID bit, which a file a user may change must not carry.
    Result<TemporaryFile> file =
        temporaryFileBeside(target_, TemporaryKind::archive, readStatus_ ? 0600 : 0666);
    if (!file.ok()) {
      const int why = errno;
      return failedWith({file.status()}, ZIP_ER_TMPOPEN, why);
    }
    temporary_ = std::move(file.value());
    if (readStatus_) {
      const int fd = temporary_.fd.get();
      // Another user's archive that we may write keeps its owner and group where we may give them.
      if (fchown(fd, readStatus_->st_uid, readStatus_->st_gid) != 0) {
        (void)!fchown(fd, static_cast<uid_t>(-1), readStatus_->st_gid);
      }
      if (fchmod(fd, readStatus_->st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID}) != 0) {
        return failedWithErrno(ZIP_ER_TMPOPEN);
      }
    }
    writePosition_ = 0;
    written_ = 0;
    return 0;
  }

  zip_int64_t write(const void* data, zip_uint64_t length) {
    if (!temporary_.fd.valid()) return failed(ZIP_ER_WRITE, EBADF);
    const std::string_view bytes(static_cast<const char*>(data), static_cast<std::size_t>(length));
    if (const Status stored = writeAllAt(temporary_.fd.get(), writePosition_, bytes);
        !stored.ok()) {
      return failedWith({stored}, ZIP_ER_WRITE, EIO);
    }
    writePosition_ += length;
    written_ = std::max(written_, writePosition_);
    return static_cast<zip_int64_t>(length);
  }

  // The name must still hold what the run read (nothing, for a new archive): else another
  // program's archive is there, or the archive is gone, and neither is ours to replace.
  std::optional<Unwritten> notOurs() const {
    const Result<Seen> seen = look();
    if (!seen.ok()) return Unwritten{seen.status()};
    const Seen expected = expectFile_ && readStatus_ ? Seen::theOneRead : Seen::none;
    if (seen.value() == expected) return std::nullopt;
    if (seen.value() == Seen::none) {
      return Unwritten{Status::failure(error::kFileNotFound), Failure::Left::gone};
    }
    return Unwritten{Status::failure(error::kPathFileAccess), Failure::Left::changedByAnother};
  }

  zip_int64_t commitWrite() {
    if (!temporary_.fd.valid()) return failed(ZIP_ER_WRITE, EBADF);
    if (syncs_.file(temporary_.fd.get()) != 0) return failedWithErrno(ZIP_ER_WRITE);
    if (const std::optional<Unwritten> why = notOurs()) return failedWith(*why, ZIP_ER_CHANGED, 0);
    if (beforeRename_) {
      struct stat written {};
      if (fstat(temporary_.fd.get(), &written) == 0) beforeRename_(written);
    }
    if (!expectFile_ || !readStatus_) {
      // Nothing may have come under the name since it was looked at: none is replaced.
      if (renameat2(AT_FDCWD, temporary_.path.c_str(), AT_FDCWD, target_.c_str(),
                    RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) {
          return failedWith(
              {Status::failure(error::kPathFileAccess), Failure::Left::changedByAnother},
              ZIP_ER_EXISTS, 0);
        }
        // A file system that cannot say so: the look just taken has to do.
        if ((errno != EINVAL && errno != ENOSYS) ||
            rename(temporary_.path.c_str(), target_.c_str()) != 0) {
          return failedWithErrno(ZIP_ER_RENAME);
        }
      }
    } else if (rename(temporary_.path.c_str(), target_.c_str()) != 0) {
      return failedWithErrno(ZIP_ER_RENAME);
    }
    temporary_.path.clear();
    temporary_.fd = FileDescriptor();
    return syncFolder();
  }

  // libzip removes an archive that is left with no file at all.
  zip_int64_t removeArchive() {
    if (const std::optional<Unwritten> why = notOurs()) return failedWith(*why, ZIP_ER_CHANGED, 0);
    if (readStatus_ && ::unlink(target_.c_str()) != 0) return failedWithErrno(ZIP_ER_REMOVE);
    return syncFolder();
  }

  zip_int64_t syncFolder() {
    // Some file systems cannot sync a folder (EINVAL): what they keep is theirs to decide.
    if (syncs_.folder(folder_) != 0 && errno != EINVAL) {
      const int why = errno;
      return failedWith({failureFromErrno(why, FileOperation::write), Failure::Left::notSynced},
                        ZIP_ER_WRITE, why);
    }
    return 0;
  }

  void dropTemporary() {
    if (!temporary_.path.empty()) ::unlink(temporary_.path.c_str());
    temporary_ = TemporaryFile{};
  }

  std::string path_;
  std::string target_;
  int folder_;
  ArchiveSyncs syncs_;
  OpenFiles& openFiles_;
  zip_error_t error_{};
  FileDescriptor read_;
  std::optional<struct stat> readStatus_;  // of the file read; none: there was none
  zip_uint64_t readPosition_ = 0;
  bool expectFile_ = true;
  TemporaryFile temporary_;
  zip_uint64_t writePosition_ = 0;
  zip_uint64_t written_ = 0;
  std::optional<Unwritten> unwritten_;
  std::function<void(const struct stat&)> beforeRename_;
};

// The run's copy of an archive's packet member: a file of ours beside the archive, which nobody
// else sees while it is open: the system removes it however the run ends. Put to rest (a run over
// many archives), it gets a name of ours, removed with the copy or by the next run when this one
// is killed. A file system without unnamed files gives it the name at once.
class MemberCopy final : public OpenFiles::Restable {
 public:
  explicit MemberCopy(OpenFiles& openFiles) : openFiles_(openFiles) {}
  ~MemberCopy() {
    openFiles_.forget(*this);
    (void)fd_.close();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  MemberCopy(const MemberCopy&) = delete;
  MemberCopy& operator=(const MemberCopy&) = delete;

  Status create(const std::string& archivePath) {
    archivePath_ = archivePath;
    fd_ = FileDescriptor(open(folderOf(archivePath).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd_.valid()) {
      Result<TemporaryFile> file = temporaryFileBeside(archivePath, TemporaryKind::copy, 0600);
      if (!file.ok()) return file.status();
      fd_ = std::move(file.value().fd);
      path_ = std::move(file.value().path);
    }
    openFiles_.use(*this);
    return Status::success();
  }

  // The copy's descriptor, opened again when it was put to rest.
  Result<int> descriptor() {
    if (!fd_.valid()) {
      fd_ = FileDescriptor(open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
      if (!fd_.valid()) return failureFromErrno(errno, FileOperation::write);
    }
    openFiles_.use(*this);
    return fd_.get();
  }
  Result<std::uint64_t> length() {
    const Result<int> fd = descriptor();
    if (!fd.ok()) return fd.status();
    struct stat status {};
    if (fstat(fd.value(), &status) != 0) return failureFromErrno(errno, FileOperation::read);
    return static_cast<std::uint64_t>(status.st_size);
  }
  // Some file systems report a failed write only when the file is closed: such a copy may not
  // hold what was written to it.
  void rest() override {
    if (!fd_.valid()) return;
    if (path_.empty() && !name()) return;  // stays open: nothing else could keep it
    if (const int why = fd_.close(); why != 0 && closeFailure_.ok()) {
      closeFailure_ = failureFromErrno(why, FileOperation::write);
    }
  }
  Status closeFailure() const { return closeFailure_; }

 private:
  // The unnamed copy gets a name of ours: linked where the system can (through /proc), else its
  // bytes copied into a new file of that name.
  bool name() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    Result<std::string> linked =
        newTemporaryName(archivePath_, TemporaryKind::copy, [&](const std::string& name) {
          return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        });
    if (linked.ok()) {
      path_ = std::move(linked).value();
      return true;
    }
    Result<TemporaryFile> named = temporaryFileBeside(archivePath_, TemporaryKind::copy, 0600);
    if (!named.ok()) return false;
    std::array<char, kPortion> buffer;
    for (std::uint64_t offset = 0;;) {
      const Result<std::size_t> got = readSomeAt(fd_.get(), offset, buffer);
      const bool copied =
          got.ok() && (got.value() == 0 || writeAllAt(named.value().fd.get(), offset,
                                                      std::string_view(buffer.data(), got.value()))
                                               .ok());
      if (!copied) {
        ::unlink(named.value().path.c_str());
        return false;
      }
      if (got.value() == 0) break;
      offset += got.value();
    }
    fd_ = std::move(named.value().fd);
    path_ = std::move(named.value().path);
    return true;
  }

  OpenFiles& openFiles_;
  std::string archivePath_;
  FileDescriptor fd_;
  std::string path_;  // empty while it has no name
  Status closeFailure_;
};

struct ArchivePacketStore::Archive {
  std::string name;        // ID.REP, as the run names it
  std::string folder;      // where the file it is lies, links and "." resolved
  std::string memberName;  // as stored, or as it will be added
  PacketOpening opening = PacketOpening::forAppend;
  std::optional<zip_uint64_t> memberIndex;
  zip_t* zip = nullptr;
  std::vector<DirectoryEntry> entries;  // the archive's, as stored, when it was opened
  MemberCopy copy;                      // forAppend: the member's bytes, then what the run appends
  std::optional<ZipReadSource> copySource;  // the copy as libzip reads it at commit
  std::uint64_t memberLength = 0;           // forAppend: the member's bytes when it was opened
  // forAppend: the archive as libzip reads and writes it; kept until the zip is discarded.
  std::unique_ptr<ArchiveFile> file;
  bool changed = false;
  bool memberRemoved = false;  // its packet was removed: the member goes at commit
  // Not ok: a write into the copy failed and was not cut back, so it may end in part of a
  // message; the last failure. No such copy goes into the archive.
  Status torn;
  bool leftAsItWas = false;  // nothing of the run goes in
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

  explicit Archive(OpenFiles& openFiles) : copy(openFiles) {}

  // The run's copy goes into the archive: written to, and not every write cut back in a new one.
  bool posted() {
    if (memberRemoved || !changed) return false;
    const Result<std::uint64_t> length = copy.length();
    return memberIndex || !length.ok() || length.value() != 0;
  }
  // The packet member goes.
  bool dropped() const { return memberRemoved && memberIndex; }
  // Else the archive stays untouched at commit: nothing posted, nothing set beside it.
  bool writesSomething(bool posting) const { return posting || dropped() || !companions.empty(); }
  ~Archive();
  // Dry-run readers of the member, which may outlive the archive.
  std::vector<InspectedMember*> readers;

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

  // The run's entry for what `wanted` names beside the packet, made when the run has none (for a
  // file of the archive, with its index); none when the archive holds no such file and the run
  // is not adding it.
  Result<Companion*> companionEntry(std::string_view wanted, bool adding) {
    const Result<std::optional<std::string>> stored = companionName(wanted);
    if (!stored.ok()) return stored.status();
    for (Companion& set : companions) {
      if (stored.value() == set.storedName) return &set;
    }
    if (!stored.value() && !adding) return static_cast<Companion*>(nullptr);
    Companion set{stored.value().value_or(std::string(wanted)), std::nullopt, {}};
    if (stored.value()) {
      const zip_int64_t index = libZip().name_locate(zip, set.storedName.c_str(), ZIP_FL_ENC_RAW);
      if (index < 0) return Status::failure(error::kInternalError);
      set.index = static_cast<zip_uint64_t>(index);
    }
    companions.push_back(std::move(set));
    return &companions.back();
  }

  // The run's copy of the member in place of the member, or added as a new one.
  Status putMember() {
    copySource.emplace([this] { return copy.length(); },
                       [this](std::uint64_t offset, std::span<char> into) -> Result<std::size_t> {
                         const Result<int> fd = copy.descriptor();
                         if (!fd.ok()) return fd.status();
                         return readSomeAt(fd.value(), offset, into);
                       });
    zip_source_t* source = copySource->source(zip);
    if (source == nullptr) return failureOf(libZip().get_error(zip), FileOperation::write);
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
  Result<std::uint64_t> length() override { return archive_.copy.length(); }
  Status writeAt(std::uint64_t offset, std::string_view bytes) override {
    archive_.changed = true;
    archive_.memberRemoved = false;
    const Result<int> fd = archive_.copy.descriptor();
    const Status written = fd.ok() ? writeAllAt(fd.value(), offset, bytes) : Status(fd.status());
    if (!written.ok()) archive_.torn = written;
    return written;
  }
  // A cut-back that succeeds leaves the copy whole again; one that fails is the copy's reason.
  Status truncate(std::uint64_t length) override {
    archive_.changed = true;  // a member cut short is a member changed, written or not
    const Result<int> fd = archive_.copy.descriptor();
    const Status cut = fd.ok() ? truncateFile(fd.value(), length) : Status(fd.status());
    if (cut.ok()) {
      archive_.torn = Status::success();
    } else if (!archive_.torn.ok()) {
      archive_.torn = cut;
    }
    return cut;
  }
  Result<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) override {
    const Result<int> fd = archive_.copy.descriptor();
    if (!fd.ok()) return fd.status();
    return readSomeAt(fd.value(), offset, buffer);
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
// A caller may hold it past the commit that drops its archive: the archive detaches it first.
class ArchivePacketStore::InspectedMember final : public PacketFile {
 public:
  InspectedMember(Archive& archive, std::uint64_t length) : archive_(&archive), length_(length) {
    archive.readers.push_back(this);
  }
  ~InspectedMember() override {
    closeFile();
    if (archive_ != nullptr) std::erase(archive_->readers, this);
  }
  InspectedMember(const InspectedMember&) = delete;
  InspectedMember& operator=(const InspectedMember&) = delete;

  // Its archive is going: the member's file of libzip goes first, while its source is there.
  void detach() {
    closeFile();
    archive_ = nullptr;
  }

  PacketAccess access() const override { return PacketAccess::readWrite; }
  Status writeRefusal() const override {
    return archive_ != nullptr ? archive_->refusal : Status::failure(error::kPathFileAccess);
  }
  Result<std::uint64_t> length() override { return length_; }
  Result<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) override {
    if (archive_ == nullptr) return Status::failure(error::kPathFileAccess);
    if (!archive_->memberIndex || offset >= length_) return std::size_t{0};
    // The member inflates forward only: a read behind the position starts it anew.
    if (file_ == nullptr || offset < position_) {
      closeFile();
      file_ = libZip().fopen_index(archive_->zip, *archive_->memberIndex, 0);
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
  bool created() const override { return archive_ != nullptr && !archive_->memberIndex; }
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

  Archive* archive_;
  std::uint64_t length_;
  zip_file_t* file_ = nullptr;
  std::uint64_t position_ = 0;
};

ArchivePacketStore::Archive::~Archive() {
  for (InspectedMember* reader : std::vector<InspectedMember*>(readers)) reader->detach();
  if (zip != nullptr) libZip().discard(zip);
}

ArchivePacketStore::ArchivePacketStore(PosixFileSystem& disk, const BreakSignal& breakSignal,
                                       ArchiveSyncs syncs)
    : disk_(disk), breakSignal_(breakSignal), syncs_(syncs) {}

ArchivePacketStore::~ArchivePacketStore() = default;

std::string ArchivePacketStore::packetName(std::string_view id) const {
  std::string name(id);
  name += kArchiveExtension;
  return name;
}

Result<std::string> ArchivePacketStore::lockDirectory(const std::string& directory,
                                                      const std::string& archiveName) {
  if (const auto known = folderNames_.find(directory); known != folderNames_.end()) {
    return known->second;
  }
  FileDescriptor fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat status {};
  if (!fd.valid() || fstat(fd.get(), &status) != 0) {
    return failureFromErrno(errno, FileOperation::open);
  }
  // One folder under two names (a bind mount, say) is locked once: a second lock of it would
  // wait for the first for ever.
  const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
  if (const auto same = folderByIdentity_.find(identity); same != folderByIdentity_.end()) {
    folderNames_.emplace(directory, same->second);
    return same->second;
  }
  const std::function<void()> beforeWaiting = [&] {
    if (lockWaitNotice_) lockWaitNotice_(archiveName);
  };
  if (const Status locked = lockExclusively(fd.get(), breakSignal_, beforeWaiting); !locked.ok()) {
    return locked;
  }
  directoryLocks_.emplace(directory, std::move(fd));
  folderByIdentity_.emplace(identity, directory);
  folderNames_.emplace(directory, directory);
  return directory;
}

int ArchivePacketStore::directoryLock(const std::string& directory) const {
  const auto lock = directoryLocks_.find(directory);
  return lock == directoryLocks_.end() ? -1 : lock->second.get();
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
    if (const Result<std::string> locked =
            lockDirectory(canonicalFolderOf(followedLinks(found.value().path)), archiveName);
        !locked.ok()) {
      return locked.status();
    }
    // Found again under the lock: a run that held it may have created the archive meanwhile.
    found = disk_.hostPath(archiveName);
    if (!found.ok()) return found.status();
  }

  auto archive = std::make_unique<Archive>(openFiles_);
  archive->name = archiveName;
  archive->memberName = std::string(id) + std::string(kPacketExtension);
  archive->opening = opening;
  // The new archive is renamed over the file a symbolic link leads to: over the link, that would
  // put a file in the link's place and leave the archive the link leads to without the run's
  // messages. A dangling link stays as it is.
  const std::string hostPath = followedLinks(found.value().path);
  const bool exists = found.value().exists;
  const auto refused = [&](Status why) {
    archive->refusal = why;
    archives_.push_back(std::move(archive));
    return archives_.back().get();
  };
  std::string folder = canonicalFolderOf(hostPath);
  if (opening == PacketOpening::forAppend) {
    // The lock of the folder the archive is in now (a link may lead elsewhere than it did), under
    // the name the run first locked it by.
    Result<std::string> locked = lockDirectory(folder, archiveName);
    if (!locked.ok()) return locked.status();
    folder = std::move(locked).value();
    takeFolder(folder);
  }
  archive->folder = folder;
  archive->file = std::make_unique<ArchiveFile>(
      found.value().path, hostPath,
      opening == PacketOpening::forAppend ? directoryLock(folder) : -1, syncs_, openFiles_);
  // Only a regular file is read: libzip would wait on a FIFO or read a device for ever.
  const Status notRegular = Status::failure(error::kPathFileAccess, Cause::notRegularFile);
  if (exists) {
    // A dangling link is no archive, as it is no packet.
    const Result<struct stat> stated = statFollowingLinks(hostPath);
    if (!stated.ok()) return stated.status();
    const struct stat& status = stated.value();
    if (!S_ISREG(status.st_mode)) return refused(notRegular);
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
    if (const Status made = archive->copy.create(hostPath); !made.ok()) return refused(made);
  } else if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return refused(failureFromErrno(errno, FileOperation::write));
  }
  if (!exists && opening == PacketOpening::forInspection) {
    archives_.push_back(std::move(archive));
    return archives_.back().get();
  }

  if (exists) {
    // Read by the descriptor that commit measures the name against. O_NONBLOCK: a FIFO put in
    // its place since it was looked at must not make the opening wait.
    FileDescriptor fd(open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return failureFromErrno(errno, FileOperation::open);
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) return failureFromErrno(errno, FileOperation::open);
    if (!S_ISREG(status.st_mode)) return refused(notRegular);
    // libzip's memory follows what the directory claims: the claim is bounded first.
    const int descriptor = fd.get();
    const Status bounded =
        checkDirectoryBounds(static_cast<std::uint64_t>(status.st_size),
                             [descriptor](std::uint64_t offset, std::span<char> into) {
                               return readSomeAt(descriptor, offset, into);
                             });
    if (!bounded.ok()) return refused(bounded);
    archive->file->readFrom(std::move(fd), status);
  }
  zip_error_t zipError;
  libZip().error_init(&zipError);
  zip_source_t* source = archive->file->source(&zipError);
  if (source != nullptr) {
    const int flags = opening == PacketOpening::forInspection ? ZIP_RDONLY
                      : exists                                ? 0
                                                              : ZIP_CREATE;
    archive->zip = libZip().open_from_source(source, flags, &zipError);
    if (archive->zip == nullptr) libZip().source_free(source);
  }
  const Status unread =
      archive->zip == nullptr ? failureOf(&zipError, FileOperation::open) : Status::success();
  libZip().error_fini(&zipError);
  // An archive libzip cannot read is told once, as the other archives get their messages.
  if (!unread.ok()) return refused(unread);

  // The member as the archive spells it; a member in a folder of the archive is not the packet.
  const std::optional<std::vector<MemberFacts>> members = membersOf(archive->zip);
  if (!members) return refused(Status::failure(error::kInternalError));
  std::vector<std::string> names;
  for (const MemberFacts& member : *members) {
    archive->entries.push_back(DirectoryEntry{member.name, member.name});
    names.push_back(member.name);
  }
  if (namesPacketAmbiguously(archive->memberName, names)) {
    return refused(Status::failure(error::kInternalError, Cause::ambiguousMember));
  }
  if (const Status shape = archiveShapeRefusal(*members); !shape.ok()) return refused(shape);
  if (const std::optional<std::string> match = matchEntry(archive->memberName, archive->entries)) {
    archive->memberName = *match;
    archive->memberIndex = static_cast<zip_uint64_t>(
        libZip().name_locate(archive->zip, match->c_str(), ZIP_FL_ENC_RAW));
  }
  if (!archive->memberIndex) {
    archives_.push_back(std::move(archive));
    return archives_.back().get();
  }

  // The packet is inflated only after its size is known to fit: a small archive may claim, or
  // hold, gigabytes.
  const std::uint64_t declared =
      claimedSize(archive->zip, *archive->memberIndex).value_or(kMaxPacketMember);
  if (declared > kMaxPacketMember) {
    return refused(Status::failure(error::kInternalError, Cause::memberTooLarge));
  }
  struct statvfs room {};
  if (statvfs(folder.c_str(), &room) == 0 &&
      static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < declared) {
    return refused(Status::failure(error::kDiskFull, Cause::noRoomForMember));
  }
  archive->memberLength = declared;
  if (opening == PacketOpening::forInspection) {
    archives_.push_back(std::move(archive));
    return archives_.back().get();
  }
  zip_file_t* file = libZip().fopen_index(archive->zip, *archive->memberIndex, 0);
  if (file == nullptr) return refused(Status::failure(error::kInternalError));
  std::array<char, kPortion> buffer;
  std::uint64_t offset = 0;
  Status copied = Status::success();
  for (;;) {
    const zip_int64_t got = libZip().fread(file, buffer.data(), buffer.size());
    // A member that gives more than it claims is damaged, as one whose data does not inflate.
    if (got < 0 || static_cast<std::uint64_t>(got) > declared - offset) {
      copied = Status::failure(error::kInternalError);
      break;
    }
    if (got == 0) break;
    const Result<int> fd = archive->copy.descriptor();
    copied = fd.ok() ? writeAllAt(fd.value(), offset,
                                  std::string_view(buffer.data(), static_cast<std::size_t>(got)))
                     : fd.status();
    if (!copied.ok()) break;
    offset += static_cast<std::uint64_t>(got);
  }
  libZip().fclose(file);
  if (!copied.ok()) {
    if (copied.errorNumber == error::kInternalError) return refused(copied);
    return copied;
  }
  archive->memberLength = offset;
  archives_.push_back(std::move(archive));
  return archives_.back().get();
}

void ArchivePacketStore::takeFolder(const std::string& folder) {
  if (!foldersTaken_.insert(folder).second) return;
  const Leftovers leftovers = removeLeftovers(folder);
  std::optional<CutRun> cut;
  if (hasJournal(folder)) {
    cut = readJournal(folder);  // nothing when emptied, or cut before it named an archive
    // Removed at the commit once its notice is told: a run killed or broken off before leaves it
    // for the next. One that tells nothing just goes.
    (cut ? journalsTaken_ : journalsDone_).push_back(folder);
  }
  // A new archive left half written beside one the journal names is told by the journal.
  for (const auto& [archive, count] : leftovers.archives) {
    if (cut &&
        (std::find(cut->holding.begin(), cut->holding.end(), archive) != cut->holding.end() ||
         std::find(cut->lacking.begin(), cut->lacking.end(), archive) != cut->lacking.end() ||
         std::find(cut->unknown.begin(), cut->unknown.end(), archive) != cut->unknown.end())) {
      continue;
    }
    notices_.push_back({archive, Notice::Kind::leftoversRemoved, count});
  }
  if (!cut) return;
  Notice notice{std::string(), Notice::Kind::cutRunFound};
  notice.holding = std::move(cut->holding);
  notice.lacking = std::move(cut->lacking);
  notice.unknown = std::move(cut->unknown);
  notices_.push_back(std::move(notice));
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

Result<ArchivePacketStore::Archive*> ArchivePacketStore::archiveToChange(std::string_view id) {
  Archive* archive = openedArchive(id);
  if (archive == nullptr || archive->opening != PacketOpening::forAppend) {
    return Status::failure(error::kPathFileAccess);
  }
  if (!archive->refusal.ok()) return archive->refusal;
  return archive;
}

Status ArchivePacketStore::setCompanion(std::string_view id, std::string_view name,
                                        std::string bytes) {
  const Result<Archive*> archive = archiveToChange(id);
  if (!archive.ok()) return archive.status();
  const Result<Archive::Companion*> set = archive.value()->companionEntry(name, true);
  if (!set.ok()) return set.status();
  set.value()->bytes = std::move(bytes);
  set.value()->removed = false;
  return Status::success();
}

Status ArchivePacketStore::removeCompanion(std::string_view id, std::string_view name) {
  const Result<Archive*> archive = archiveToChange(id);
  if (!archive.ok()) return archive.status();
  const Result<Archive::Companion*> set = archive.value()->companionEntry(name, false);
  if (!set.ok()) return set.status();
  if (set.value() == nullptr) return Status::success();  // nothing there to take out
  set.value()->bytes.clear();
  set.value()->removed = true;
  return Status::success();
}

std::optional<PacketStore::Failure> ArchivePacketStore::commitArchive(Archive& archive,
                                                                      bool posted) {
  // A copy that ends in part of a message would reach the board torn: the archive stays as it
  // was, and the run's messages to it with the archive's other changes are not in it.
  if (!archive.torn.ok()) return Failure{archive.name, archive.torn};
  if (const Status closed = archive.copy.closeFailure(); !closed.ok()) {
    return Failure{archive.name, closed};
  }
  const bool dropped = archive.dropped();
  if (!archive.writesSomething(posted)) return std::nullopt;

  // Under the lock no run of ours changes the archive; another program may have.
  ArchiveFile& file = *archive.file;
  const Result<ArchiveFile::Seen> seen = file.look();
  if (!seen.ok()) return Failure{archive.name, seen.status()};
  const auto changedByAnother = [&] {
    return Failure{archive.name, Status::failure(error::kPathFileAccess),
                   Failure::Left::changedByAnother};
  };
  bool anew = false;
  if (!file.hadFile()) {
    if (seen.value() != ArchiveFile::Seen::none) return changedByAnother();
  } else if (seen.value() == ArchiveFile::Seen::another) {
    return changedByAnother();
  } else if (seen.value() == ArchiveFile::Seen::none) {
    // Removed, by an upload say. A new archive from the old one would bring back what was taken
    // away: only when all of the copy is the run's own can it hold the run's messages alone.
    if (!posted || archive.memberLength != 0) {
      return Failure{archive.name, Status::failure(error::kFileNotFound), Failure::Left::gone};
    }
    anew = true;
  }

  Status written = Status::success();
  if (anew) {
    // Nothing of the old archive goes in but what the run puts there.
    const zip_int64_t count = libZip().get_num_entries(archive.zip, 0);
    for (zip_int64_t i = 0; written.ok() && i < count; ++i) {
      const auto index = static_cast<zip_uint64_t>(i);
      const bool kept =
          archive.memberIndex == index ||
          std::any_of(archive.companions.begin(), archive.companions.end(),
                      [&](const Archive::Companion& set) { return set.index == index; });
      if (!kept && libZip().delete_index(archive.zip, index) != 0) {
        written = failureOf(libZip().get_error(archive.zip), FileOperation::write);
      }
    }
    file.expectNone();
  }
  // Both go into the one new archive: the packet and its companions change together or not.
  // libzip removes an archive left with no file at all instead of writing it.
  if (written.ok() && posted) written = archive.putMember();
  if (written.ok() && dropped && libZip().delete_index(archive.zip, *archive.memberIndex) != 0) {
    written = failureOf(libZip().get_error(archive.zip), FileOperation::write);
  }
  if (written.ok()) written = archive.putCompanions();
  if (!written.ok()) return Failure{archive.name, written};
  // libzip writes the new archive through the file, which puts it in place only when all of it
  // is written and on the disk.
  if (libZip().close(archive.zip) != 0) {
    if (const std::optional<ArchiveFile::Unwritten>& why = file.unwritten()) {
      return Failure{archive.name, why->status, why->left};
    }
    return Failure{archive.name, failureOf(libZip().get_error(archive.zip), FileOperation::write)};
  }
  archive.zip = nullptr;
  if (anew) notices_.push_back({archive.name, Notice::Kind::writtenAnew});
  return std::nullopt;
}

std::vector<PacketStore::Failure> ArchivePacketStore::commit() {
  // Looked at by a dry run, or refused when opened (and said so then): nothing to write.
  const auto toWrite = [](Archive& archive) {
    return archive.opening == PacketOpening::forAppend && archive.refusal.ok() &&
           !archive.leftAsItWas;
  };
  for (const std::string& folder : std::exchange(journalsDone_, {})) removeJournal(folder);
  // Whether each copy goes in, asked once: its length may need the copy opened again.
  struct Change {
    Archive* archive;
    bool posted;
  };
  std::vector<Change> changes;
  for (const std::unique_ptr<Archive>& archive : archives_) {
    if (toWrite(*archive)) changes.push_back({archive.get(), archive->posted()});
  }
  const auto writes = [](const Change& change) {
    return change.archive->writesSomething(change.posted);
  };
  // Where more than one archive changes, each folder's journal lists them before the first is
  // written, and each as it is once written.
  std::map<std::string, CommitJournal> journals;
  if (std::count_if(changes.begin(), changes.end(), writes) > 1) {
    std::map<std::string, std::vector<CommitJournal::Pending>> pending;
    for (const Change& change : changes) {
      if (!writes(change)) continue;
      const Archive* archive = change.archive;
      const ArchiveFile& file = *archive->file;
      const std::optional<struct stat>& read = file.readStatus();
      pending[archive->folder].push_back(
          {baseNameOf(file.target()),
           read ? std::optional<FileIdentity>(FileIdentity::of(*read)) : std::nullopt});
    }
    for (const auto& [folder, archives] : pending) {
      if (std::optional<CommitJournal> journal =
              CommitJournal::begin(folder, directoryLock(folder), archives)) {
        journals.emplace(folder, std::move(*journal));
      }
    }
  }
  std::vector<Failure> failures;
  for (const Change& change : changes) {
    Archive* archive = change.archive;
    // The journal learns of the new archive before it takes the old one's place, so that a run
    // killed just after the rename still tells it.
    if (const auto journal = journals.find(archive->folder); journal != journals.end()) {
      archive->file->onRename(
          [&journal = journal->second, name = baseNameOf(archive->file->target())](
              const struct stat& written) { journal.written(name, FileIdentity::of(written)); });
    }
    // A failed one is discarded with the rest.
    if (std::optional<Failure> failure = commitArchive(*archive, change.posted)) {
      failures.push_back(std::move(*failure));
    }
  }
  for (auto& [folder, journal] : journals) journal.end();
  archives_.clear();
  directoryLocks_.clear();  // closing the folders releases their locks
  folderByIdentity_.clear();
  folderNames_.clear();
  return failures;
}

std::vector<PacketStore::Notice> ArchivePacketStore::takeNotices() {
  return std::exchange(notices_, {});
}

void ArchivePacketStore::noticesTold() {
  journalsDone_.insert(journalsDone_.end(), journalsTaken_.begin(), journalsTaken_.end());
  journalsTaken_.clear();
}

}  // namespace quorvel
