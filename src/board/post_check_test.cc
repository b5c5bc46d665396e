/*
 * Runs checkPost against one board whose areas have different restrictions. The first test goes
 * through the refusals with a From that matches, the second varies only the From on an open area,
 * so the two parts of a verdict are tested separately.
 */
#include "board/post_check.h"

#include <gtest/gtest.h>

#include "board/board_fixtures.h"

namespace quorvel {
namespace {

using Refusal = PostVerdict::Refusal;

// KILNBBS: 0 E-mail (private only), 1 General (public only), 2 Pottery (read-only), 10 and 11.
BoardProfile kiln() {
  BoardRead<BoardProfile> read = readBoardProfile(
      fixtures::ControlDatFile().bytes(), std::nullopt,
      fixtures::crLfLines({"ALIAS Big Tom", "AREA 0 pP", "AREA 1 aO", "AREA 2 gR", "AREA 10 X"}));
  // Only records a failure; the next line still takes the value.
  EXPECT_TRUE(read.ok());
  return std::move(read).value();
}

TEST(CheckPost, RefusesWhatTheBoardWouldDropAndNamesTheNearestConferences) {
  const BoardProfile board = kiln();
  // For 12 the distances are 1 to 11, 2 to 10, 10 to 2, 11 to 1 and 12 to 0, so 0 is the one left
  // out. The other refusals leave nearest empty.
  const struct {
    const char* what;
    const char* packetId;
    std::uint16_t conference;
    bool isPrivate;
    Refusal refusal;
    std::vector<std::uint16_t> nearest;
  } cases[] = {
      {"an open area", "KILNBBS", 10, false, Refusal::none, {}},
      {"an area without an AREA line", "kilnbbs", 11, true, Refusal::none, {}},
      {"a typo of a conference", "KILNBBS", 12, false, Refusal::unknownConference, {1, 2, 10, 11}},
      {"far above every one", "KILNBBS", 65535, false, Refusal::unknownConference, {1, 2, 10, 11}},
      {"read-only", "KILNBBS", 2, false, Refusal::readOnly, {}},
      {"private into public only", "KILNBBS", 1, true, Refusal::publicOnly, {}},
      {"public into public only", "KILNBBS", 1, false, Refusal::none, {}},
      {"public into private only", "KILNBBS", 0, false, Refusal::privateOnly, {}},
      {"private into private only", "KILNBBS", 0, true, Refusal::none, {}},
      {"another board's packet", "VERT", 10, false, Refusal::otherBoard, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The alias in another case, so fromReplaced must stay false even in rows that are refused.
    const PostVerdict verdict = checkPost(board, c.packetId, c.conference, c.isPrivate, "BIG TOM");
    EXPECT_EQ(c.refusal, verdict.refusal);
    EXPECT_EQ(c.nearest, verdict.nearest);
    EXPECT_FALSE(verdict.fromReplaced);
  }
}

TEST(CheckPost, AFromThatIsNotTheNameTheBoardPostsUnderIsNoted) {
  const BoardProfile board = kiln();
  EXPECT_FALSE(checkPost(board, "KILNBBS", 10, false, "big tom ").fromReplaced);
  // The account's own name counts as replaced here, because the ALIAS line makes Big Tom the
  // posting name.
  EXPECT_TRUE(checkPost(board, "KILNBBS", 10, false, "TOMAS PELLIGREW").fromReplaced);
  EXPECT_TRUE(checkPost(board, "KILNBBS", 10, false, "SYSOP").fromReplaced);
}

}  // namespace
}  // namespace quorvel
