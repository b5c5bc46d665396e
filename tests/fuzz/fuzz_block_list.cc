// Block packing: the blocks, concatenated, are the lines each followed by the byte 227; every
// block but the last is full, none is empty.
#include "packet/block_list.h"

#include <string>
#include <vector>

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quorvel::fuzz::bytesOf(data, size);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = input.find('\n', start)) != std::string_view::npos;
       start = end + 1) {
    lines.emplace_back(input.substr(start, end - start));
  }
  if (start < input.size()) lines.emplace_back(input.substr(start));

  const quorvel::BlockList blocks = quorvel::packBlocks(lines);
  std::string stream;
  for (const std::string& line : lines) stream += line + quorvel::kLineTerminator;
  const std::vector<std::string> textBlocks = blocks.textBlocks();
  std::string joined;
  for (std::size_t i = 0; i < textBlocks.size(); ++i) {
    const std::string& block = textBlocks[i];
    QUORVEL_CHECK(!block.empty() && block.size() <= quorvel::kRecordSize);
    QUORVEL_CHECK(i + 1 == textBlocks.size() || block.size() == quorvel::kRecordSize);
    joined += block;
  }
  QUORVEL_CHECK(joined == stream);
  QUORVEL_CHECK(blocks.blockCount() == 1 + static_cast<int>(textBlocks.size()));
  // The records that go to disk are the blocks, the last one filled with blanks.
  QUORVEL_CHECK(blocks.records.size() == textBlocks.size() * quorvel::kRecordSize);
  QUORVEL_CHECK(blocks.records.substr(0, joined.size()) == joined);
  return 0;
}
