#include "archive/zip_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "archive/libzip.h"
#include "archive/zip_bounds.h"
#include "archive/zip_members.h"
#include "host/file_descriptor.h"
#include "host/posix_io.h"
#include "platform/positioned_source.h"
#include "text/error_numbers.h"

namespace quorvel {

// The archive as libzip reads it: a source of ours over positioned reads, of the file itself or
// of its copy. A failed read is kept, so that it is told rather than a damaged archive.
struct ZipReader::Handle {
  ArchiveReadAt readAt;
  std::uint64_t size = 0;
  FileDescriptor copy;  // the archive's bytes, when they could not be read in place
  zip_uint64_t position = 0;
  zip_error_t error{};
  Status readFailure = Status::success();
  zip_t* archive = nullptr;

  Handle() { libZip().error_init(&error); }
  ~Handle() {
    if (archive != nullptr) libZip().discard(archive);
    libZip().error_fini(&error);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  static zip_int64_t call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<Handle*>(self)->handle(data, length, command);
  }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE |
               ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
      case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;  // an empty file is no archive
      case ZIP_SOURCE_ERROR:
        return libZip().error_to_data(&error, data, length);
      case ZIP_SOURCE_STAT: {
        if (data == nullptr || length < sizeof(zip_stat_t)) return failed(ZIP_ER_INVAL, 0);
        auto* status = static_cast<zip_stat_t*>(data);
        status->valid |= ZIP_STAT_SIZE;
        status->size = size;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_OPEN:
        position = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return read(static_cast<char*>(data), length);
      case ZIP_SOURCE_SEEK:
        return seek(data, length);
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(position);
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
        return 0;
      default:
        return failed(ZIP_ER_OPNOTSUPP, 0);
    }
  }

  zip_int64_t failed(int zipError, int systemError) {
    libZip().error_set(&error, zipError, systemError);
    return -1;
  }

  zip_int64_t read(char* into, zip_uint64_t length) {
    readFailure = Status::success();
    zip_uint64_t got = 0;
    while (got < length) {
      const Result<std::size_t> portion = readAt(
          position + got, std::span<char>(into + got, static_cast<std::size_t>(length - got)));
      if (!portion.ok()) {
        readFailure = portion.status();
        return failed(ZIP_ER_READ, EIO);
      }
      if (portion.value() == 0) break;
      got += portion.value();
    }
    position += got;
    return static_cast<zip_int64_t>(got);
  }

  // Within 0 and the size, as libzip's own sources seek.
  zip_int64_t seek(const void* data, zip_uint64_t length) {
    zip_source_args_seek_t args{};
    if (data == nullptr || length < sizeof(args)) return failed(ZIP_ER_INVAL, 0);
    std::memcpy(&args, data, sizeof(args));
    zip_uint64_t base = 0;
    if (args.whence == SEEK_CUR) {
      base = position;
    } else if (args.whence == SEEK_END) {
      base = size;
    } else if (args.whence != SEEK_SET) {
      return failed(ZIP_ER_INVAL, 0);
    }
    const zip_uint64_t distance = args.offset < 0 ? 0 - static_cast<zip_uint64_t>(args.offset)
                                                  : static_cast<zip_uint64_t>(args.offset);
    if (args.offset < 0 ? distance > base : (base > size || distance > size - base)) {
      return failed(ZIP_ER_INVAL, 0);
    }
    position = args.offset < 0 ? base - distance : base + distance;
    return 0;
  }

  // What a failure of libzip's was: the read of ours that failed, else a damaged archive.
  Status failure() const {
    return readFailure.ok() ? Status::failure(error::kInternalError) : readFailure;
  }
};

namespace {

// A member gives no more than its directory entry claims: more is damage, as a bomb whose sizes
// lie would otherwise inflate for ever.
class MemberSource final : public ByteSource {
 public:
  MemberSource(zip_file_t* file, const Status& readFailure, std::uint64_t claimed)
      : file_(file), readFailure_(readFailure), left_(claimed) {}
  ~MemberSource() override { libZip().fclose(file_); }
  MemberSource(const MemberSource&) = delete;
  MemberSource& operator=(const MemberSource&) = delete;

  Result<std::size_t> read(std::span<char> buffer) override {
    const zip_int64_t count = libZip().fread(file_, buffer.data(), buffer.size());
    if (count < 0) {
      return readFailure_.ok() ? Status::failure(error::kInternalError) : readFailure_;
    }
    if (static_cast<std::uint64_t>(count) > left_) return Status::failure(error::kInternalError);
    left_ -= static_cast<std::uint64_t>(count);
    return static_cast<std::size_t>(count);
  }

