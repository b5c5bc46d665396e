/*
 * Tests the packing of lines into 128-byte blocks, first with hand-made cases at the block edges,
 * then with random and very large parts. The hand-made cases spell out the expected blocks. The
 * others go through expectStreamCutIntoRecords, which rebuilds the byte stream from the lines and
 * compares both the text blocks and the raw records with it.
 */
#include "packet/block_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "compose/message_part.h"

namespace quorvel {
namespace {

// A string rather than a char, so that it can be joined to literals such as "---" with +.
const std::string kEnd(1, kLineTerminator);

BlockList pack(std::vector<std::string> lines) { return packBlocks(lines); }

std::string bytes(std::size_t count, char c) { return std::string(count, c); }

// Each line costs its length plus one for the terminator. After a line of 99 bytes, 100 are used
// and 28 are free, so a following line of 27 just fits with its terminator, and one of 28 pushes
// the terminator into the next block.
TEST(PackBlocks, FitExactFitAndSplitCases) {
  const std::string tagline = taglineLine(kDefaultTagline);
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> blocks;
  } cases[] = {
      {"only separator and tagline", {"---", tagline}, {"---" + kEnd + tagline + kEnd}},
      // 100 bytes used, room 28: the line fills the block, its terminator opens the next.
      {"line as long as the room",
       {bytes(99, 'a'), bytes(28, 'b'), "x"},
       {bytes(99, 'a') + kEnd + bytes(28, 'b'), kEnd + "x" + kEnd}},
      {"need equals the room, more lines follow",
       {bytes(99, 'a'), bytes(27, 'b'), "x"},
       {bytes(99, 'a') + kEnd + bytes(27, 'b') + kEnd, "x" + kEnd}},
      {"need equals the room on the last line: no empty block",
       {bytes(99, 'a'), bytes(27, 'b')},
       {bytes(99, 'a') + kEnd + bytes(27, 'b') + kEnd}},
      {"empty line with a room of 1",
       {bytes(126, 'a'), "", "x"},
       {bytes(126, 'a') + kEnd + kEnd, "x" + kEnd}},
      {"empty line with a room of 0",
       {bytes(255, 'a'), ""},
       {bytes(128, 'a'), bytes(127, 'a') + kEnd, kEnd}},
      {"255-byte line in an empty block",
       {bytes(255, 'a'), "x"},
       {bytes(128, 'a'), bytes(127, 'a') + kEnd, "x" + kEnd}},
      {"total a multiple of 128",
       {bytes(63, 'a'), bytes(63, 'b'), bytes(127, 'c')},
       {bytes(63, 'a') + kEnd + bytes(63, 'b') + kEnd, bytes(127, 'c') + kEnd}},
      {"byte 227 inside a line",
       {"a" + kEnd + "b", "---"},
       {"a" + kEnd + "b" + kEnd + "---" + kEnd}},
      // Past the limit of one split per line: the stream is still cut every 128 bytes.
      {"300-byte line",
       {bytes(300, 'a'), "x"},
       {bytes(128, 'a'), bytes(128, 'a'), bytes(44, 'a') + kEnd + "x" + kEnd}},
      {"line of 200 bytes with a room of 28",
       {bytes(99, 'a'), bytes(200, 'b'), "x"},
       {bytes(99, 'a') + kEnd + bytes(28, 'b'), bytes(128, 'b'),
        bytes(44, 'b') + kEnd + "x" + kEnd}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BlockList blocks = pack(c.lines);
    EXPECT_EQ(c.blocks, blocks.textBlocks());
  }
  // One text block and the header record.
  EXPECT_EQ(2, pack({"---", tagline}).blockCount());
}

TEST(PackBlocks, AUtf8MessageEndsItsLinesWithLineFeedsAndKeeps0xE3) {
  const std::string cjk = "\xE3\x81\x82\xE3\x81\x84";  // two characters, each led by 0xE3
  const std::vector<std::string> lines = {cjk, bytes(120, 'a'), "z"};
  // The first line takes 6 bytes and a line feed, the second 120 and one more: 7 + 121 = 128 fills
  // the first block exactly, and "z" opens the second. With the header that makes 3.
  const BlockList blocks = packBlocks(lines, kUtf8LineEnd);
  EXPECT_EQ(3, blocks.blockCount());
  EXPECT_EQ((std::vector<std::string>{cjk + "\n" + bytes(120, 'a') + "\n", "z\n"}),
            blocks.textBlocks());
}

TEST(PackBlocks, EachConsecutive128ByteLineLeavesOneMoreByteInItsNewBlock) {
  std::vector<std::string> lines;
  for (char c = 'a'; c <= 'e'; ++c) lines.push_back(bytes(128, c));
  const BlockList blocks = pack(lines);
  // Five lines of 129 bytes with their terminators are 645 bytes: five full blocks, 5 bytes in a
  // sixth, and the header.
  ASSERT_EQ(7, blocks.blockCount());
  for (std::size_t k = 1; k <= 5; ++k) {
    SCOPED_TRACE(testing::Message() << "line " << k);
    const char letter = static_cast<char>('a' + k - 1);
    // The k-th line's new block starts with its last k - 1 bytes and the terminator.
    EXPECT_EQ(bytes(k - 1, letter) + kEnd, blocks.textBlocks()[k].substr(0, k));
  }
  // Line five ends at byte 645, 5 past the fifth full block. The whole block is compared here, not
  // just its start, so blank fill counted as text would show.
  EXPECT_EQ(bytes(4, 'e') + kEnd, blocks.textBlocks()[5]);  // and nothing after the last
}

// What the packet writer relies on, whatever the lines: every block but the last is full, the
// last holds 1 to 128 bytes, and nothing is lost or reordered.
void expectStreamCutIntoRecords(const std::vector<std::string>& lines, const BlockList& blocks) {
  // Built with kEnd, so this check fits only parts packed with the default line end.
  std::string stream;
  for (const std::string& line : lines) stream += line + kEnd;
  const std::vector<std::string> textBlocks = blocks.textBlocks();
  // A failed ASSERT leaves only this helper, and the caller goes on; here it keeps back() below
  // from being called on an empty vector.
  ASSERT_FALSE(textBlocks.empty());
  for (std::size_t i = 0; i + 1 < textBlocks.size(); ++i) {
    ASSERT_EQ(kRecordSize, textBlocks[i].size()) << "block " << i;
  }
  // A stream that ends exactly on a block edge must not leave an empty block behind.
  EXPECT_GE(textBlocks.back().size(), 1u);
  EXPECT_LE(textBlocks.back().size(), kRecordSize);
  std::string joined;
  for (const std::string& block : textBlocks) joined += block;
  EXPECT_EQ(stream, joined);
  // The records go to disk as they are: the stream, blank-filled to whole records.
  ASSERT_EQ(0u, blocks.records.size() % kRecordSize);
  // Checked before the subtraction below, which would wrap around if the records were shorter than
  // the stream.
  ASSERT_GE(blocks.records.size(), stream.size());
  EXPECT_EQ(stream, blocks.records.substr(0, stream.size()));
  EXPECT_EQ(std::string(blocks.records.size() - stream.size(), ' '),
            blocks.records.substr(stream.size()));
  // Rounded up to whole blocks: 129 bytes give (129 + 127) / 128 = 2, and 3 with the header.
  EXPECT_EQ(1 + static_cast<int>((stream.size() + kRecordSize - 1) / kRecordSize),
            blocks.blockCount());
}

TEST(PackBlocks, RandomPartsBecomeTheirByteStreamCutInto128ByteBlocks) {
  // The seed is fixed so that a failing round can be run again.
  std::mt19937 random(20261222);
  std::uniform_int_distribution<std::size_t> lineCount(2, 80);
  std::uniform_int_distribution<std::size_t> lineLength(0, 400);
  // All byte values occur, so lines may hold the terminator or blanks themselves. The type is int
  // because the standard does not allow char for this distribution.
  std::uniform_int_distribution<int> byteValue(0, 255);
  bool sawMoreThan99Blocks = false;
  BlockList reused;  // packed into again and again, as the run does part after part
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::vector<std::string> lines(lineCount(random));
    for (std::string& line : lines) {
      line.resize(lineLength(random));
      for (char& b : line) b = static_cast<char>(byteValue(random));
    }
    const BlockList blocks = pack(lines);
    expectStreamCutIntoRecords(lines, blocks);
    // A shorter part often follows a longer one here, so bytes or a last length left from the
    // round before would fail the check.
    packBlocks(lines, reused);
    expectStreamCutIntoRecords(lines, reused);
    // blockCount includes the header, so more than 100 means more than 99 text blocks, or over
    // 12672 bytes of stream.
    if (blocks.blockCount() > 100) sawMoreThan99Blocks = true;
  }
  EXPECT_TRUE(sawMoreThan99Blocks) << "no part needed more than 99 text blocks";
}

TEST(PackBlocks, LargestPartKeepsAllItsBlocks) {
  std::vector<std::string> lines(kPartLineLimit, bytes(32750, 'q'));
  lines.insert(lines.end(),
               {"", std::string(kContinuedOnBanner), "", "---", taglineLine(kDefaultTagline)});
  const BlockList blocks = pack(lines);
  expectStreamCutIntoRecords(lines, blocks);
  // Each long line takes 32751 bytes, just under 256 blocks, so it needs about 75 of them to pass
  // this mark.
  EXPECT_GT(blocks.blockCount(), 19000);
}

}  // namespace
}  // namespace quorvel
