/*
 * Checks the reading and writing of HEADERS.DAT against literal texts and byte offsets. Single
 * names and lines go straight to the parsing functions, while whole files run through
 * HeadersDatWalk into a Recorder, whose copied lines are compared with a hand-counted list. The
 * formatting tests compare complete strings, so key order, separators and line ends are all fixed
 * by them.
 */
#include "text/headers_dat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(HeadersDat, SectionNamesAreLowerCaseHexOffsets) {
  EXPECT_EQ(headersSectionName(128), "80");
  EXPECT_EQ(headersSectionName(0x1a80), "1a80");
  EXPECT_EQ(headersSectionOffset("1A80"), 0x1a80u);
  EXPECT_EQ(headersSectionOffset("80"), 128u);
  EXPECT_FALSE(headersSectionOffset(""));
  EXPECT_FALSE(headersSectionOffset("0x80"));
  // Seventeen digits with a leading 1 need 65 bits, so from_chars reports a range error.
  EXPECT_FALSE(headersSectionOffset("12345678901234567"));  // no 64-bit offset
  EXPECT_TRUE(isCanonicalSectionName("1a80"));
  EXPECT_FALSE(isCanonicalSectionName("1A80"));
  EXPECT_FALSE(isCanonicalSectionName("0080"));
}

TEST(HeadersDat, LinesAreReadAsBoardsReadThem) {
  using Kind = HeadersLine::Kind;
  // name and value are expected empty wherever the kind does not fill them. In the X-Key case the
  // "=" comes first, so the colon of the value does not split it.
  const struct {
    std::string_view line;
    Kind kind;
    std::string_view name;
    std::string_view value;
  } cases[] = {
      {"", Kind::blank, "", ""},
      {" \t ", Kind::blank, "", ""},
      {"[80]", Kind::section, "80", ""},
      {"  [ a0 ]  ", Kind::section, "a0", ""},
      {"Utf8 = true", Kind::key, "Utf8", "true"},
      {"Conference: 2001", Kind::key, "Conference", "2001"},
      // Whichever separator comes first; the rest is the value, unquoted.
      {"Subject: a = b", Kind::key, "Subject", "a = b"},
      {"X-Key = http://x", Kind::key, "X-Key", "http://x"},
      {"To:  \"Sam\"  ", Kind::key, "To", "\"Sam\""},
      {"Empty:", Kind::key, "Empty", ""},
      {"no separator", Kind::other, "", ""},
      {"= no key", Kind::other, "", ""},
      {"; comment: here", Kind::other, "", ""},
  };
  for (const auto& c : cases) {
    const HeadersLine read = readHeadersLine(c.line);
    EXPECT_EQ(read.kind, c.kind) << c.line;
    EXPECT_EQ(read.name, c.name) << c.line;
    EXPECT_EQ(read.value, c.value) << c.line;
  }
  EXPECT_TRUE(isHeadersKey("utf8", kUtf8Key));
  EXPECT_FALSE(isHeadersKey("Utf", kUtf8Key));
  EXPECT_TRUE(isTrueValue("TRUE"));
  EXPECT_TRUE(isTrueValue("yes"));
  EXPECT_FALSE(isTrueValue("false"));
}

// Holds strings, not views, because the walk reuses its line buffer after each call. The defaulted
// comparison lets whole vectors be checked at once.
struct Recorded {
  HeadersLine::Kind kind;
  std::string name;
  std::string value;
  std::uint64_t begin;
  std::uint64_t end;
  friend bool operator==(const Recorded&, const Recorded&) = default;
};

class Recorder final : public HeadersDatSink {
 public:
  void line(const HeadersLine& line, std::uint64_t begin, std::uint64_t end) override {
    lines.push_back({line.kind, std::string(line.name), std::string(line.value), begin, end});
  }
  std::vector<Recorded> lines;
};

