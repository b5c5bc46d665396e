/*
 * Checks the user's text for a range of problems, and how BoardRead tells a failure from a value.
 * The texts are compared whole, so rewording a message in describeBoardProblem means changing its
 * case here.
 */
#include "board/board_problem.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(BoardProblem, SaysTheFileTheLineAndWhatIsWrong) {
  using K = BoardProblemKind;
  // Covers the forms that vary: with a line and without one, with a number, with a key's name, and
  // conferenceNotANumber both with a promised count and with 0.
  const struct {
    BoardProblem problem;
    const char* text;
  } cases[] = {
      {{BoardFile::controlDat, 11, K::countNotANumber, 0, {}},
       "CONTROL.DAT line 11: the number of conferences is not a number"},
      {{BoardFile::controlDat, 11, K::conferencesCut, 12, {}},
       "CONTROL.DAT line 11: the file ends before the 12 conferences it promises"},
      {{BoardFile::controlDat, 22, K::conferenceNotANumber, 6, {}},
       "CONTROL.DAT line 22: the conference number is not a number (line 11 promises 6 "
       "conferences)"},
      {{BoardFile::toreaderExt, 3, K::conferenceNotANumber, 0, {}},
       "TOREADER.EXT line 3: the conference number is not a number"},
      {{BoardFile::controlDat, 0, K::tooLarge, 0, {}},
       "CONTROL.DAT: over 1048576 bytes, too large for a board's file"},
      {{BoardFile::toreaderExt, 4, K::duplicateConference, 41001, {}},
       "TOREADER.EXT line 4: conference 41001 is listed twice"},
      {{BoardFile::doorId, 6, K::repeatedKey, 0, "MIXEDCASE"},
       "DOOR.ID line 6: MIXEDCASE is given twice"},
      {{BoardFile::doorId, 3, K::noKey, 0, {}},
       "DOOR.ID line 3: no key before the \"=\" (KEY = value)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, describeBoardProblem(c.problem));
  }
}

TEST(BoardRead, AProblemIsTheBadDataErrorAndAValueIsSuccess) {
  const BoardRead<int> failed(BoardProblem{BoardFile::doorId, 2, BoardProblemKind::noKey, 0, {}});
  // Has to stop the test on failure: problem() uses std::get, which throws when the variant holds
  // a value instead.
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(Status::failure(error::kInternalError), failed.status());
  EXPECT_EQ(2u, failed.problem().line);
  // An int picks the value constructor, so the variant's index is 0 and ok() holds.
  const BoardRead<int> read(7);
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read.status().ok());
  EXPECT_EQ(7, read.value());
}

}  // namespace
}  // namespace quorvel
