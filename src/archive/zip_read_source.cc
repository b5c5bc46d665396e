/*
 * Answers libzip's source commands from two callables, one giving a file's size and one reading at
 * an offset. OPEN measures the size and rewinds; READ, SEEK and TELL then work on that remembered
 * size and position, so a READ before the first OPEN gives no bytes. A failure is stored as a
 * libzip error for the ERROR command, and one from a callable is also kept as a Status for the
 * owner.
 */
#include "archive/zip_read_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>

#include "archive/libzip.h"

namespace quorvel {

std::optional<zip_uint64_t> seekTarget(const void* data, zip_uint64_t length, zip_uint64_t position,
                                       zip_uint64_t size) {
  zip_source_args_seek_t args{};
  if (data == nullptr || length < sizeof(args)) return std::nullopt;
  std::memcpy(&args, data, sizeof(args));
  zip_uint64_t base = 0;
  switch (args.whence) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = position;
      break;
    case SEEK_END:
      base = size;
      break;
    default:
      return std::nullopt;
  }
  // Negated as unsigned, since negating the smallest signed offset would overflow.
  const zip_uint64_t distance = args.offset < 0 ? 0 - static_cast<zip_uint64_t>(args.offset)
                                                : static_cast<zip_uint64_t>(args.offset);
  // Compared before adding, so that nothing wraps: with size 100 and base 90, -91 and +11 are
  // refused, while +10 lands on 100, the end itself.
  if (args.offset < 0 ? distance > base : distance > size - std::min(size, base)) {
    return std::nullopt;
  }
  return args.offset < 0 ? base - distance : base + distance;
}

ZipReadSource::ZipReadSource(std::function<Result<std::uint64_t>()> size, ArchiveReadAt readAt)
    : size_(std::move(size)), readAt_(std::move(readAt)) {
  libZip().error_init(&error_);
}

ZipReadSource::~ZipReadSource() { libZip().error_fini(&error_); }

zip_source_t* ZipReadSource::source(zip_error_t* error) {
  return libZip().source_function_create(&ZipReadSource::call, this, error);
}

zip_source_t* ZipReadSource::source(zip_t* zip) {
  return libZip().source_function(zip, &ZipReadSource::call, this);
}

zip_int64_t ZipReadSource::call(void* self, void* data, zip_uint64_t length,
                                zip_source_cmd_t command) {
  return static_cast<ZipReadSource*>(self)->handle(data, length, command);
}

zip_int64_t ZipReadSource::handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      // ACCEPT_EMPTY is not among the seekable commands, so its bit is added for libzip to ask.
      return ZIP_SOURCE_SUPPORTS_SEEKABLE |
             ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
    case ZIP_SOURCE_ACCEPT_EMPTY:
      return 0;  // an empty file is no archive, as libzip's own files have it
    case ZIP_SOURCE_ERROR:
      return libZip().error_to_data(&error_, data, length);
    case ZIP_SOURCE_STAT: {
      if (data == nullptr || length < sizeof(zip_stat_t)) return failed(ZIP_ER_INVAL, 0);
      const std::optional<zip_uint64_t> size = measured();
      if (!size) return failed(ZIP_ER_READ, EIO);
      auto* status = static_cast<zip_stat_t*>(data);
      status->valid |= ZIP_STAT_SIZE;
      status->size = *size;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN: {
      const std::optional<zip_uint64_t> size = measured();
      if (!size) return failed(ZIP_ER_READ, EIO);
      known_ = *size;
      position_ = 0;
      return 0;
    }
    case ZIP_SOURCE_READ:
      return read(static_cast<char*>(data), length);
    case ZIP_SOURCE_SEEK: {
      const std::optional<zip_uint64_t> to = seekTarget(data, length, position_, known_);
      if (!to) return failed(ZIP_ER_INVAL, 0);
      position_ = *to;
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(position_);
    // Nothing to release: the object belongs to whoever made it, not to libzip.
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    default:
      return failed(ZIP_ER_OPNOTSUPP, 0);
  }
}

zip_int64_t ZipReadSource::failed(int zipError, int systemError) {
  libZip().error_set(&error_, zipError, systemError);
  return -1;
}

std::optional<zip_uint64_t> ZipReadSource::measured() {
  const Result<std::uint64_t> size = size_();
  if (!size.ok()) {
    readFailure_ = size.status();
    return std::nullopt;
  }
  return size.value();
}

zip_int64_t ZipReadSource::read(char* into, zip_uint64_t length) {
  // Forgets an earlier failure, so that one already got over is not blamed for later damage.
  readFailure_ = Status::success();
  // Up to the size at OPEN: bytes another program appended since are not the file libzip read.
  const zip_uint64_t wanted = std::min(length, known_ - std::min(known_, position_));
  zip_uint64_t got = 0;
  // A portion may be shorter than asked, so reading goes on until wanted is filled. With 100 bytes
  // known and position 90, a request for 64 wants 10. A portion of 0 means the file ended early,
  // and the short count is returned.
  while (got < wanted) {
    const Result<std::size_t> portion = readAt_(
        position_ + got, std::span<char>(into + got, static_cast<std::size_t>(wanted - got)));
    if (!portion.ok()) {
      readFailure_ = portion.status();
      return failed(ZIP_ER_READ, EIO);
    }
    if (portion.value() == 0) break;
    got += portion.value();
  }
  // Reached only when no portion failed; a failed read leaves the position where it was.
  position_ += got;
  return static_cast<zip_int64_t>(got);
}

}  // namespace quorvel
