/*
 * Tests line splitting, number reading and text cutting with tables of inputs and expected
 * results. The line cases go through allLines, which drains a BoardLines and checks its line count
 * on the way.
 */
#include "board/board_file_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

// Copies each view into a string, so the result does not depend on bytes.
std::vector<std::string> allLines(std::string_view bytes) {
  BoardLines lines(bytes);
  std::vector<std::string> all;
  for (std::string_view line; lines.next(line);) {
    all.emplace_back(line);
    EXPECT_EQ(all.size(), lines.lineNumber());
  }
  return all;
}

TEST(BoardLines, AnyLineEndEndsALineAndCtrlZEndsTheFile) {
  using Lines = std::vector<std::string>;
  // In the case with empty lines, each CR LF counts once and the lone LF and lone CR once each,
  // which makes five lines. The Ctrl-Z literal is split because "\x1Ab" would be read as one
  // longer hex escape, and the NUL case gives its length because a plain literal would stop at the
  // NUL.
  const struct {
    const char* what;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"DOS", "a\r\nb\r\n", {"a", "b"}},
      {"Unix", "a\nb\n", {"a", "b"}},
      {"old Mac", "a\rb\r", {"a", "b"}},
      {"no end after the last line", "a\r\nb", {"a", "b"}},
      {"empty lines kept", "a\r\n\r\n\nb\r\r\n", {"a", "", "", "b", ""}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"Ctrl-Z after the last line", "a\r\nb\r\n\x1A", {"a", "b"}},
      {"nothing read past Ctrl-Z",
       "a\r\n\x1A"
       "b\r\n",
       {"a"}},
      {"empty file", "", {}},
      {"NUL bytes are bytes", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.lines, allLines(c.bytes));
  }
}

TEST(BoardNumber, DigitsWithBlanksAroundFrom0To65535) {
  using K = BoardNumber::Kind;
  // Twenty digits must come out as outOfRange, not notANumber, and a tab is not a blank, so "\t12"
  // fails. Each kind other than number leaves value at 0.
  const struct {
    const char* text;
    K kind;
    std::uint16_t value;
  } cases[] = {
      {"0", K::number, 0},         {"  801 ", K::number, 801},
      {"00012", K::number, 12},    {"65535", K::number, 65535},
      {"65536", K::outOfRange, 0}, {"99999999999999999999", K::outOfRange, 0},
      {"", K::notANumber, 0},      {"   ", K::notANumber, 0},
      {"-1", K::notANumber, 0},    {"+1", K::notANumber, 0},
      {"12a", K::notANumber, 0},   {"1 2", K::notANumber, 0},
      {"\t12", K::notANumber, 0},  {"12.0", K::notANumber, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const BoardNumber number = readBoardNumber(c.text);
    EXPECT_EQ(c.kind, number.kind);
    EXPECT_EQ(c.value, number.value);
  }
}

TEST(KeptText, CutAt255BytesThenTrailingBlanksDropped) {
  EXPECT_EQ("General", keptText("General   "));
  EXPECT_EQ("  Leading kept", keptText("  Leading kept"));
  EXPECT_EQ(std::string(255, 'x'), keptText(std::string(1000, 'x')));
  // The cut leaves 250 x and 5 blanks, which the trim then takes. Trimming first would stop at the
  // y and keep those blanks.
  EXPECT_EQ(std::string(250, 'x'), keptText(std::string(250, 'x') + std::string(10, ' ') + "y"));
  EXPECT_EQ("\x82t\x82", keptText("\x82t\x82 "));  // CP437 bytes stay as they are
}

}  // namespace
}  // namespace quorvel
