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
    zip_file_t* file = libZip().fopen_index(zip_, *index, 0);
    if (file == nullptr) return damaged();  // an unknown method, a password
    Result<std::string> bytes = readBounded([file](std::span<char> buffer) -> Result<std::size_t> {
      const zip_int64_t got = libZip().fread(file, buffer.data(), buffer.size());
      if (got < 0) return damaged();  // its data, or its CRC at the end
      return static_cast<std::size_t>(got);
    });
    libZip().fclose(file);
    if (!bytes.ok()) return bytes.status();
    return std::optional<std::string>(std::move(bytes).value());
  }

 private:
  explicit ZipArchive(zip_t* zip) : zip_(zip) {}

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

  zip_t* zip_;
};

// A file of a folder named as a packet: nothing when the folder holds none by that name.
Result<std::optional<std::string>> folderFile(PosixFileSystem& disk, std::string_view folder,
                                              std::string_view file) {
  std::string name(folder);
  name += '/';
  name += file;
  const Result<PosixFileSystem::HostPath> found = disk.hostPath(name);
  if (!found.ok()) return found.status();
  if (!found.value().exists) return std::optional<std::string>();
  const Result<struct stat> status = statFollowingLinks(found.value().path);
  if (!status.ok()) return status.status();
  if (!S_ISREG(status.value().st_mode)) return Status::failure(error::kPathFileAccess);
  if (static_cast<std::uint64_t>(status.value().st_size) > kMaxBoardPacketFileSize) {
    return tooLarge();
  }
  const Result<FileDescriptor> fd = openRegularFile(found.value().path);
  if (!fd.ok()) return fd.status();
  std::uint64_t offset = 0;
  Result<std::string> bytes = readBounded([&](std::span<char> buffer) -> Result<std::size_t> {
    const Result<std::size_t> got = readSomeAt(fd.value().get(), offset, buffer);
    if (got.ok()) offset += got.value();
    return got;
  });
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
  // Looked at before it is opened: opening a device may do something, and libzip would read
  // one for ever.
  const Result<struct stat> status = statFollowingLinks(host);
  if (!status.ok()) return failed(std::move(name), status.status());
  if (foldersRead && S_ISDIR(status.value().st_mode)) return readFolder(std::move(name), path);
  if (!S_ISREG(status.value().st_mode)) {
    return failed(std::move(name), Status::failure(error::kPathFileAccess));
  }
  if (loadLibZip() == nullptr) {
    return failed(std::move(name),
                  Status::failure(error::kInternalError, Cause::zipLibraryMissing));
  }
  Result<FileDescriptor> fd = openRegularFile(host);
  if (!fd.ok()) return failed(std::move(name), fd.status());
  Result<std::unique_ptr<ZipArchive>> archive = ZipArchive::open(std::move(fd).value());
  if (!archive.ok()) return failed(std::move(name), archive.status());
  ZipArchive& zip = *archive.value();
  Result<BoardPacketFiles> packet =
      packetOf(name, [&](std::string_view file) { return zip.member(file); });
  if (!packet.ok()) return failed(std::move(name), packet.status());
  return packet;
}

Result<BoardPacketFiles> BoardPacketFinder::readFolder(std::string name, std::string_view path) {
  Result<BoardPacketFiles> packet =
      packetOf(name, [&](std::string_view file) { return folderFile(disk_, path, file); });
  if (!packet.ok()) return failed(std::move(name), packet.status());
  return packet;
}

}  // namespace quorvel
