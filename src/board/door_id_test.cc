/*
 * Gives parseDoorId small DOOR.ID texts and checks the fields or the problem that comes back. The
 * first test reads one file with all the known keys, the second varies how lines are written, and
 * the third expects a refusal with its line, kind and key, then shows that a file right at the
 * CONTROLTYPE limit is still read.
 */
#include "board/door_id.h"

#include <gtest/gtest.h>

#include "board/board_file_text.h"
#include "board/board_fixtures.h"

namespace quorvel {

namespace {

using fixtures::crLfLines;
using Types = std::vector<std::string>;

// The blanks after the SYSTEM value must be gone, and the three CONTROLTYPE lines must keep their
// order.
TEST(DoorId, ReadsTheKeysBoardsWrite) {
  const BoardRead<DoorId> door = parseDoorId(crLfLines({
      "DOOR = Synchronet",
      "VERSION = 3.20",
      "SYSTEM = Synchronet BBS for Linux  ",
      "CONTROLNAME = SBBS",
      "CONTROLTYPE = ADD",
      "CONTROLTYPE = DROP",
      "CONTROLTYPE = YOURS",
      "RECEIPT",
      "MIXEDCASE = YES",
      "FIDOTAG = YES",
  }));
  ASSERT_TRUE(door.ok()) << describeBoardProblem(door.problem());
  EXPECT_EQ("Synchronet", door.value().door);
  EXPECT_EQ("3.20", door.value().version);
  EXPECT_EQ("Synchronet BBS for Linux", door.value().system);
  EXPECT_EQ("SBBS", door.value().controlName);
  EXPECT_EQ((Types{"ADD", "DROP", "YOURS"}), door.value().controlTypes);
  EXPECT_TRUE(door.value().receipt);
  EXPECT_TRUE(door.value().mixedCase);
  EXPECT_TRUE(door.value().fidoTag);
}

TEST(DoorId, KeysInAnyCaseBlanksAroundTheEqualsSignAndMixedCaseOnlyWhenYes) {
  // Only the first "=" divides a line, so "CONTROLNAME = A=B" keeps "A=B". Two rows also leave the
  // end of the last line off, which must not lose it. A file with no lines at all is valid and
  // leaves the defaults.
  const struct {
    const char* what;
    std::string bytes;
    std::string controlName;
    bool mixedCase;
  } cases[] = {
      {"lower-case keys, LF ends", "controlname=KILN\nmixedcase=yes\n", "KILN", true},
      {"blanks and empty lines", "\r\n   ControlName   =   KILN DOOR  \r\n\r\nMixedCase = Yes",
       "KILN DOOR", true},
      {"MIXEDCASE = NO", crLfLines({"CONTROLNAME = KILN", "MIXEDCASE = NO"}), "KILN", false},
      {"MIXEDCASE without a value", crLfLines({"MIXEDCASE"}), "", false},
      {"no MIXEDCASE, unknown keys passed over",
       crLfLines({"CONTROLNAME = KILN", "LANGUAGE = EN", "SOME NOTE", "X = 1 = 2"}), "KILN", false},
      {"a value holding \"=\"", crLfLines({"CONTROLNAME = A=B"}), "A=B", false},
      {"a long value is cut", "CONTROLNAME = " + std::string(300, 'c'), std::string(255, 'c'),
       false},
      {"empty file", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BoardRead<DoorId> door = parseDoorId(c.bytes);
    ASSERT_TRUE(door.ok()) << describeBoardProblem(door.problem());
    EXPECT_EQ(c.controlName, door.value().controlName);
    EXPECT_EQ(c.mixedCase, door.value().mixedCase);
  }
}

TEST(DoorId, AMalformedFileIsRefusedWithTheLineAndWhatIsWrong) {
  using K = BoardProblemKind;
  std::vector<std::string> manyTypes(kMaxControlTypes, "CONTROLTYPE = ADD");
  // Made before the next push_back, so this text holds exactly as many lines as are allowed while
  // manyTypes goes on to hold one more.
  const std::string allTypes = crLfLines(manyTypes);
  // In lower case, to show that the limit counts keys whatever their case.
  manyTypes.push_back("controltype = DROP");
  // The key is expected in upper case even when the repeated line wrote "door". In the size row
  // the added newlines are only empty lines, which would otherwise be skipped, so the size alone
  // causes the refusal.
  const struct {
    const char* what;
    std::string bytes;
    std::size_t line;
    K kind;
    std::string key;
  } cases[] = {
      {"nothing before the equals sign", crLfLines({"DOOR = Kiln", "  = YES"}), 2, K::noKey, ""},
      {"DOOR twice", crLfLines({"DOOR = Kiln", "VERSION = 1", "door = Other"}), 3, K::repeatedKey,
       "DOOR"},
      {"MIXEDCASE twice, yes then no", crLfLines({"MIXEDCASE = YES", "MIXEDCASE = NO"}), 2,
       K::repeatedKey, "MIXEDCASE"},
      {"RECEIPT twice", crLfLines({"RECEIPT", "Receipt"}), 2, K::repeatedKey, "RECEIPT"},
      {"one CONTROLTYPE too many", crLfLines(manyTypes), kMaxControlTypes + 1,
       K::tooManyControlTypes, ""},
      {"over the size limit", allTypes + std::string(kMaxBoardFileSize, '\n'), 0, K::tooLarge, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BoardRead<DoorId> door = parseDoorId(c.bytes);
    ASSERT_FALSE(door.ok());
    EXPECT_EQ((BoardProblem{BoardFile::doorId, c.line, c.kind, 0, c.key}), door.problem());
  }
  // As many CONTROLTYPE lines as are kept are no fault.
  const BoardRead<DoorId> full = parseDoorId(allTypes);
  // value() is asked for only once the read is known to have succeeded.
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(kMaxControlTypes, full.value().controlTypes.size());
}

}  // namespace
}  // namespace quorvel
