// The text blocks of one message: the lines of a part, each followed by the byte 227, as a
// stream cut into 128-byte blocks; only the last block may be shorter. They are kept as the
// records that go to disk, the last one blank-filled, so the writer copies them as they are.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/record_layout.h"

namespace quorvel {

struct BlockList {
  std::string records;  // whole 128-byte records: the text blocks, the last one blank-filled
  std::size_t lastBlockLength = 0;  // 1 to 128 bytes of the last block are text, 0 for none

  // Records of the message, its header included.
  int blockCount() const { return 1 + static_cast<int>(records.size() / kRecordSize); }
  // Text block i, from 0, without the fill of the last one: 1 to 128 bytes.
  std::string_view textBlock(std::size_t i) const;
  std::vector<std::string> textBlocks() const;

  // Blocks as given, each of 1 to 128 bytes, each filled to a record of its own.
  static BlockList fromTextBlocks(std::span<const std::string> blocks);
};

// Never fails and never loses a byte, whatever the line lengths: a part that needs more than 99
// text blocks keeps them all. The first form reuses the memory of into. lineEnd: a message
// marked UTF-8 ends its lines with LF (kUtf8LineEnd), where 0xE3 starts characters.
void packBlocks(std::span<const std::string> lines, BlockList& into,
                char lineEnd = kLineTerminator);
BlockList packBlocks(std::span<const std::string> lines, char lineEnd = kLineTerminator);

}  // namespace quorvel
