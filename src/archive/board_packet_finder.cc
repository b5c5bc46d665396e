#include "archive/board_packet_finder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "archive/libzip.h"
#include "archive/zip_bounds.h"
#include "board/board_file_text.h"
#include "codec/cp437_codec.h"
#include "host/file_descriptor.h"
#include "host/posix_io.h"
#include "platform/name_matching.h"
#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

static_assert(kMaxBoardPacketFileSize == kMaxBoardFileSize,
              "what is read of a packet is what its readers take");

constexpr std::size_t kPortion = 64 * 1024;

Status tooLarge() { return Status::failure(error::kInternalError); }
Status damaged() { return Status::failure(error::kInternalError); }

// What the name is, links followed. A dangling link is no packet, as it is no reply packet.
std::chrono::nanoseconds modifiedOf(const struct stat& status) {
  return std::chrono::seconds(status.st_mtim.tv_sec) +
         std::chrono::nanoseconds(status.st_mtim.tv_nsec);
}

// Opened without waiting: a FIFO put in the file's place since it was looked at opens at once
// (and is refused), where a plain opening would wait for a writer.
Result<FileDescriptor> openRegularFile(const std::string& host) {
  FileDescriptor fd(::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return failureFromErrno(errno, FileOperation::open);
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) return failureFromErrno(errno, FileOperation::read);
  if (!S_ISREG(status.st_mode)) return Status::failure(error::kPathFileAccess);
  return fd;
}

// All the bytes read gives, refused as soon as they are more than a packet's file may hold:
// the size a file or member claims is no bound on what it gives.
template <typename Read>
Result<std::string> readBounded(Read read) {
  std::string bytes;
  std::array<char, kPortion> buffer;
  for (;;) {
    const Result<std::size_t> got = read(std::span<char>(buffer));
    if (!got.ok()) return got.status();
    if (got.value() == 0) return bytes;
    if (got.value() > kMaxBoardPacketFileSize - bytes.size()) return tooLarge();
    bytes.append(buffer.data(), got.value());
  }
}

// The failure libzip reports on opening; errors of the system carry their errno.
Status openFailure(zip_error_t* zipError) {
  if (libZip().error_system_type(zipError) == ZIP_ET_SYS &&
      libZip().error_code_system(zipError) != 0) {
    return failureFromErrno(libZip().error_code_system(zipError), FileOperation::read);
  }
  if (libZip().error_code_zip(zipError) == ZIP_ER_MEMORY) {
    return Status::failure(error::kOutOfMemory);
  }
  return damaged();  // no ZIP archive, or a damaged one
}

