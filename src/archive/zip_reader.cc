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
#include "archive/zip_read_source.h"
#include "host/file_descriptor.h"
#include "host/posix_io.h"
#include "platform/positioned_source.h"
#include "text/error_numbers.h"

namespace quorvel {

// The archive as libzip reads it: a source of ours over positioned reads, of the file itself or
// of its copy. A failed read is kept, so that it is told rather than a damaged archive.
struct ZipReader::Handle {
  FileDescriptor copy;  // the archive's bytes, when they could not be read in place
  std::optional<ZipReadSource> source;
  zip_t* archive = nullptr;

  Handle() = default;
  ~Handle() {
    if (archive != nullptr) libZip().discard(archive);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // What a failure of libzip's was: the read of ours that failed, else a damaged archive.
  Status failure() const {
    const Status read = source ? source->readFailure() : Status::success();
    return read.ok() ? Status::failure(error::kInternalError) : read;
  }
};

namespace {

// A member gives no more than its directory entry claims: more is damage, as a bomb whose sizes
// lie would otherwise inflate for ever.
class MemberSource final : public ByteSource {
 public:
  MemberSource(zip_file_t* file, const ZipReadSource& archive, std::uint64_t claimed)
      : file_(file), archive_(archive), left_(claimed) {}
  ~MemberSource() override { libZip().fclose(file_); }
  MemberSource(const MemberSource&) = delete;
  MemberSource& operator=(const MemberSource&) = delete;

  Result<std::size_t> read(std::span<char> buffer) override {
    const zip_int64_t count = libZip().fread(file_, buffer.data(), buffer.size());
    if (count < 0) {
      const Status read = archive_.readFailure();
      return read.ok() ? Status::failure(error::kInternalError) : read;
    }
    if (static_cast<std::uint64_t>(count) > left_) return Status::failure(error::kInternalError);
    left_ -= static_cast<std::uint64_t>(count);
    return static_cast<std::size_t>(count);
  }

 private:
  zip_file_t* file_;
  const ZipReadSource& archive_;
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
  std::uint64_t size = 0;
  ArchiveReadAt readAt;
  if (fileSize) {
    size = *fileSize;
    readAt = [file](std::uint64_t offset, std::span<char> into) {
      return file->readAt(offset, into);
    };
  } else {
    Result<FileDescriptor> copy = unnamedFileIn(spool.folder);
    if (!copy.ok()) return copy.status();
    handle->copy = std::move(copy).value();
    const Result<std::uint64_t> copied = copyInto(handle->copy.get(), firstBytes, source, spool);
    if (!copied.ok()) return copied.status();
    size = copied.value();
    readAt = [fd = handle->copy.get()](std::uint64_t offset, std::span<char> into) {
      return readSomeAt(fd, offset, into);
    };
  }
  if (const Status bounded = checkDirectoryBounds(size, readAt); !bounded.ok()) return bounded;

  handle->source.emplace([size]() -> Result<std::uint64_t> { return size; }, std::move(readAt));
  zip_error_t zipError;
  libZip().error_init(&zipError);
  zip_source_t* zipSource = handle->source->source(&zipError);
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
      std::make_unique<MemberSource>(file, *handle_->source, claimed));
}

}  // namespace quorvel
