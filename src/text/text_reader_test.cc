/*
 * Runs TextReader over scripted texts and checks the lines, the end of the text and the error
 * numbers that come back. readerOf puts a reader on a fake source that hands the text out in
 * portions, and readAll drains it by asking atEndOfText before each read. The portion size is
 * varied because CR LF pairs, cuts and Ctrl-Z must act the same wherever a read happens to stop.
 * Tests that need a failing or counted source build the ScriptedSource themselves, with a ReadLog
 * where the reads are counted.
 */
#include "text/text_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fakes/fake_byte_source.h"
#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

TextReader readerOf(std::string data, std::size_t portion = ScriptedSource::kNever) {
  return TextReader(std::make_unique<ScriptedSource>(std::move(data), portion));
}

// Picks the call that readAll reads with: readTextLine for asStrings, readLine for asViews. Both
// can so be held to the same expected lines.
enum class Lines { asStrings, asViews };

// Every line up to the end of the text; a failure stops the test. Views are copied right away,
// as they last only until the next call.
std::vector<std::string> readAll(TextReader& reader, Lines how = Lines::asStrings) {
  std::vector<std::string> lines;
  while (true) {
    const Result<bool> atEnd = reader.atEndOfText();
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. The return
    // below ends the loop after a failure, and the caller gets the lines read so far.
    EXPECT_TRUE(atEnd.ok()) << "error " << atEnd.errorNumber();
    if (!atEnd.ok() || atEnd.value()) return lines;
    if (how == Lines::asViews) {
      const Result<std::string_view> line = reader.readLine();
      EXPECT_TRUE(line.ok()) << "error " << line.errorNumber();
      if (!line.ok()) return lines;
      lines.emplace_back(line.value());
      continue;
    }
    Result<std::string> line = reader.readTextLine();
    EXPECT_TRUE(line.ok()) << "error " << line.errorNumber();
    if (!line.ok()) return lines;
    lines.push_back(std::move(line).value());
  }
}

TEST(ReadTextLine, FollowsTheLineRulesWhereverThePortionsSplitTheText) {
  // An LF belongs to the line end only directly behind a CR, so "A\n\rB" holds an empty line.
  // Literals are split after \x1A because a following C or A would count as part of the hex
  // escape, and the s suffix keeps the 0 byte inside the last text.
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\r\n\r\nB", {"A", "", "B"}},
      {"A\r\nB", {"A", "B"}},
      {"A\nB\r\n", {"A", "B"}},
      {"A\nB\n", {"A", "B"}},
      {"A\n\nB", {"A", "", "B"}},
      {"A\r\r\n", {"A", ""}},
      {"A\rB\r", {"A", "B"}},
      {"A\r\n\nB", {"A", "", "B"}},
      {"A\n\r\nB", {"A", "", "B"}},
      {"A\n\rB", {"A", "", "B"}},
      {"\r\n", {""}},
      {"\n", {""}},
      {"A\r\n\x1A"s + "CD\r\n", {"A"}},
      {"AB\x1A"s + "CD", {"AB"}},
      {"AB\r\x1A"s + "\nCD", {"AB"}},
      {"AB\n\x1A"s + "\nCD", {"AB"}},
      {"\x1A"s + "AB", {}},
      {"", {}},
      {"A\tB\0C\r\n"s, {"A\tB\0C"s}},
  };
  // Portions of one byte part every CR from its LF; 2 and 3 move the splits to other places.
  for (const std::size_t portion :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, ScriptedSource::kNever}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "portion " << portion << ", case " << (&c - cases));
      TextReader reader = readerOf(c.text, portion);
      EXPECT_EQ(c.lines, readAll(reader));
      // Reading on after the last line must give the end-of-text error, not one more empty line.
      EXPECT_EQ(error::kEndOfText, reader.readTextLine().errorNumber());
      TextReader viewed = readerOf(c.text, portion);
      EXPECT_EQ(c.lines, readAll(viewed, Lines::asViews));
      EXPECT_EQ(error::kEndOfText, viewed.readLine().errorNumber());
    }
  }
}