class ZipArchive {
 public:
  // Takes over fd, a regular file opened for reading.
  static Result<std::unique_ptr<ZipArchive>> open(FileDescriptor fd) {
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) return failureFromErrno(errno, FileOperation::read);
    const int descriptor = fd.get();
    const Status bounded =
        checkDirectoryBounds(static_cast<std::uint64_t>(status.st_size),
                             [descriptor](std::uint64_t offset, std::span<char> into) {
                               return readSomeAt(descriptor, offset, into);
                             });
    if (!bounded.ok()) return bounded;
    std::FILE* file = fdopen(fd.get(), "rb");
    if (file == nullptr) return failureFromErrno(errno, FileOperation::open);
    fd.release();  // the stream closes it now
    zip_error_t zipError;
    libZip().error_init(&zipError);
    // The source owns the stream once it is made; the archive owns the source once it opens.
    zip_source_t* source = libZip().source_filep_create(file, 0, -1, &zipError);
    if (source == nullptr) {
      libZip().error_fini(&zipError);
      std::fclose(file);
      return Status::failure(error::kOutOfMemory);
    }
    zip_t* zip = libZip().open_from_source(source, ZIP_RDONLY, &zipError);
    if (zip == nullptr) {
      const Status failure = openFailure(&zipError);
      libZip().error_fini(&zipError);
      libZip().source_free(source);
      return failure;
    }
    libZip().error_fini(&zipError);
    return std::unique_ptr<ZipArchive>(new ZipArchive(zip));
  }
  ~ZipArchive() { libZip().discard(zip_); }
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // The member's bytes; nothing when the archive holds no member of that name (in any case).
  Result<std::optional<std::string>> member(std::string_view name) {
    const std::optional<zip_uint64_t> index = indexOf(name);
    if (!index) return std::optional<std::string>();
    zip_stat_t status;
    if (libZip().stat_index(zip_, *index, 0, &status) != 0) return damaged();
    if ((status.valid & ZIP_STAT_SIZE) != 0 && status.size > kMaxBoardPacketFileSize) {
      return tooLarge();
    }
    const Result<zip_file_t*> file = open(*index);
    if (!file.ok()) return file.status();
    Result<std::string> bytes =
        readBounded([&file](std::span<char> buffer) { return readMember(file.value(), buffer); });
    libZip().fclose(file.value());
    if (!bytes.ok()) return bytes.status();
    return std::optional<std::string>(std::move(bytes).value());
  }

  // The member's data, for the caller to read and close.
  Result<zip_file_t*> open(zip_uint64_t index) {
    zip_file_t* file = libZip().fopen_index(zip_, index, 0);
    if (file == nullptr) return damaged();  // an unknown method, a password
    return file;
  }

  static Result<std::size_t> readMember(zip_file_t* file, std::span<char> buffer) {
    const zip_int64_t got = libZip().fread(file, buffer.data(), buffer.size());
    if (got < 0) return damaged();  // its data, or its CRC at the end
    return static_cast<std::size_t>(got);
  }

  // By the rule names on disk are found by; only the names that can match are kept, however
  // many members the archive holds.
  std::optional<zip_uint64_t> indexOf(std::string_view name) const {
    const std::string wanted = upperCase(name);
    std::vector<DirectoryEntry> candidates;
    std::vector<zip_uint64_t> indices;
    const zip_int64_t count = libZip().get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const auto index = static_cast<zip_uint64_t>(i);
      const char* stored = libZip().get_name(zip_, index, ZIP_FL_ENC_RAW);
      if (stored == nullptr || std::strlen(stored) != name.size() || upperCase(stored) != wanted) {
        continue;
      }
      candidates.push_back(DirectoryEntry{stored, stored});
      indices.push_back(index);
    }
    const std::optional<std::string> match = matchEntry(name, candidates);
    if (!match) return std::nullopt;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (candidates[i].hostName == *match) return indices[i];
    }
    return std::nullopt;
  }

 private:
  explicit ZipArchive(zip_t* zip) : zip_(zip) {}

  zip_t* zip_;
};

// A member read in portions, its archive kept open while it is read.
class MemberSource final : public ByteSource {
 public:
  MemberSource(std::unique_ptr<ZipArchive> archive, zip_file_t* file)
      : archive_(std::move(archive)), file_(file) {}
  ~MemberSource() override { libZip().fclose(file_); }
  MemberSource(const MemberSource&) = delete;
  MemberSource& operator=(const MemberSource&) = delete;

  Result<std::size_t> read(std::span<char> buffer) override {
    return ZipArchive::readMember(file_, buffer);
  }

 private:
  std::unique_ptr<ZipArchive> archive_;
  zip_file_t* file_;
};

// The archive at the host path, which status describes (links followed). Looked at before it is
// opened: opening a device may do something, and libzip would read one for ever.
Result<std::unique_ptr<ZipArchive>> openArchive(const std::string& host,
                                                const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return Status::failure(error::kPathFileAccess);
  if (loadLibZip() == nullptr) {
    return Status::failure(error::kInternalError, Cause::zipLibraryMissing);
  }
  Result<FileDescriptor> fd = openRegularFile(host);
  if (!fd.ok()) return fd.status();
  return ZipArchive::open(std::move(fd).value());
}

// A file of a folder read from its start in portions.
class FolderFileSource final : public ByteSource {
 public:
  explicit FolderFileSource(FileDescriptor fd) : fd_(std::move(fd)) {}

