// What libzip's directory tells of an archive's members, read alike by the store that posts into
// archives and by the reader that lists them.
#pragma once

#include <zip.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/archive_shape.h"

namespace quorvel {

// Every member's name as stored, and whether it is a link or encrypted (an entry libzip cannot
// describe counts as encrypted: it cannot be read either). Nothing when a name cannot be had.
std::optional<std::vector<MemberFacts>> membersOf(zip_t* zip);

// The member's size as its directory entry claims it; nothing when it claims none.
std::optional<std::uint64_t> claimedSize(zip_t* zip, zip_uint64_t index);

}  // namespace quorvel
