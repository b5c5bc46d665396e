#include "packet/block_list.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel {

BlockList packBlocks(std::span<const std::string> lines) {
  std::size_t streamLength = 0;
  for (const std::string& line : lines) streamLength += line.size() + 1;

  BlockList blocks;
  blocks.textBlocks.reserve((streamLength + kRecordSize - 1) / kRecordSize);
  std::string block;
  block.reserve(kRecordSize);

  // Lines and terminators as one stream cut at every 128th byte: a line of any length keeps all
  // its bytes, and a block is handed over only once full, so no empty block ever trails.
  const auto append = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t taken = std::min(kRecordSize - block.size(), bytes.size());
      block.append(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
      if (block.size() == kRecordSize) {
        blocks.textBlocks.push_back(std::move(block));
        block.clear();
        block.reserve(kRecordSize);
      }
    }
  };
  for (const std::string& line : lines) {
    append(line);
    append(std::string_view(&kLineTerminator, 1));
  }
  if (!block.empty()) blocks.textBlocks.push_back(std::move(block));
  return blocks;
}

}  // namespace quorvel
