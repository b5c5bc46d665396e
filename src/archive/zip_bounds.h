// What an archive's end record claims, read before libzip reads the central directory: libzip
// allocates for every member the directory claims (about 436 MB for a million) and reads the
// directory whole into memory, so a hostile archive of a few bytes more than its claims could
// take all the memory there is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "text/status.h"

namespace quorvel {

// A positioned read of the archive: the count of bytes stored at offset, 0 past the end.
using ArchiveReadAt =
    std::function<Result<std::size_t>(std::uint64_t offset, std::span<char> into)>;

inline constexpr std::uint64_t kMaxArchiveMembers = 10'000;
inline constexpr std::uint64_t kMaxDirectoryBytes = 4 * 1024 * 1024;

// Success when the archive's end record claims no more members and no larger directory than the
// limits, and when no end record is found (libzip then tells that it is no archive). Fails with
// error::kInternalError (51, the damaged-archive number used in src/archive) and
// Cause::tooManyMembers when it claims more; a failed read gives its own failure.
Status checkDirectoryBounds(std::uint64_t archiveSize, const ArchiveReadAt& readAt);

}  // namespace quorvel