TEST(ReadTextLine, FindsALineEndWhereverItStandsInALongLine) {
  // Lines are searched eight bytes at a time; the bytes next to CR, LF and 0x1A are no line end.
  const std::string filler = "ab\x09\x0B\x0C\x0E\x19\x1B\x8A\x8D\x9A cdefghijklmnopqrst";
  for (const std::string end : {"\r\n", "\n", "\r", "\x1A"}) {
    // Lengths 0 to 24 put the line end at each of the eight places in a word, in the first word as
    // well as in later ones.
    for (std::size_t length = 0; length <= 24; ++length) {
      SCOPED_TRACE(testing::Message() << "line end " << int{end[0]} << " after " << length);
      const std::string line = filler.substr(0, length);
      // Ctrl-Z ends the text: a line before it counts only when it holds a byte.
      std::vector<std::string> expected = {line, "tail"};
      if (end == "\x1A") expected.resize(length == 0 ? 0 : 1);
      // Portions of 5 are shorter than the eight-byte step, so longer lines have to be joined from
      // several reads.
      for (const std::size_t portion : {std::size_t{5}, ScriptedSource::kNever}) {
        TextReader reader = readerOf(line + end + "tail\r\n", portion);
        EXPECT_EQ(expected, readAll(reader, Lines::asViews));
      }
    }
  }
}

TEST(ReadTextLine, CrLfSplitAcrossTheFirstPortionBoundaryIsOneLineEnd) {
  // The CR is the last byte of the first 64 KiB read and the LF the first byte of the second.
  const std::string first(30000, 'x'), second(30000, 'y');
  // Two lines of 30,000 bytes with their CR LF take 60,004 bytes, so 5,531 more bring the next CR
  // to offset 65,535.
  const std::string third(TextReader::kPortionSize - 1 - 2 * 30002, 'z');
  const std::string text = first + "\r\n" + second + "\r\n" + third + "\r\nEND";
  // Without this check a changed portion size could move the CR off the boundary and the test
  // would pass without trying the split.
  ASSERT_EQ('\r', text[TextReader::kPortionSize - 1]);

  TextReader reader = readerOf(text);
  EXPECT_EQ((std::vector<std::string>{first, second, third, "END"}), readAll(reader));
}

// A line of exactly the maximum is not cut and leaves no empty piece behind; one of 65,501 bytes
// comes as 32,750, 32,750 and 1. The cut flag says that more of the same line follows, so the last
// piece has it false.
TEST(ReadTextLine, DeliversOverlongLinesInPiecesAndTellsWhichWereCut) {
  const std::size_t max = kMaxStringLength;
  const struct {
    std::size_t length;
    std::string ending;
    std::vector<std::size_t> pieces;
    std::vector<bool> cut;
  } cases[] = {
      {max, "\r\n", {max}, {false}},
      {max, "\r", {max}, {false}},
      {max, "", {max}, {false}},
      {max, "\x1A", {max}, {false}},
      {max + 1, "\r\n", {max, 1}, {true, false}},
      {max + 1, "", {max, 1}, {true, false}},
      {2 * max, "\r\n", {max, max}, {true, false}},
      {2 * max + 1, "\r\n", {max, max, 1}, {true, true, false}},
  };
  // 32,750 is no multiple of 1,000, so with the small portions the first cut falls inside a
  // portion.
  for (const std::size_t portion : {std::size_t{1000}, ScriptedSource::kNever}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "portion " << portion << ", length " << c.length
                                      << ", case " << (&c - cases));
      std::string line;
      // The running alphabet makes a lost, doubled or swapped byte show up in the joined text. As
      // 26 does not divide 32,750, the second piece starts with "q" and not again with "a".
      for (std::size_t i = 0; i < c.length; ++i) line.push_back(static_cast<char>('a' + i % 26));
      // The added Ctrl-Z is the only thing that ends the line where the ending is empty.
      TextReader reader = readerOf(line + c.ending + "\x1A", portion);

      std::string joined;
      std::vector<std::size_t> pieces;
      std::vector<bool> cut;
      while (!reader.atEndOfText().value()) {
        const Result<std::string> piece = reader.readTextLine();
        ASSERT_TRUE(piece.ok());
        joined += piece.value();
        pieces.push_back(piece.value().size());
        // The flag speaks of the latest read, so it has to be fetched before the next one.
        cut.push_back(reader.lastLineWasCut());
      }
      EXPECT_EQ(c.pieces, pieces);
      EXPECT_EQ(c.cut, cut);
      EXPECT_EQ(line, joined);  // nothing lost, nothing added at the cuts
    }
  }
}