  Result<std::size_t> read(std::span<char> buffer) override {
    const Result<std::size_t> got = readSomeAt(fd_.get(), offset_, buffer);
    if (got.ok()) offset_ += got.value();
    return got;
  }

 private:
  FileDescriptor fd_;
  std::uint64_t offset_ = 0;
};

// A file of a folder named as a packet, opened, with the size it had when looked at; nothing
// when the folder holds none by that name.
struct OpenedFile {
  FileDescriptor fd;
  std::uint64_t size;
};
Result<std::optional<OpenedFile>> openFolderFile(PosixFileSystem& disk, std::string_view folder,
                                                 std::string_view file) {
  std::string name(folder);
  name += '/';
  name += file;
  const Result<PosixFileSystem::HostPath> found = disk.hostPath(name);
  if (!found.ok()) return found.status();
  if (!found.value().exists) return std::optional<OpenedFile>();
  const Result<struct stat> status = statFollowingLinks(found.value().path);
  if (!status.ok()) return status.status();
  if (!S_ISREG(status.value().st_mode)) return Status::failure(error::kPathFileAccess);
  Result<FileDescriptor> fd = openRegularFile(found.value().path);
  if (!fd.ok()) return fd.status();
  return std::optional<OpenedFile>(
      OpenedFile{std::move(fd).value(), static_cast<std::uint64_t>(status.value().st_size)});
}

// A file of a folder named as a packet, read whole: nothing when the folder holds none by that
// name.
Result<std::optional<std::string>> folderFile(PosixFileSystem& disk, std::string_view folder,
                                              std::string_view file) {
  Result<std::optional<OpenedFile>> opened = openFolderFile(disk, folder, file);
  if (!opened.ok()) return opened.status();
  if (!opened.value()) return std::optional<std::string>();
  if (opened.value()->size > kMaxBoardPacketFileSize) return tooLarge();
  FolderFileSource source(std::move(opened.value()->fd));
  Result<std::string> bytes =
      readBounded([&source](std::span<char> buffer) { return source.read(buffer); });
  if (!bytes.ok()) return bytes.status();
  return std::optional<std::string>(std::move(bytes).value());
}

// The packet's files as fileOf gives them, CONTROL.DAT first: without it the others say nothing
// and are not read.
template <typename FileOf>
Result<BoardPacketFiles> packetOf(const std::string& name, FileOf fileOf) {
  Result<std::optional<std::string>> controlDat = fileOf(kControlDatName);
  if (!controlDat.ok()) return controlDat.status();
  if (!controlDat.value()) return Status::failure(error::kFileNotFound);
  Result<std::optional<std::string>> doorId = fileOf(kDoorIdName);
  if (!doorId.ok()) return doorId.status();
  Result<std::optional<std::string>> toreaderExt = fileOf(kToreaderExtName);
  if (!toreaderExt.ok()) return toreaderExt.status();
  return boardPacketOf(name, std::move(controlDat).value(), std::move(doorId).value(),
                       std::move(toreaderExt).value());
}

}  // namespace

Status BoardPacketFinder::failed(std::string name, Status failure) {
  failedName_ = std::move(name);
  return failure;
}

Result<std::optional<BoardPacketFiles>> BoardPacketFinder::find(std::string_view packetId) {
  const Result<std::vector<std::string>> names = boardPacketNames(packetId);
  if (!names.ok()) {
    return failed(std::string(trimmedPacketId(packetId)) + std::string(kBoardPacketExtension),
                  names.status());
  }
  std::vector<BoardPacketCandidate> candidates;
  std::vector<std::string> hostPaths;
  for (const std::string& name : names.value()) {
    const Result<PosixFileSystem::HostPath> found = disk_.hostPath(name);
    if (!found.ok()) return failed(name, found.status());
    if (!found.value().exists) continue;
    const std::string& host = found.value().path;
    const Result<struct stat> status = statFollowingLinks(host);
    if (!status.ok()) return failed(Cp437Codec::fromHost(host), status.status());
    candidates.push_back({Cp437Codec::fromHost(host), modifiedOf(status.value())});
    hostPaths.push_back(host);
  }
  const BoardPacketCandidate* newest = newestBoardPacket(candidates);
  if (newest == nullptr) return std::optional<BoardPacketFiles>();
  const std::string& host = hostPaths[static_cast<std::size_t>(newest - candidates.data())];
  Result<BoardPacketFiles> packet = read(newest->name, newest->name, host, false);
  if (!packet.ok()) return packet.status();
  return std::optional<BoardPacketFiles>(std::move(packet).value());
}

