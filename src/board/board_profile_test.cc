/*
 * Builds a board's files in memory, has readBoardProfile join them into a BoardProfile and checks
 * the profile's answers. CONTROL.DAT is given in each test, while DOOR.ID and TOREADER.EXT may be
 * nullopt, which stands for a file the packet lacks. Tests of readable boards go through
 * profileOf; the test of malformed files calls readBoardProfile itself to see the problem. Most
 * checks are rows of a table run in a loop, with SCOPED_TRACE telling which row failed.
 */
#include "board/board_profile.h"

#include <gtest/gtest.h>

#include "board/board_fixtures.h"

namespace quorvel {

namespace {

using fixtures::ControlDatFile;
using fixtures::crLfLines;
using Numbers = std::vector<std::uint16_t>;

std::string controlDat(std::string serialAndId, fixtures::ConferenceLines conferences) {
  ControlDatFile file;
  file.serialAndId = std::move(serialAndId);
  file.conferences = std::move(conferences);
  return file.bytes();
}

// Callers pass temporaries that die at the end of the calling statement, so the tests rely on the
// profile owning its text and not pointing into these bytes.
BoardProfile profileOf(std::string_view controlDatBytes,
                       std::optional<std::string_view> doorId = std::nullopt,
                       std::optional<std::string_view> toreaderExt = std::nullopt) {
  BoardRead<BoardProfile> read = readBoardProfile(controlDatBytes, doorId, toreaderExt);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
  // return. The message, and with it problem(), is evaluated only when the check fails.
  EXPECT_TRUE(read.ok()) << describeBoardProblem(read.problem());
  // After a failed read the test goes on with an empty profile, since there is no value to take;
  // the failure is already recorded.
  return read.ok() ? std::move(read).value() : BoardProfile(ControlDat{}, {}, {});
}

// What a check asks of one conference number.
struct Asked {
  // The defaults let a row such as {10, "Glazes"} mean an area without restrictions.
  std::uint16_t number;
  const char* name;  // none: the board lacks the conference
  bool readOnly = false;
  bool publicOnly = false;
  bool privateOnly = false;
};

// Follows four boards from their files to each answer of the profile. Only the row with a
// TOREADER.EXT expects qwke; a DOOR.ID alone does not bring it about, as the first two rows show.
TEST(BoardProfile, AnswersForTheConferencesOfBoardsAsTheyNumberThem) {
  // Numbered from 1000 up, with names and subjects in mixed case.
  const std::string fromThousand =
      controlDat("1,VERTBBS", {{"1000", "General"}, {"1001", "Art"}, {"1010", "fsxNet: Gen"}});
  const std::string fromThousandDoor = crLfLines({"DOOR = Vert", "MIXEDCASE = YES"});
  // Groups of a thousand: numbers above 32767 up to 65535, no TOREADER.EXT for a new account.
  const std::string groups = controlDat(
      "77,DOVE", {{"0", "E-mail"}, {"1001", "Local"}, {"33001", "Zone 32"}, {"65535", "Last"}});
  const std::string groupsDoor = crLfLines({"DOOR = Synchronet", "CONTROLNAME = SBBS"});
  // Read-only and public-only areas, and an AREA line for a conference the board lacks.
  const std::string kiln = ControlDatFile().bytes();
  // ALIAS changes the posting name but not the account name. By the rows below, "pP" makes area 0
  // private-only, "aO" makes 1 public-only, "gR" makes 2 read-only, "OR" makes 11 both public-only
  // and read-only, and "X" restricts nothing.
  const std::string kilnExt = crLfLines({"ALIAS Big Tom", "AREA 0 pP", "AREA 1 aO", "AREA 2 gR",
                                         "AREA 10 X", "AREA 11 OR", "AREA 99 R"});
  const struct {
    const char* what;
    std::string controlDat;
    std::optional<std::string> doorId;
    std::optional<std::string> toreaderExt;
    const char* packetId;
    const char* postingName;
    bool qwke;
    bool mixedCase;
    std::vector<Asked> asked;
  } cases[] = {
      {"from 1000",
       fromThousand,
       fromThousandDoor,
       std::nullopt,
       "VERTBBS",
       "TOMAS PELLIGREW",
       false,
       true,
       {{1000, "General"}, {1010, "fsxNet: Gen"}, {0, nullptr}, {1002, nullptr}}},
      {"above 32767",
       groups,
       groupsDoor,
       std::nullopt,
       "DOVE",
       "TOMAS PELLIGREW",
       false,
       false,
       {{0, "E-mail"}, {33001, "Zone 32"}, {65535, "Last"}, {32768, nullptr}, {65534, nullptr}}},
      {"read-only and public-only areas",
       kiln,
       std::nullopt,
       kilnExt,
       "KILNBBS",
       "Big Tom",
       true,
       false,
       {{0, "E-mail", false, false, true},
        {1, "General", false, true, false},
        {2, "Pottery", true, false, false},
        {10, "Glazes"},
        {11, "Firing", true, true, false},
        {99, nullptr}}},
      {"no DOOR.ID or TOREADER.EXT",
       kiln,
       std::nullopt,
       std::nullopt,
       "KILNBBS",
       "TOMAS PELLIGREW",
       false,
       false,
       {{0, "E-mail"}, {2, "Pottery"}, {12, nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An optional string converts to an optional view and stays empty if it was empty, so a row's
    // nullopt arrives as a missing file.
    const BoardProfile profile = profileOf(c.controlDat, c.doorId, c.toreaderExt);
    EXPECT_EQ("Kiln BBS", profile.bbsName());
    EXPECT_EQ(c.packetId, profile.packetId());
    EXPECT_EQ("TOMAS PELLIGREW", profile.accountName());
    EXPECT_EQ(c.postingName, profile.postingName());
    EXPECT_EQ(c.qwke, profile.qwke());
    EXPECT_EQ(c.mixedCase, profile.mixedCase());
    // door() must tell a missing DOOR.ID from one that was read, so it is compared with whether
    // the row gave the file.
    EXPECT_EQ(c.doorId.has_value(), profile.door().has_value());
    for (const Asked& a : c.asked) {
      SCOPED_TRACE(a.number);
      EXPECT_EQ(a.name != nullptr, profile.hasConference(a.number));
      // A conference the board lacks has no name at all, which differs from an empty name. Its
      // three flags must be false as well: 99 has an "AREA 99 R" line, yet is not reported as
      // read-only.
      EXPECT_EQ(a.name ? std::optional<std::string_view>(a.name) : std::nullopt,
                profile.conferenceName(a.number));
      EXPECT_EQ(a.readOnly, profile.isReadOnly(a.number));
      EXPECT_EQ(a.publicOnly, profile.isPublicOnly(a.number));
      EXPECT_EQ(a.privateOnly, profile.isPrivateOnly(a.number));
    }
  }
}

// parseControlDat keeps the file's order, so the sorting seen here belongs to the profile: 41002,
// 7, 41001 come out as 7, 41001, 41002.
TEST(BoardProfile, ConferencesInAscendingOrderWhateverTheFilesOrder) {
  const BoardProfile profile =
      profileOf(controlDat("1,KILNBBS", {{"41002", "B"}, {"7", "A"}, {"41001", "C"}}));
  Numbers numbers;
  for (const BoardConference& c : profile.conferences()) numbers.push_back(c.number);
  // The extra parentheses keep the macro from taking the commas inside the braces as separators of
  // its arguments.
  EXPECT_EQ((Numbers{7, 41001, 41002}), numbers);
}

// Distance decides which numbers are chosen, and only then are they put in ascending order. For 60
// the distances are 40 to 100, 49 to 11, 50 to 10, 58 to 2 and 59 to 1, so 1 is left out and the
// answer is 2, 10, 11, 100.
TEST(BoardProfile, TheNearestConferencesAreTheClosestFourInAscendingOrder) {
  const BoardProfile kiln = profileOf(
      controlDat("1,KILNBBS",
                 {{"1", "a"}, {"2", "b"}, {"10", "c"}, {"11", "d"}, {"100", "e"}, {"65535", "f"}}));
  const BoardProfile two = profileOf(controlDat("1,KILNBBS", {{"10", "a"}, {"20", "b"}}));
  const struct {
    // A reference, so both profiles must be declared before the table and outlive it.
    const BoardProfile& profile;
    std::uint16_t number;
    std::size_t count;
    Numbers nearest;
  } cases[] = {
      {kiln, 12, 4, {1, 2, 10, 11}},
      {kiln, 60, 4, {2, 10, 11, 100}},
      {kiln, 0, 4, {1, 2, 10, 11}},
      {kiln, 65534, 4, {10, 11, 100, 65535}},
      {kiln, 65535, 2, {100, 65535}},  // the number itself when the board has it
      {kiln, 10, 1, {10}},
      {kiln, 12, 0, {}},
      {kiln, 12, 10, {1, 2, 10, 11, 100, 65535}},
      {two, 15, 1, {10}},  // of two at the same distance, the lower
      {two, 16, 1, {20}},
      {two, 15, 4, {10, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(c.nearest, c.profile.nearestConferences(c.number, c.count));
  }
  // Without a count the answer is the same as with 4.
  EXPECT_EQ((Numbers{1, 2, 10, 11}), kiln.nearestConferences(12));
}

// Case and a trailing blank are overlooked, but a mere beginning is no match: "KILNBB" and "TOMAS"
// both fail.
TEST(BoardProfile, PacketIdAndPostingNameMatchWithoutRegardToCase) {
  const BoardProfile plain = profileOf(ControlDatFile().bytes());
  const BoardProfile aliased =
      profileOf(ControlDatFile().bytes(), std::nullopt, crLfLines({"ALIAS Big Tom"}));
  const struct {
    const BoardProfile& profile;
    const char* id;
    bool idMatches;
    const char* name;
    bool nameMatches;
  } cases[] = {
      {plain, "KILNBBS", true, "TOMAS PELLIGREW", true},
      {plain, "kilnbbs ", true, "Tomas Pelligrew", true},
      {plain, "KILNBB", false, "TOMAS", false},
      {plain, "NORVABBS", false, "Big Tom", false},
      {aliased, "KILNBBS", true, "BIG TOM", true},
      {aliased, "KILNBBS", true, "TOMAS PELLIGREW", false},  // the alias is the name it posts under
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + "|" + c.name);
    EXPECT_EQ(c.idMatches, c.profile.matchesPacketId(c.id));
    EXPECT_EQ(c.nameMatches, c.profile.isPostingName(c.name));
  }
}

// Row one breaks all three files, row two the last two, row three only TOREADER.EXT, so each row
// shows which file is reported when later ones are bad too.
TEST(BoardProfile, TheFirstMalformedFileIsTheFailure) {
  ControlDatFile badCount;
  badCount.countLine = "x";
  const std::string kiln = ControlDatFile().bytes();
  const std::string badDoor = crLfLines({"= YES"});
  const std::string badExt = crLfLines({"AREA 1 R", "AREA 1 O"});
  const struct {
    const char* what;
    std::string controlDat;
    std::optional<std::string> doorId;
    std::optional<std::string> toreaderExt;
    BoardFile file;
    std::size_t line;
  } cases[] = {
      {"CONTROL.DAT before the others", badCount.bytes(), badDoor, badExt, BoardFile::controlDat,
       11},
      {"DOOR.ID before TOREADER.EXT", kiln, badDoor, badExt, BoardFile::doorId, 1},
      {"TOREADER.EXT", kiln, std::nullopt, badExt, BoardFile::toreaderExt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BoardRead<BoardProfile> read = readBoardProfile(c.controlDat, c.doorId, c.toreaderExt);
    // ASSERT ends the test here, so problem() is asked only of a read that failed.
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(c.file, read.problem().file);
    EXPECT_EQ(c.line, read.problem().line);
    EXPECT_FALSE(read.status().ok());
  }
}

}  // namespace
}  // namespace quorvel
