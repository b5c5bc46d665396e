#include "archive/zip_reader.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <span>

#include "archive/libzip.h"
#include "host/posix_io.h"
#include "text/error_numbers.h"

namespace quorvel {

struct ZipReader::Handle {
  zip_t* archive = nullptr;
  ~Handle() {
    if (archive != nullptr) libZip().discard(archive);
  }
};

namespace {

class MemberSource final : public ByteSource {
 public:
  explicit MemberSource(zip_file_t* file) : file_(file) {}
  ~MemberSource() override { libZip().fclose(file_); }
  MemberSource(const MemberSource&) = delete;
  MemberSource& operator=(const MemberSource&) = delete;

  Result<std::size_t> read(std::span<char> buffer) override {
    const zip_int64_t count = libZip().fread(file_, buffer.data(), buffer.size());
    if (count < 0) return Status::failure(error::kInternalError);
    return static_cast<std::size_t>(count);
  }

 private:
  zip_file_t* file_;
};

}  // namespace

bool looksLikeZip(std::string_view firstBytes) {
  return firstBytes.starts_with(std::string_view("PK\x03\x04", 4)) ||
         firstBytes.starts_with(std::string_view("PK\x05\x06", 4));
}

ZipReader::ZipReader(std::unique_ptr<Handle> handle, std::vector<std::string> names)
    : handle_(std::move(handle)), names_(std::move(names)) {}

ZipReader::~ZipReader() = default;

Result<std::unique_ptr<ZipReader>> ZipReader::open(std::string_view firstBytes,
                                                   ByteSource& source) {
  if (loadLibZip() == nullptr) {
    return Status::failure(error::kInternalError, Cause::zipLibraryMissing);
  }
  // Removed by the system when closed, also when the process is killed.
  std::FILE* spool = std::tmpfile();
  if (spool == nullptr) return failureFromErrno(errno, FileOperation::write);
  const auto spoolFailed = [spool](int number) {
    std::fclose(spool);
    return Status::failure(number);
  };
  if (std::fwrite(firstBytes.data(), 1, firstBytes.size(), spool) != firstBytes.size()) {
    return spoolFailed(error::kDiskFull);
  }
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const Result<std::size_t> got = source.read(std::span<char>(buffer));
    if (!got.ok()) return spoolFailed(got.errorNumber());
    if (got.value() == 0) break;
    if (std::fwrite(buffer.data(), 1, got.value(), spool) != got.value()) {
      return spoolFailed(error::kDiskFull);
    }
  }
  if (std::fflush(spool) != 0) return spoolFailed(error::kDiskFull);

  zip_error_t zipError;
  libZip().error_init(&zipError);
  // The source owns the spool once it is made; zip_source_free closes it.
  zip_source_t* zipSource = libZip().source_filep_create(spool, 0, -1, &zipError);
  if (zipSource == nullptr) {
    libZip().error_fini(&zipError);
    return spoolFailed(error::kOutOfMemory);
  }
  auto handle = std::make_unique<Handle>();
  handle->archive = libZip().open_from_source(zipSource, ZIP_RDONLY | ZIP_CHECKCONS, &zipError);
  libZip().error_fini(&zipError);
  if (handle->archive == nullptr) {
    libZip().source_free(zipSource);
    return Status::failure(error::kInternalError);
  }
  std::vector<std::string> names;
  const zip_int64_t entries = libZip().get_num_entries(handle->archive, 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const char* name =
        libZip().get_name(handle->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    names.emplace_back(name == nullptr ? "" : name);
  }
  return std::unique_ptr<ZipReader>(new ZipReader(std::move(handle), std::move(names)));
}

Result<std::unique_ptr<ByteSource>> ZipReader::openMember(std::size_t index) {
  zip_file_t* file = libZip().fopen_index(handle_->archive, index, 0);
  if (file == nullptr) return Status::failure(error::kInternalError);
  return std::unique_ptr<ByteSource>(std::make_unique<MemberSource>(file));
}

}  // namespace quorvel
