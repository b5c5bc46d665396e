// A file as libzip reads it: a source of ours over positioned reads, so that every byte libzip
// takes of an archive (or of a file it puts into one) comes through a read of ours, and a failed
// read is told as itself rather than as a damaged archive.
#pragma once

#include <zip.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "archive/zip_bounds.h"
#include "text/status.h"

namespace quorvel {

// Where a seek of libzip's lands: within 0 and size, else nothing.
std::optional<zip_uint64_t> seekTarget(const void* data, zip_uint64_t length, zip_uint64_t position,
                                       zip_uint64_t size);

class ZipReadSource {
 public:
  // size: the file's size, asked when libzip opens or describes it.
  ZipReadSource(std::function<Result<std::uint64_t>()> size, ArchiveReadAt readAt);
  ~ZipReadSource();
  ZipReadSource(const ZipReadSource&) = delete;
  ZipReadSource& operator=(const ZipReadSource&) = delete;

  // libzip's source over this one, which must outlive it: to open an archive from, or (with the
  // archive) to add to one. Nothing, with libzip's error, when it cannot be made.
  zip_source_t* source(zip_error_t* error);
  zip_source_t* source(zip_t* zip);
  // The last read of ours that failed; success when none has.
  Status readFailure() const { return readFailure_; }

 private:
  static zip_int64_t call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t failed(int zipError, int systemError);
  zip_int64_t read(char* into, zip_uint64_t length);
  // The size, or why it cannot be had (kept as a read failure).
  std::optional<zip_uint64_t> measured();

  std::function<Result<std::uint64_t>()> size_;
  ArchiveReadAt readAt_;
  zip_error_t error_{};
  zip_uint64_t position_ = 0;
  zip_uint64_t known_ = 0;  // the size at the last OPEN
  Status readFailure_ = Status::success();
};

}  // namespace quorvel