TEST(SkipRestOfLine, DropsWhatRemainsOfACutLineUpToItsLineEnd) {
  const std::string longLine(kMaxStringLength + 100, 'x');
  for (const std::string ending : {"\r\n", "\r", "\n"}) {
    for (const std::size_t portion : {std::size_t{7}, ScriptedSource::kNever}) {
      SCOPED_TRACE(testing::Message() << "portion " << portion << ", ending " << ending.size());
      // With portions of 7 the CR at offset 32,850 is the last byte of its portion. The skip must
      // then also take the LF that comes with the next read, or an empty line would stand before
      // "next".
      TextReader reader = readerOf(longLine + ending + "next" + ending + "\x1A" + "after", portion);
      ASSERT_EQ(static_cast<std::size_t>(kMaxStringLength), reader.readTextLine().value().size());
      ASSERT_TRUE(reader.lastLineWasCut());
      ASSERT_TRUE(reader.skipRestOfLine().ok());
      EXPECT_EQ("next", reader.readTextLine().value());
      // Never past a Ctrl-Z: the text still ends there.
      EXPECT_TRUE(reader.skipRestOfLine().ok());
      EXPECT_TRUE(reader.atEndOfText().value());
    }
  }
}

// Questions and reads are repeated to show that neither moves the reader: a failed read that
// stepped over the Ctrl-Z would deliver "B" in the next round.
TEST(AtEndOfText, ConsumesNothingAndStaysTrueBeforeCtrlZ) {
  TextReader reader = readerOf("A\r\n\x1A"s + "B\r\n", 2);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(reader.atEndOfText().value());
  EXPECT_EQ("A", reader.readTextLine().value());
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(reader.atEndOfText().value());
    EXPECT_EQ(error::kEndOfText, reader.readTextLine().errorNumber());
  }
}

TEST(AtEndOfText, NothingBeyondCtrlZIsEverRead) {
  // The source would fail on any read past the Ctrl-Z; the reader must never ask for it.
  TextReader reader(std::make_unique<ScriptedSource>("AB\x1A"s + "CD", 3, 3, 72));
  // The first portion ends exactly with the Ctrl-Z, so reading ahead would bring up error 72 here
  // or in the calls below.
  EXPECT_EQ("AB", reader.readTextLine().value());
  EXPECT_TRUE(reader.atEndOfText().value());
  EXPECT_EQ(error::kEndOfText, reader.readTextLine().errorNumber());
}

TEST(AtEndOfText, EmptySourceIsAtEndAndAskedOnlyOnce) {
  ReadLog log;
  TextReader reader(std::make_unique<ScriptedSource>("", ScriptedSource::kNever,
                                                     ScriptedSource::kNever, 0, &log));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(reader.atEndOfText().value());
    EXPECT_EQ(error::kEndOfText, reader.readTextLine().errorNumber());
  }
  // Six calls share one read: the reader has to remember that the source was at its end.
  EXPECT_EQ(1, log.reads);
}

TEST(TextReader, ReadsInWholePortionsNotByteByByte) {
  ReadLog log;
  std::string text;
  while (text.size() < 200000) text += "a line of some length\r\n";
  TextReader reader(std::make_unique<ScriptedSource>(text, ScriptedSource::kNever,
                                                     ScriptedSource::kNever, 0, &log));
  // Each line takes 23 bytes with its CR LF, so 8,696 lines make 200,008 bytes, just over three
  // portions of 65,536.
  EXPECT_EQ(text.size() / 23, readAll(reader).size());
  EXPECT_LE(log.reads, 5);  // four portions of data, one that says the end
  for (const std::size_t size : log.requestedSizes) EXPECT_EQ(TextReader::kPortionSize, size);
}

TEST(TextReader, ReadFailureComesBackAsItsErrorNumber) {
  {
    TextReader reader(std::make_unique<ScriptedSource>("A\r\nBCDEF\r\n", 2, 5, 72));
    // The failure is set at offset 5, inside the second line. The line before it still arrives,
    // and the begun one gives the error instead of its first bytes.
    EXPECT_EQ("A", reader.readTextLine().value());
    EXPECT_EQ(72, reader.readTextLine().errorNumber());
  }
  {
    TextReader reader(std::make_unique<ScriptedSource>("A\r\n", 2, 0, 71));
    // A failure on the very first read must not pass for an empty text, whichever of the two calls
    // meets it.
    EXPECT_EQ(71, reader.atEndOfText().errorNumber());
    EXPECT_EQ(71, reader.readTextLine().errorNumber());
  }
}

TEST(TextReader, WithoutSourceIsNotOpen) {
  // A null source is allowed at construction; the calls then answer with an error number.
  TextReader reader(nullptr);
  EXPECT_EQ(error::kReaderNotOpen, reader.atEndOfText().errorNumber());
  EXPECT_EQ(error::kReaderNotOpen, reader.readTextLine().errorNumber());
}

}  // namespace
}  // namespace quorvel
