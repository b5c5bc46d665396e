// The text blocks of one message: the lines of a part, each followed by the byte 227, as a
// stream cut into 128-byte blocks; only the last block may be shorter.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <span>

#include "packet/record_layout.h"

namespace quorvel {

struct BlockList {
  std::vector<std::string> textBlocks;  // 1 to 128 bytes each

  // Records of the message, its header included.
  int blockCount() const { return 1 + static_cast<int>(textBlocks.size()); }
};

// Never fails and never loses a byte, whatever the line lengths: a part that needs more than 99
// text blocks keeps them all.
BlockList packBlocks(std::span<const std::string> lines);

}  // namespace quorvel