 private:
  zip_file_t* file_;
  const Status& readFailure_;
  std::uint64_t left_;
};

// A file of the folder that nobody else sees and the system removes however the run ends:
// unnamed where the file system allows it, else unlinked as soon as it is made.
Result<FileDescriptor> unnamedFileIn(const std::string& folder) {
#ifdef O_TMPFILE
  FileDescriptor unnamed(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (unnamed.valid()) return unnamed;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return failureFromErrno(errno, FileOperation::write);
  }
#endif
  std::string name = folder + "/.quorvel-XXXXXX";
  FileDescriptor named(mkostemp(name.data(), O_CLOEXEC));
  if (!named.valid()) return failureFromErrno(errno, FileOperation::write);
  unlink(name.c_str());
  return named;
}

// The source's bytes after firstBytes, copied behind them into a file of spool.folder: its size.
Result<std::uint64_t> copyInto(int fd, std::string_view firstBytes, ByteSource& source,
                               const ZipSpool& spool) {
  const Status tooLarge = Status::failure(error::kDiskFull, Cause::fileTooLarge);
  if (firstBytes.size() > spool.limit) return tooLarge;
  if (const Status written = writeAllAt(fd, 0, firstBytes); !written.ok()) return written;
  std::uint64_t size = firstBytes.size();
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const Result<std::size_t> got = source.read(std::span<char>(buffer));
    if (!got.ok()) return got.status();
    if (got.value() == 0) return size;
    if (got.value() > spool.limit - size) return tooLarge;
    const Status written = writeAllAt(fd, size, std::string_view(buffer.data(), got.value()));
    if (!written.ok()) return written;
    size += got.value();
  }
}

}  // namespace

bool looksLikeZip(std::string_view firstBytes) {
  return firstBytes.starts_with(std::string_view("PK\x03\x04", 4)) ||
         firstBytes.starts_with(std::string_view("PK\x05\x06", 4));
}

ZipReader::ZipReader(std::unique_ptr<Handle> handle, std::vector<MemberFacts> members)
    : handle_(std::move(handle)), members_(std::move(members)) {
  names_.reserve(members_.size());
  for (const MemberFacts& member : members_) names_.push_back(member.name);
}

ZipReader::~ZipReader() = default;

Result<std::unique_ptr<ZipReader>> ZipReader::open(std::string_view firstBytes, ByteSource& source,
                                                   const ZipSpool& spool) {
  if (loadLibZip() == nullptr) {
    return Status::failure(error::kInternalError, Cause::zipLibraryMissing);
  }
  auto handle = std::make_unique<Handle>();
  auto* file = dynamic_cast<PositionedSource*>(&source);
  std::optional<std::uint64_t> fileSize;
  if (file != nullptr) {
    const Result<std::uint64_t> size = file->size();
    if (size.ok()) {
      fileSize = size.value();
    } else if (size.status().cause != Cause::notRegularFile) {
      return size.status();
    }
  }
  if (fileSize) {
    handle->size = *fileSize;
    handle->readAt = [file](std::uint64_t offset, std::span<char> into) {
      return file->readAt(offset, into);
    };
  } else {
    Result<FileDescriptor> copy = unnamedFileIn(spool.folder);
    if (!copy.ok()) return copy.status();
    handle->copy = std::move(copy).value();
    const Result<std::uint64_t> copied = copyInto(handle->copy.get(), firstBytes, source, spool);
    if (!copied.ok()) return copied.status();
    handle->size = copied.value();
    handle->readAt = [fd = handle->copy.get()](std::uint64_t offset, std::span<char> into) {
      return readSomeAt(fd, offset, into);
    };
  }
  if (const Status bounded = checkDirectoryBounds(handle->size, handle->readAt); !bounded.ok()) {
    return bounded;
  }

  zip_error_t zipError;
  libZip().error_init(&zipError);
  zip_source_t* zipSource = libZip().source_function_create(&Handle::call, handle.get(), &zipError);
  if (zipSource == nullptr) {
    libZip().error_fini(&zipError);
    return Status::failure(error::kOutOfMemory);
  }
  // The archive owns the source once it opens.
  handle->archive = libZip().open_from_source(zipSource, ZIP_RDONLY | ZIP_CHECKCONS, &zipError);
  libZip().error_fini(&zipError);
  if (handle->archive == nullptr) {
    libZip().source_free(zipSource);
    return handle->failure();
  }
  std::optional<std::vector<MemberFacts>> members = membersOf(handle->archive);
  if (!members) return Status::failure(error::kInternalError);
  return std::unique_ptr<ZipReader>(new ZipReader(std::move(handle), std::move(*members)));
}

Result<std::unique_ptr<ByteSource>> ZipReader::openMember(std::size_t index) {
  const std::uint64_t claimed = claimedSize(handle_->archive, index).value_or(kMaxPacketMember);
  if (claimed > kMaxPacketMember)
    return Status::failure(error::kInternalError, Cause::memberTooLarge);
  zip_file_t* file = libZip().fopen_index(handle_->archive, index, 0);
  if (file == nullptr) return handle_->failure();
  return std::unique_ptr<ByteSource>(
      std::make_unique<MemberSource>(file, handle_->readFailure, claimed));
}

}  // namespace quorvel
