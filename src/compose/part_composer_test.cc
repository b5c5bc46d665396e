/*
 * Checks how a text is cut into parts, how later subjects are numbered and that the fixed lines
 * are right to the byte. post() runs a composer over a text in memory and copies out what it
 * gives, while layout() builds the expected lines from the text lines alone, so that whole parts
 * can be compared. Further tests use failing, overlong and endless input to check how the sequence
 * ends and how far reading runs ahead.
 */
#include "compose/part_composer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/message_part.h"
#include "fakes/fake_byte_source.h"
#include "text/error_numbers.h"
#include "text/text_reader.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

std::vector<std::string> numberedLines(int first, int last) {
  std::vector<std::string> lines;
  for (int i = first; i <= last; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

// The last line gets its line end too, so a case that needs an unfinished last line appends it by
// hand.
std::string dosText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// What a composer gave, copied part by part; the three vectors run in parallel. An errorNumber of
// 0 means the text ended without a failure.
struct Posting {
  std::vector<std::vector<std::string>> parts;
  std::vector<std::string> subjects;  // as each part was sent
  std::vector<int> numbers;
  int errorNumber = 0;
};

// Every part the composer gives, up to the end of the text or the first failure.
Posting post(std::string text, std::optional<int> failWith = std::nullopt,
             std::string subject = "Sample Message") {
  TextReader reader(std::make_unique<StringSource>(std::move(text), failWith));
  PartComposer composer(reader, std::move(subject), std::string(kDefaultTagline));
  Posting posting;
  // The cap keeps a composer that never ends from hanging the test; the longest text posted here
  // needs three parts.
  while (posting.parts.size() < 100) {
    const Result<const ComposedPart*> part = composer.next();
    if (!part.ok()) {
      posting.errorNumber = part.errorNumber();
      // The sequence ends at a failure.
      EXPECT_EQ(nullptr, composer.next().value());
      break;
    }
    if (part.value() == nullptr) break;
    // A copy is needed, since the next call to next() refills the same part.
    posting.parts.push_back(part.value()->lines);
    posting.subjects.push_back(part.value()->subject);
    posting.numbers.push_back(part.value()->number);
    const std::vector<std::string>& lines = part.value()->lines;
    // After the continued-on banner come an empty line, "---" and the tagline line, which puts it
    // fourth from the end. The size test comes first because an empty text gives only two lines,
    // and size() - 4 would wrap around.
    EXPECT_EQ(part.value()->continues,
              lines.size() >= 5 && lines[lines.size() - 4] == kContinuedOnBanner);
  }
  return posting;
}

// Written out instead of built with taglineLine, so that a change to the program name, the version
// or the mark shows up as a failure.
const std::string kTagline = " \xFE QUORVEL 1.2b: This is my very favorite tagline";

// lineCount is given by hand as a second check, independent of what layout() adds.
struct ExpectedPart {
  std::vector<std::string> textLines;
  bool continuedOn;
  int lineCount;
};

// The layout a part must have: banners around its text lines, then "---" and the tagline line.
std::vector<std::string> layout(const ExpectedPart& expected, bool continuedFrom) {
  // A full first part has 75 + 3 + 2 = 80 lines, and a full middle part 3 + 72 + 3 + 2 = 80 as
  // well. A last part with one line of text has 3 + 1 + 2 = 6.
  std::vector<std::string> lines;
  if (continuedFrom) lines.insert(lines.end(), {"", std::string(kContinuedFromBanner), ""});
  lines.insert(lines.end(), expected.textLines.begin(), expected.textLines.end());
  if (expected.continuedOn) lines.insert(lines.end(), {"", std::string(kContinuedOnBanner), ""});
  lines.insert(lines.end(), {"---", kTagline});
  return lines;
}

TEST(PartComposer, TextIsCutIntoPartsOfAtMost75LinesWithBanners) {
  const auto lines75 = numberedLines(1, 75);
  // The cases sit on both sides of each limit: 75 lines fit one part and 76 need two, 147 lines
  // (75 + 72) fit two and 148 need three. Ctrl-Z ends the text, so lines after it must not open
  // another part.
  const struct {
    const char* name;
    std::string text;
    std::vector<ExpectedPart> parts;
  } cases[] = {
      {"empty text", "", {{{}, false, 2}}},
      {"Ctrl-Z first", "\x1A" + dosText(lines75), {{{}, false, 2}}},
      {"one line", "line 1\r\n", {{numberedLines(1, 1), false, 3}}},
      {"75 lines", dosText(lines75), {{lines75, false, 77}}},
      {"75 lines, the last without line end",
       dosText(numberedLines(1, 74)) + "line 75",
       {{lines75, false, 77}}},
      {"Ctrl-Z right after line 75",
       dosText(lines75) + "\x1A" + dosText(numberedLines(76, 80)),
       {{lines75, false, 77}}},
      {"76 lines",
       dosText(numberedLines(1, 76)),
       {{lines75, true, 80}, {numberedLines(76, 76), false, 6}}},
      {"75 lines and an empty 76th",
       dosText(lines75) + "\r\n",
       {{lines75, true, 80}, {{""}, false, 6}}},
      {"147 lines",
       dosText(numberedLines(1, 147)),
       {{lines75, true, 80}, {numberedLines(76, 147), false, 77}}},
      {"148 lines",
       dosText(numberedLines(1, 148)),
       {{lines75, true, 80},
        {numberedLines(76, 147), true, 80},
        {numberedLines(148, 148), false, 6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Posting posting = post(c.text);
    EXPECT_EQ(0, posting.errorNumber);
    // Stops the test on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(c.parts.size(), posting.parts.size());
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "part " << i + 1);
      EXPECT_EQ(layout(c.parts[i], i > 0), posting.parts[i]);
      EXPECT_EQ(c.parts[i].lineCount, static_cast<int>(posting.parts[i].size()));
      EXPECT_EQ(static_cast<int>(i) + 1, posting.numbers[i]);
    }
  }
}

TEST(PartComposer, LaterPartsCarryTheNumberedSubjectAndTheLastKeepsIt) {
  const Posting posting = post(dosText(numberedLines(1, 148)));
  // The subject has 14 bytes and is filled to 22; the number then takes three places, which leaves
  // ten blanks before the digit.
  const std::vector<std::string> expected = {"Sample Message", "Sample Message          2",
                                             "Sample Message          3"};
  EXPECT_EQ(expected, posting.subjects);

  const Posting single = post("only line\r\n");
  EXPECT_EQ(std::vector<std::string>{"Sample Message"}, single.subjects);
}

TEST(PartComposer, FixedLinesAreExactToTheByte) {
  EXPECT_EQ(std::string(18, ' ') + "*****  Continued from Previous Message  *****",
            kContinuedFromBanner);
  EXPECT_EQ(63u, kContinuedFromBanner.size());
  EXPECT_EQ(std::string(7, ' ') + "*****  C o n t i n u e d   o n   N e x t   M e s s a g e  *****",
            kContinuedOnBanner);
  EXPECT_EQ(70u, kContinuedOnBanner.size());

  const std::string tagline = taglineLine(kDefaultTagline);
  EXPECT_EQ(kTagline, tagline);
  // The fixed beginning takes 17 bytes and the default tagline 32.
  ASSERT_EQ(49u, tagline.size());
  // char may be signed, so the byte is cast before it is compared with 254.
  EXPECT_EQ(254, static_cast<unsigned char>(tagline[1]));
}

TEST(PartComposer, TaglineOverrideReplacesOnlyTheTaglineText) {
  // The longest override allowed: 17 bytes of fixed beginning and 62 of text make 79.
  const std::string override62(62, 'x');
  EXPECT_EQ(" \xFE QUORVEL 1.2b: " + override62, taglineLine(override62));
  EXPECT_EQ(79u, taglineLine(override62).size());
  EXPECT_EQ(" \xE2\x96\xA0 QUORVEL 1.2b: caf\xC3\xA9", taglineLine("caf\xC3\xA9", true));

  // An empty text gives a part of just the two closing lines, enough to show that the composer
  // passes its own tagline text on.
  TextReader empty(std::make_unique<StringSource>(""));
  PartComposer composer(empty, "Subject", "Cheers");
  const std::vector<std::string> expected = {"---", " \xFE QUORVEL 1.2b: Cheers"};
  EXPECT_EQ(expected, composer.next().value()->lines);
}

TEST(NumberedSubject, KeepsTwentyTwoBytesAndTheLastThreeOfTheNumber) {
  // 30 bytes, so the cut at 22 falls inside the subject. Among the cases, part 1000 shows that
  // only the last three digits stay, giving "000".
  const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
  const struct {
    std::string subject;
    int partNumber;
    std::string expected;
  } cases[] = {
      {"Sample Message", 2, "Sample Message" + std::string(8, ' ') + "  2"},
      {"Sample Message", 3, "Sample Message" + std::string(8, ' ') + "  3"},
      {thirty, 2, thirty.substr(0, 22) + "  2"},
      {"", 2, std::string(22, ' ') + "  2"},
      {"Sample Message", 10, "Sample Message" + std::string(8, ' ') + " 10"},
      {"Sample Message", 100, "Sample Message" + std::string(8, ' ') + "100"},
      {"Sample Message", 1000, "Sample Message" + std::string(8, ' ') + "000"},
      // Renumbering a renumbered subject changes only the number.
      {"Sample Message          9", 10, "Sample Message" + std::string(8, ' ') + " 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.subject << "\" part " << c.partNumber);
    EXPECT_EQ(c.expected, numberedSubject(c.subject, c.partNumber));
    EXPECT_EQ(25u, numberedSubject(c.subject, c.partNumber).size());
  }
  // A UTF-8 subject is cut between characters: 7 of 3 bytes fit in 22, then blanks.
  std::string cjk;
  // Ten characters of 3 bytes make 30. The eighth would end at byte 24, so 21 bytes are kept, one
  // blank fills the field, and two more come from the number's own field.
  for (int i = 0; i < 10; ++i) cjk += "\xE6\x97\xA5";
  EXPECT_EQ(cjk.substr(0, 21) + "   2", numberedSubject(cjk, 2, true));
}

TEST(PartComposer, FailedReadComesBackAsItsErrorNumber) {
  // The disk fails once the first 80 lines are read: the first part goes out, the second not.
  const Posting middle = post(dosText(numberedLines(1, 80)), error::kDiskMediaError);
  EXPECT_EQ(error::kDiskMediaError, middle.errorNumber);
  ASSERT_EQ(1u, middle.parts.size());
  EXPECT_EQ(layout({numberedLines(1, 75), true, 80}, false), middle.parts[0]);

  // The failure comes before any text, so not even the part an empty text would give is returned.
  const Posting first = post("", error::kDeviceUnavailable);
  EXPECT_EQ(error::kDeviceUnavailable, first.errorNumber);
  EXPECT_TRUE(first.parts.empty());
}

TEST(PartComposer, OverlongLineArrivesWholeInConsecutiveSlots) {
  // 40000 bytes, which the reader hands over in pieces of at most 32750. Each piece takes a slot
  // of its own, so the part has two pieces, "next" and the two closing lines. Joining the pieces
  // must give back the line with nothing added or lost at the cut.
  const std::string longLine = std::string(32750, 'a') + std::string(7250, 'b');
  const Posting posting = post(longLine + "\r\nnext\r\n");
  ASSERT_EQ(1u, posting.parts.size());
  const std::vector<std::string>& lines = posting.parts[0];
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ(longLine, lines[0] + lines[1]);
  EXPECT_EQ(32750u, lines[0].size());
  EXPECT_EQ("next", lines[2]);
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

TEST(PartComposer, ReadingStaysWithinOnePortionAheadOfThePart) {
  auto source = std::make_unique<EndlessSource>();
  // Taken before the source is moved into the reader: the move passes on ownership, and the object
  // itself stays where it is.
  const EndlessSource& counter = *source;
  TextReader text(std::move(source));
  PartComposer composer(text, "Subject", std::string(kDefaultTagline));
  for (int pass = 1; pass <= 200; ++pass) {
    const Result<const ComposedPart*> part = composer.next();
    ASSERT_TRUE(part.ok());
    ASSERT_NE(nullptr, part.value());
    ASSERT_TRUE(part.value()->continues);
    ASSERT_EQ(80u, part.value()->lines.size());
    // The first part takes 75 lines of text and each later one 72, so after pass 2 it is 147 and
    // after pass 200 it is 14403.
    const auto linesRead = static_cast<std::size_t>(75 + (pass - 1) * 72);
    // The allowance beyond the lines used is one portion and does not grow with the passes, so a
    // composer that read the whole text ahead would fail here.
    EXPECT_LE(counter.delivered(), linesRead * 27 + TextReader::kPortionSize);
  }
}

}  // namespace
}  // namespace quorvel