Result<BoardPacketFiles> BoardPacketFinder::open(std::string_view path) {
  std::string name(path);
  if (const Status valid = checkFileName(path); !valid.ok()) return failed(name, valid);
  const Result<PosixFileSystem::HostPath> found = disk_.hostPath(path);
  if (!found.ok()) return failed(name, found.status());
  if (!found.value().exists) return failed(name, Status::failure(error::kFileNotFound));
  return read(std::move(name), path, found.value().path, true);
}

Result<BoardPacketFiles> BoardPacketFinder::read(std::string name, std::string_view path,
                                                 const std::string& host, bool foldersRead) {
  const Result<struct stat> status = statFollowingLinks(host);
  if (!status.ok()) return failed(std::move(name), status.status());
  if (foldersRead && S_ISDIR(status.value().st_mode)) return readFolder(std::move(name), path);
  Result<std::unique_ptr<ZipArchive>> archive = openArchive(host, status.value());
  if (!archive.ok()) return failed(std::move(name), archive.status());
  ZipArchive& zip = *archive.value();
  Result<BoardPacketFiles> packet =
      packetOf(name, [&](std::string_view file) { return zip.member(file); });
  if (!packet.ok()) return failed(std::move(name), packet.status());
  packet.value().location = host;
  return packet;
}

Result<BoardPacketFiles> BoardPacketFinder::readFolder(std::string name, std::string_view path) {
  Result<BoardPacketFiles> packet =
      packetOf(name, [&](std::string_view file) { return folderFile(disk_, path, file); });
  if (!packet.ok()) return failed(std::move(name), packet.status());
  packet.value().location = path;
  packet.value().folder = true;
  return packet;
}

Result<std::unique_ptr<ByteSource>> BoardPacketFinder::openFile(const BoardPacketFiles& packet,
                                                                std::string_view fileName) {
  Result<std::unique_ptr<ByteSource>> file = packet.folder ? openInFolder(packet.location, fileName)
                                                           : openMember(packet.location, fileName);
  if (!file.ok()) return failed(packet.name, file.status());
  return file;
}

Result<std::unique_ptr<ByteSource>> BoardPacketFinder::openMember(const std::string& host,
                                                                  std::string_view fileName) {
  // Looked at again: the archive may have been replaced since it was read.
  const Result<struct stat> status = statFollowingLinks(host);
  if (!status.ok()) return status.status();
  Result<std::unique_ptr<ZipArchive>> archive = openArchive(host, status.value());
  if (!archive.ok()) return archive.status();
  const std::optional<zip_uint64_t> index = archive.value()->indexOf(fileName);
  if (!index) return std::unique_ptr<ByteSource>();
  const Result<zip_file_t*> file = archive.value()->open(*index);
  if (!file.ok()) return file.status();
  return std::unique_ptr<ByteSource>(
      std::make_unique<MemberSource>(std::move(archive).value(), file.value()));
}

Result<std::unique_ptr<ByteSource>> BoardPacketFinder::openInFolder(std::string_view folder,
                                                                    std::string_view fileName) {
  Result<std::optional<OpenedFile>> opened = openFolderFile(disk_, folder, fileName);
  if (!opened.ok()) return opened.status();
  if (!opened.value()) return std::unique_ptr<ByteSource>();
  return std::unique_ptr<ByteSource>(
      std::make_unique<FolderFileSource>(std::move(opened.value()->fd)));
}

}  // namespace quorvel