TEST(HeadersDat, WalkGivesTheSameLinesWhateverThePortions) {
  // The last line has no line end on purpose: only finish can report it.
  const std::string file = "[80]\r\nUtf8 = false\r\n\r\n[100]\r\nTo: SAM";
  Recorder whole;
  HeadersDatWalk walk(whole);
  walk.feed(file);
  walk.finish();
  using Kind = HeadersLine::Kind;
  // Each end is the next begin, line ends included: "[80]" and CR LF take bytes 0 to 5, and the 14
  // bytes of the Utf8 line lead to 20.
  const std::vector<Recorded> expected = {
      {Kind::section, "80", "", 0, 6},
      {Kind::key, "Utf8", "false", 6, 20},
      {Kind::blank, "", "", 20, 22},
      {Kind::section, "100", "", 22, 29},
      {Kind::key, "To", "SAM", 29, file.size()},
  };
  EXPECT_EQ(whole.lines, expected);
  EXPECT_EQ(walk.lineEnd(), "\r\n");

  Recorder bytewise;
  HeadersDatWalk byByte(bytewise);
  // One byte per call splits every CR LF across two feeds, so this passes only if the CR waits in
  // pending_ for its LF.
  for (const char c : file) byByte.feed(std::string_view(&c, 1));
  byByte.finish();
  EXPECT_EQ(bytewise.lines, expected);
}

TEST(HeadersDat, OverlongLineIsNoLineAndReadingStaysBounded) {
  // The brackets would make this a section if it were short enough, so a result of other shows
  // that the length alone decided.
  const std::string file = "[" + std::string(kMaxHeadersLine + 10, 'a') + "]\nTo: X\n";
  Recorder recorder;
  HeadersDatWalk walk(recorder);
  walk.feed(file);
  walk.finish();
  ASSERT_EQ(recorder.lines.size(), 2u);
  EXPECT_EQ(recorder.lines[0].kind, HeadersLine::Kind::other);
  EXPECT_EQ(recorder.lines[1].name, "To");
  // One "[", kMaxHeadersLine + 10 letters, one "]" and the LF: the dropped bytes still count
  // towards the offset.
  EXPECT_EQ(recorder.lines[1].begin, kMaxHeadersLine + 13);
  EXPECT_EQ(walk.lineEnd(), "\n");
}

TEST(HeadersDat, WhenWrittenCarriesTheZone) {
  EXPECT_EQ(whenWrittenValue({2026, 12, 25, 3, 4, 5, 60}), "20261225030405+0100  003c");
  // West of UTC the hex code is 0x1000 with 300 (0x12c) set in its low bits, while the decimal
  // part shows the same offset as five hours.
  EXPECT_EQ(whenWrittenValue({2026, 1, 2, 23, 59, 0, -300}), "20260102235900-0500  112c");
  EXPECT_EQ(whenWrittenValue({2026, 1, 2, 0, 0, 0, 0}), "20260102000000+0000  0000");
}

TEST(HeadersDat, SectionHasUtf8FirstAndOneLineValues) {
  HeaderSection section;
  section.conference = 2001;
  section.to = "Sam Weller";
  // CR and LF are replaced one for one, which gives the two blanks between the words in the
  // expected text.
  section.subject = "Line\r\nbreak";
  section.whenWritten = "20261225030405+0100  003c";
  EXPECT_EQ(formatHeadersSection(0x80, section),
            "[80]\r\nUtf8 = false\r\nWhenWritten:  20261225030405+0100  003c\r\n"
            "Subject:  Line  break\r\nTo:  Sam Weller\r\nConference: 2001\r\n\r\n");
  section.utf8 = true;
  // Emptied values must take their keys with them, so only In-Reply-To remains between Utf8 and
  // Conference.
  section.to.clear();
  section.subject.clear();
  section.whenWritten.clear();
  section.inReplyTo = "<1@x>";
  EXPECT_EQ(formatHeadersSection(0x100, section, "\n"),
            "[100]\nUtf8 = true\nIn-Reply-To:  <1@x>\nConference: 2001\n\n");
}

}  // namespace
}  // namespace quorvel
