/*
 * Turns the lines of a part into blank-filled disk records and gives them back as text blocks. The
 * records alone cannot tell fill from text that ends in blanks, so lastBlockLength must be set
 * together with them.
 */
#include "packet/block_list.h"

#include <string>
#include <string_view>

namespace quorvel {

std::string_view BlockList::textBlock(std::size_t i) const {
  const std::string_view record = std::string_view(records).substr(i * kRecordSize, kRecordSize);
  // Only the record that ends the string is cut to its text.
  return (i + 1) * kRecordSize == records.size() ? record.substr(0, lastBlockLength) : record;
}

std::vector<std::string> BlockList::textBlocks() const {
  std::vector<std::string> blocks;
  for (std::size_t i = 0; i * kRecordSize < records.size(); ++i) {
    blocks.emplace_back(textBlock(i));
  }
  return blocks;
}

BlockList BlockList::fromTextBlocks(std::span<const std::string> blocks) {
  BlockList list;
  for (const std::string& block : blocks) {
    list.records += block.substr(0, kRecordSize);
    list.records.append(kRecordSize - std::min(block.size(), kRecordSize), ' ');
    // Overwritten for each block, so the last one's length stays; an earlier short block reads
    // back with its blanks.
    list.lastBlockLength = std::min(block.size(), kRecordSize);
  }
  return list;
}

void packBlocks(std::span<const std::string> lines, BlockList& into, char lineEnd) {
  // Lines and terminators as one stream cut at every 128th byte: a line of any length keeps all
  // its bytes, and no empty block ever trails.
  std::size_t streamLength = 0;
  for (const std::string& line : lines) streamLength += line.size() + 1;
  const std::size_t blocks = (streamLength + kRecordSize - 1) / kRecordSize;
  std::string& records = into.records;
  records.clear();
  records.reserve(blocks * kRecordSize);
  for (const std::string& line : lines) {
    records.append(line);
    records.push_back(lineEnd);
  }
  records.append(blocks * kRecordSize - streamLength, ' ');
  // A stream of 130 bytes makes 2 blocks, 126 blanks and a last length of 2; one of 128 gives 128,
  // not 0.
  into.lastBlockLength = streamLength == 0 ? 0 : streamLength - (blocks - 1) * kRecordSize;
}

BlockList packBlocks(std::span<const std::string> lines, char lineEnd) {
  BlockList blocks;
  packBlocks(lines, blocks, lineEnd);
  return blocks;
}

}  // namespace quorvel
