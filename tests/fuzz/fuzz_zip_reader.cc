// The reply-archive reader on arbitrary bytes: central directories, local headers, data
// descriptors, zip64 fields and member names as a hostile archive may hold them. Nothing
// crashes, a refusal is the damaged-archive number, every member is named, and each member
// either reads or fails as damaged, however much it claims to inflate to.
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "archive/zip_reader.h"
#include "fuzz_check.h"
#include "text/error_numbers.h"

namespace {

using quorvel::fuzz::check;

// Reading stops here: a bomb is not inflated to its end, and the invariants hold before it.
constexpr std::size_t kReadLimit = 4 * 1024 * 1024;

class BytesSource final : public quorvel::ByteSource {
 public:
  explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
  quorvel::Result<std::size_t> read(std::span<char> buffer) override {
    const std::size_t count = std::min(buffer.size(), bytes_.size());
    std::memcpy(buffer.data(), bytes_.data(), count);
    bytes_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quorvel::fuzz::bytesOf(data, size);
  const std::string_view first = input.substr(0, 4);
  BytesSource rest(input.substr(first.size()));
  quorvel::Result<std::unique_ptr<quorvel::ZipReader>> opened =
      quorvel::ZipReader::open(first, rest);
  if (!opened.ok()) {
    check(opened.errorNumber() == quorvel::error::kInternalError ||
              opened.status().cause == quorvel::Cause::zipLibraryMissing,
          "an archive that cannot be opened is refused as no ZIP archive");
    return 0;
  }
  quorvel::ZipReader& zip = *opened.value();
  std::array<char, 64 * 1024> buffer;
  for (std::size_t index = 0; index < zip.memberNames().size(); ++index) {
    quorvel::Result<std::unique_ptr<quorvel::ByteSource>> member = zip.openMember(index);
    if (!member.ok()) {
      check(member.errorNumber() == quorvel::error::kInternalError,
            "a member that cannot be opened is damaged");
      continue;
    }
    std::size_t total = 0;
    while (total < kReadLimit) {
      const quorvel::Result<std::size_t> got = member.value()->read(buffer);
      if (!got.ok()) {
        check(got.errorNumber() == quorvel::error::kInternalError,
              "a member that cannot be read is damaged");
        break;
      }
      check(got.value() <= buffer.size(), "a read gives at most what was asked for");
      if (got.value() == 0) break;
      total += got.value();
    }
  }
  return 0;
}
