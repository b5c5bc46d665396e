/*
 * Tests AreaFlags and parseToreaderExt with tables of input and expected result. Flag strings are
 * checked through the named accessors and through text(). Whole files, put together by crLfLines,
 * are checked for the values read from good lines and for the exact BoardProblem a bad one gives.
 */
#include "board/toreader_ext.h"

#include <gtest/gtest.h>

#include "board/board_file_text.h"
#include "board/board_fixtures.h"

namespace quorvel {

namespace {

using fixtures::crLfLines;

TEST(AreaFlags, CaseSensitiveFlagsAndEveryOtherByteKept) {
  // The text column holds the flags sorted by byte value and without repeats: "&" (0x26) comes
  // before the capitals and those before the small letters, so "agXE&" gives "&EXag".
  const struct {
    const char* flags;
    bool readOnly, publicOnly, privateOnly, either;
    const char* text;
  } cases[] = {
      {"aR", true, false, false, false, "Ra"},  {"O", false, true, false, false, "O"},
      {"pPX", false, false, true, true, "PXp"}, {"agXE&", false, false, false, true, "&EXag"},
      {"ro", false, false, false, false, "or"},  // read-only and public-only are capitals
      {"", false, false, false, false, ""},     {"ZZHL?", false, false, false, false, "?HLZ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const AreaFlags flags(c.flags);
    EXPECT_EQ(c.readOnly, flags.readOnly());
    EXPECT_EQ(c.publicOnly, flags.publicOnly());
    EXPECT_EQ(c.privateOnly, flags.privateOnly());
    EXPECT_EQ(c.either, flags.eitherPrivacy());
    EXPECT_EQ(c.text, flags.text());
  }
}

TEST(ToreaderExt, ReadsAliasAndAreaLinesAndPassesOverOthers) {
  // Two of the lines passed over get there by different ways: "RESETALL" is longer than five
  // letters, so its keyword is left empty, while "AREAS" fits the length but equals neither
  // keyword.
  const BoardRead<ToreaderExt> read = parseToreaderExt(crLfLines({
      "ALIAS   Big Tom  ",
      "AREA 1 aX",
      "area 2 pR",
      "AREA 41001",
      "   AREA   65535   gO   ignored",
      "RESETALL",
      "",
      "AREAS 5 R",
  }));
  ASSERT_TRUE(read.ok()) << describeBoardProblem(read.problem());
  EXPECT_EQ(std::optional<std::string>("Big Tom"), read.value().alias);
  const std::vector<AreaLine>& areas = read.value().areas;
  // Fatal on a mismatch, because the loop below indexes the four expected entries by the size of
  // areas.
  ASSERT_EQ(4u, areas.size());
  const struct {
    std::uint16_t conference;
    const char* flags;
  } expected[] = {{1, "Xa"}, {2, "Rp"}, {41001, ""}, {65535, "Og"}};
  for (std::size_t i = 0; i < areas.size(); ++i) {
    EXPECT_EQ(expected[i].conference, areas[i].conference);
    EXPECT_EQ(expected[i].flags, areas[i].flags.text());
  }

  const BoardRead<ToreaderExt> empty = parseToreaderExt("");
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty.value().alias);
  EXPECT_TRUE(empty.value().areas.empty());
}

TEST(ToreaderExt, AMalformedFileIsRefusedWithTheLineAndWhatIsWrong) {
  using K = BoardProblemKind;
  const struct {
    const char* what;
    std::string bytes;
    std::size_t line;
    K kind;
    long number;
    std::string name;
  } cases[] = {
      {"ALIAS without a name", crLfLines({"AREA 1 X", "ALIAS   "}), 2, K::noAlias, 0, ""},
      {"two ALIAS lines", crLfLines({"ALIAS Tom", "alias Thomas"}), 2, K::repeatedKey, 0, "ALIAS"},
      {"AREA without a number", crLfLines({"AREA"}), 1, K::conferenceNotANumber, 0, ""},
      {"AREA with flags for a number", crLfLines({"AREA 1 X", "AREA RX"}), 2,
       K::conferenceNotANumber, 0, ""},
      {"AREA over 65535", crLfLines({"AREA 70000 R"}), 1, K::conferenceOutOfRange, 0, ""},
      {"two AREA lines for one conference", crLfLines({"AREA 12 R", "AREA 13 O", "AREA 12 X"}), 3,
       K::duplicateConference, 12, ""},
      {"over the size limit", std::string(kMaxBoardFileSize + 1, '\n'), 0, K::tooLarge, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BoardRead<ToreaderExt> read = parseToreaderExt(c.bytes);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ((BoardProblem{BoardFile::toreaderExt, c.line, c.kind, c.number, c.name}),
              read.problem());
  }
}

}  // namespace
}  // namespace quorvel
