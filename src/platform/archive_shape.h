// What makes a reply archive one that no board should be handed: a member a board would unpack
// outside its folder, a link it would follow, one it cannot read, or two that land on one file of
// a disk blind to case. Such an archive is neither posted into nor rewritten.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/status.h"

namespace quorvel {

// The largest member read out of an archive: a packet that size is two million messages, and a
// small archive may claim, or inflate to, gigabytes.
inline constexpr std::uint64_t kMaxPacketMember = 256ull * 1024 * 1024;

struct MemberFacts {
  std::string name;  // as stored
  bool link = false;
  bool encrypted = false;
};

// Success, or error::kInternalError with the cause of the first member found wrong.
Status archiveShapeRefusal(const std::vector<MemberFacts>& members);

}  // namespace quorvel
