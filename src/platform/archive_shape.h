// What makes a reply archive one that no board should be handed: a member a board would unpack
// outside its folder, a link it would follow, one it cannot read, or two that land on one file of
// a disk blind to case. Such an archive is neither posted into nor rewritten.
#pragma once

#include <string>
#include <vector>

#include "text/status.h"

namespace quorvel {

struct MemberFacts {
  std::string name;  // as stored
  bool link = false;
  bool encrypted = false;
};

// Success, or error::kInternalError with the cause of the first member found wrong.
Status archiveShapeRefusal(const std::vector<MemberFacts>& members);

}  // namespace quorvel
