#include "archive/zip_bounds.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "text/error_numbers.h"

namespace quorvel {
namespace {

constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;
// As much of the archive's end as libzip looks for end records in: the longest comment, the
// record, and a ZIP64 locator before it.
constexpr std::size_t kTailSize = kMaxCommentSize + kEndRecordSize + kLocatorSize;

constexpr std::string_view kEndSignature("PK\x05\x06", 4);
constexpr std::string_view kLocatorSignature("PK\x06\x07", 4);
constexpr std::string_view kZip64EndSignature("PK\x06\x06", 4);

std::uint64_t littleEndian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// As much of the archive at offset as into holds; fewer only at its end.
Result<std::size_t> readFully(const ArchiveReadAt& readAt, std::uint64_t offset,
                              std::span<char> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    const Result<std::size_t> portion = readAt(offset + got, into.subspan(got));
    if (!portion.ok()) return portion.status();
    if (portion.value() == 0) break;
    got += portion.value();
  }
  return got;
}

// The directory an end record claims.
struct Directory {
  std::uint64_t members;
  std::uint64_t bytes;
  std::uint64_t offset;
};

// libzip refuses, before it allocates anything for it, a directory that would end past the end
// record; what it would read must be within the limits.
bool acceptable(const Directory& directory, std::uint64_t endRecordAt) {
  const bool readByLibzip =
      directory.offset <= endRecordAt && directory.bytes <= endRecordAt - directory.offset;
  return !readByLibzip ||
         (directory.members <= kMaxArchiveMembers && directory.bytes <= kMaxDirectoryBytes);
}

// The ZIP64 end record at offset: nothing when the archive holds none there, and libzip, finding
// none, refuses the end record that pointed at it.
Result<std::optional<Directory>> zip64Directory(std::uint64_t archiveSize,
                                                const ArchiveReadAt& readAt, std::uint64_t offset) {
  if (archiveSize < kZip64EndRecordSize || offset > archiveSize - kZip64EndRecordSize) {
    return std::optional<Directory>();
  }
  std::array<char, kZip64EndRecordSize> bytes;
  const Result<std::size_t> got = readFully(readAt, offset, bytes);
  if (!got.ok()) return got.status();
  const std::string_view record(bytes.data(), got.value());
  if (record.size() < kZip64EndRecordSize || !record.starts_with(kZip64EndSignature)) {
    return std::optional<Directory>();
  }
  return std::optional<Directory>(
      Directory{std::max(littleEndian(record, 24, 8), littleEndian(record, 32, 8)),
                littleEndian(record, 40, 8), littleEndian(record, 48, 8)});
}

}  // namespace

Status checkDirectoryBounds(std::uint64_t archiveSize, const ArchiveReadAt& readAt) {
  const std::uint64_t tailStart = archiveSize - std::min<std::uint64_t>(archiveSize, kTailSize);
  std::string tail(static_cast<std::size_t>(archiveSize - tailStart), '\0');
  const Result<std::size_t> got = readFully(readAt, tailStart, std::span<char>(tail));
  if (!got.ok()) return got.status();
  tail.resize(got.value());
  const Status refused = Status::failure(error::kInternalError, Cause::tooManyMembers);
  // libzip reads the directory of every end record it finds in the tail and keeps the best, so
  // each of them is bounded, not only the last.
  for (std::size_t at = tail.rfind(kEndSignature); at != std::string::npos;
       at = at == 0 ? std::string::npos : tail.rfind(kEndSignature, at - 1)) {
    if (tail.size() - at < kEndRecordSize) continue;
    const std::uint64_t recordAt = tailStart + at;
    const std::uint64_t here = littleEndian(tail, at + 8, 2);
    const std::uint64_t all = littleEndian(tail, at + 10, 2);
    const std::uint64_t bytes = littleEndian(tail, at + 12, 4);
    const std::uint64_t offset = littleEndian(tail, at + 16, 4);
    const Directory record{std::max(here, all), bytes, offset};
    const bool located =
        at >= kLocatorSize &&
        tail.compare(at - kLocatorSize, kLocatorSignature.size(), kLocatorSignature) == 0;
    if (!located) {
      if (!acceptable(record, recordAt)) return refused;
      continue;
    }
    // A field of all ones stands for the ZIP64 record's; one that holds a value is bounded too,
    // whichever record this libzip takes it from.
    const bool standIns =
        here == 0xFFFF || all == 0xFFFF || bytes == 0xFFFFFFFF || offset == 0xFFFFFFFF;
    if (!standIns && !acceptable(record, recordAt)) return refused;
    const Result<std::optional<Directory>> zip64 =
        zip64Directory(archiveSize, readAt, littleEndian(tail, at - kLocatorSize + 8, 8));
    if (!zip64.ok()) return zip64.status();
    if (zip64.value() && !acceptable(*zip64.value(), recordAt)) return refused;
  }
  return Status::success();
}

}  // namespace quorvel
