/*
 * Feeds parseControlDat whole files made from the ControlDatFile fixture, mostly with a single
 * thing changed. One test compares what well-formed files yield, one goes to the limits of length
 * and size, and the last expects the exact BoardProblem for each kind of damage. The expected line
 * numbers depend on the fixture's layout: eleven header lines, then two lines for each conference.
 */
#include "board/control_dat.h"

#include <gtest/gtest.h>

#include "board/board_file_text.h"
#include "board/board_fixtures.h"

namespace quorvel {

// Lets gtest show a conference as its number and name when a comparison fails. It is found through
// the namespace of its argument, so it must stand in quorvel and not in the unnamed namespace
// below.
void PrintTo(const ControlConference& c, std::ostream* os) { *os << c.number << " " << c.name; }

namespace {

using fixtures::ControlDatFile;
using Conferences = std::vector<ControlConference>;

// Leaves countLine alone and relies on the fixture writing a count that fits the list: in the
// malformed rows two pairs give a promise of 2.
ControlDatFile withConferences(fixtures::ConferenceLines lines) {
  ControlDatFile file;
  file.conferences = std::move(lines);
  return file;
}

// However a row writes its file, the BBS name, packet ID and account name must come out the same,
// so the loop checks them against fixed values.
TEST(ControlDat, ReadsTheNamesThePacketIdAndTheConferencesAsBoardsWriteThem) {
  ControlDatFile unixEnds;
  unixEnds.lineEnd = "\n";
  ControlDatFile macEnds;
  macEnds.lineEnd = "\r";
  ControlDatFile lowerCaseId;
  lowerCaseId.serialAndId = "30441, kilnbbs  ";
  // Covers blanks on both sides of a number and after names, which must not reach the result.
  ControlDatFile blanksAfterNames = withConferences({{" 1 ", "General   "}, {"2", "Pottery "}});
  blanksAfterNames.bbsName = "Kiln BBS    ";
  const Conferences kiln = {
      {0, "E-mail"}, {1, "General"}, {2, "Pottery"}, {10, "Glazes"}, {11, "Firing"}};
  // Conferences are expected in the file's order, 41002 before 32768, because sorting is not the
  // parser's work. An empty name is allowed, and CP437 bytes above 0x7F must come back unchanged.
  const struct {
    const char* what;
    std::string bytes;
    Conferences conferences;
  } cases[] = {
      {"CR LF", ControlDatFile().bytes(), kiln},
      {"LF", unixEnds.bytes(), kiln},
      {"CR", macEnds.bytes(), kiln},
      {"a DOS end of file", ControlDatFile().bytes() + "\x1A", kiln},
      {"an ID in lower case with blanks", lowerCaseId.bytes(), kiln},
      {"blanks around numbers and after names",
       blanksAfterNames.bytes(),
       {{1, "General"}, {2, "Pottery"}}},
      {"numbered from 1000",
       withConferences({{"1000", "Local: General"}, {"1001", "Local: Art"}, {"1002", "FsxNet"}})
           .bytes(),
       {{1000, "Local: General"}, {1001, "Local: Art"}, {1002, "FsxNet"}}},
      {"numbers above 32767, not in order",
       withConferences({{"41002", "DOVE-Net: Chat"},
                        {"32768", "Zone 32"},
                        {"65535", "Last"},
                        {"41001", "DOVE-Net: General"}})
           .bytes(),
       {{41002, "DOVE-Net: Chat"},
        {32768, "Zone 32"},
        {65535, "Last"},
        {41001, "DOVE-Net: General"}}},
      {"one conference, unnamed", withConferences({{"0", ""}}).bytes(), {{0, ""}}},
      {"CP437 names",
       withConferences({{"7", "Caf\x82 \xC4\xC4 T\x94pfer"}}).bytes(),
       {{7, "Caf\x82 \xC4\xC4 T\x94pfer"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BoardRead<ControlDat> read = parseControlDat(c.bytes);
    ASSERT_TRUE(read.ok()) << describeBoardProblem(read.problem());
    EXPECT_EQ("Kiln BBS", read.value().bbsName);
    EXPECT_EQ("KILNBBS", read.value().packetId);
    EXPECT_EQ("TOMAS PELLIGREW", read.value().accountName);
    EXPECT_EQ(c.conferences, read.value().conferences);
  }
}

TEST(ControlDat, LongNamesAreCutAndTheFileMayBeAsLargeAsTheLimit) {
  // The three names are 300, 400 and 256 bytes long and must all come back as 255; the 256 tests
  // the first length that is cut.
  ControlDatFile file = withConferences({{"1", std::string(300, 'n')}});
  file.bbsName = std::string(400, 'b');
  file.accountName = std::string(256, 'a');
  std::string bytes = file.bytes();
  // Fills the file up to exactly the limit. The padding comes after the conferences, where the
  // parser no longer reads, so size is the only thing it changes. The file must be smaller than
  // the limit beforehand, or the unsigned subtraction would wrap.
  bytes += std::string(kMaxBoardFileSize - bytes.size(), 'x');  // a long goodbye line
  const BoardRead<ControlDat> read = parseControlDat(bytes);
  ASSERT_TRUE(read.ok()) << describeBoardProblem(read.problem());
  EXPECT_EQ(std::string(255, 'b'), read.value().bbsName);
  EXPECT_EQ(std::string(255, 'a'), read.value().accountName);
  EXPECT_EQ((Conferences{{1, std::string(255, 'n')}}), read.value().conferences);

  const BoardRead<ControlDat> tooLarge = parseControlDat(bytes + "x");
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_EQ((BoardProblem{BoardFile::controlDat, 0, BoardProblemKind::tooLarge, 0, {}}),
            tooLarge.problem());
}

// The file of the default fixture cut after its first n lines.
std::string firstLines(std::size_t n) {
  const std::string bytes = ControlDatFile().bytes();
  std::size_t end = 0;
  // Each step moves past one CR LF, so end is where the next line begins. n must not exceed the
  // lines the file has: find would return npos, and adding 2 would wrap round to 1.
  for (std::size_t i = 0; i < n; ++i) end = bytes.find("\r\n", end) + 2;
  return bytes.substr(0, end);
}

TEST(ControlDat, AMalformedFileIsRefusedWithTheLineAndWhatIsWrong) {
  using K = BoardProblemKind;
  // The pointer to a member lets one helper spoil whichever text field a row names.
  const auto withLine = [](std::string ControlDatFile::*field, std::string value) {
    ControlDatFile file;
    file.*field = std::move(value);
    return file.bytes();
  };
  // Overrides only the count, so the fixture's five conferences stay and the two disagree.
  const auto withCount = [](std::string count) {
    ControlDatFile file;
    file.countLine = std::move(count);
    return file.bytes();
  };
  // With no file names after the pairs, a count that is too high runs into the end of the file and
  // not into a line of text.
  const auto withCountAndNoFileNames = [](std::string count) {
    ControlDatFile file;
    file.countLine = std::move(count);
    file.fileNamesAfter = false;
    return file.bytes();
  };
  const struct {
    const char* what;
    std::string bytes;
    std::size_t line;
    K kind;
    long number;
  } cases[] = {
      {"empty", "", 1, K::missingLine, 0},
      {"eight lines", firstLines(8), 9, K::missingLine, 0},
      {"ten lines", firstLines(10), 11, K::missingLine, 0},
      {"no comma on line 5", withLine(&ControlDatFile::serialAndId, "KILNBBS"), 5, K::noPacketId,
       0},
      {"nothing after the comma", withLine(&ControlDatFile::serialAndId, "30441,  "), 5,
       K::noPacketId, 0},
      {"blank account name", withLine(&ControlDatFile::accountName, "   "), 7, K::noAccountName, 0},
      {"count in words", withCount("four"), 11, K::countNotANumber, 0},
      {"count blank", withCount(""), 11, K::countNotANumber, 0},
      {"count negative", withCount("-1"), 11, K::countNotANumber, 0},
      {"count over 65,536 conferences", withCount("65536"), 11, K::countOutOfRange, 0},
      {"count of many digits", withCount("123456789012345678901234567890"), 11, K::countOutOfRange,
       0},
      {"a count of six for five pairs", withCount("5"), 22, K::conferenceNotANumber, 6},
      {"the same without file names after them", withCountAndNoFileNames("5"), 11,
       K::conferencesCut, 6},
      {"the largest count, a short file", withCountAndNoFileNames("65535"), 11, K::conferencesCut,
       65536},
      {"file ends after a number line", firstLines(11 + 2 * 2 + 1), 11, K::conferencesCut, 5},
      {"file ends after the count", firstLines(11), 11, K::conferencesCut, 5},
      {"conference number with a letter", withConferences({{"1", "A"}, {"12a", "B"}}).bytes(), 14,
       K::conferenceNotANumber, 2},
      {"conference number blank", withConferences({{"", "A"}}).bytes(), 12, K::conferenceNotANumber,
       1},
      {"conference number over 65535", withConferences({{"1", "A"}, {"65536", "B"}}).bytes(), 14,
       K::conferenceOutOfRange, 0},
      {"conference listed twice", withConferences({{"12", "A"}, {"13", "B"}, {"012", "C"}}).bytes(),
       16, K::duplicateConference, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BoardRead<ControlDat> read = parseControlDat(c.bytes);
    ASSERT_FALSE(read.ok());
    // The whole problem is compared, so a number set for a kind that should carry 0 fails too.
    EXPECT_EQ((BoardProblem{BoardFile::controlDat, c.line, c.kind, c.number, {}}), read.problem());
  }
}

}  // namespace
}  // namespace quorvel
