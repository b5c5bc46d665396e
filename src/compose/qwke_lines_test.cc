/*
 * Checks which long-name and long-subject lines a message gets, and how their values are cut and
 * numbered. The first two tests compare whole line lists from qwkeLines, so order counts as much
 * as content. A list that holds any line ends in an empty string, while a message that needs none
 * yields an empty list. The last two tests take the subject value on its own, in characters and
 * then in bytes.
 */
#include "compose/qwke_lines.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Lines = std::vector<std::string>;

TEST(QwkeLines, OnlyFieldsOverTwentyFiveCharactersGetALineInFixedOrder) {
  // Exactly 25 characters still gets no line, so this value marks the limit from below.
  const std::string name25(25, 'N');
  const std::string name30 = "REVA HOLTMANN OF THE NORTHERN";  // 29
  const std::string subject46 = "Minutes of the board meeting of 22 December 26";
  ASSERT_EQ(46u, subject46.size());
  const struct {
    std::string from, to, subject;
    int part;
    Lines expected;
  } cases[] = {
      {name25, name25, std::string(25, 's'), 1, {}},
      {name30, "ALL", "Hi", 1, {"From: " + name30, ""}},
      {name25, name30, subject46, 1, {"To: " + name30, "Subject: " + subject46, ""}},
      {name30,
       name30,
       subject46,
       2,
       {"From: " + name30, "To: " + name30, "Subject: " + subject46 + " 2", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + "|" + c.to + "|" + c.subject);
    EXPECT_EQ(c.expected, qwkeLines(c.from, c.to, c.subject, c.part));
  }
}

TEST(QwkeLines, MailToAnAddressPutsToAndSubjectFirst) {
  const std::string from = "TOMAS PELLIGREW OF THE KILN WORKSHOP";
  const std::string to = "bob.smith@mail.example.org";
  const std::string subject = "Parts for the kiln, as ordered on Monday";
  EXPECT_EQ((Lines{"To: " + to, "Subject: " + subject, "From: " + from, ""}),
            qwkeLines(from, to, subject, 1, QwkeOrder::mailToAddress));
  // Without a long subject, From moves up to stand directly after To.
  EXPECT_EQ((Lines{"To: " + to, "From: " + from, ""}),
            qwkeLines(from, to, "Parts", 1, QwkeOrder::mailToAddress));
  EXPECT_EQ((Lines{"From: " + from, "To: " + to, ""}), qwkeLines(from, to, "Parts", 1));
}

TEST(QwkeLines, ValuesAreCutAtSeventyOneCharactersAndTheNumberStillFits) {
  const std::string subject(100, 's');
  EXPECT_EQ(std::string(71, 's'), qwkeSubjectValue(subject, 1));
  EXPECT_EQ(std::string(69, 's') + " 2", qwkeSubjectValue(subject, 2));
  // The cut makes room for the number: 67 + 4 characters for " 100" is 71 again.
  EXPECT_EQ(std::string(67, 's') + " 100", qwkeSubjectValue(subject, 100));
  EXPECT_EQ("Short 3", qwkeSubjectValue("Short", 3));
  const Lines lines = qwkeLines(std::string(80, 'F'), "ALL", "Hi", 1);
  // The label is not counted: "From: " stands before a full 71 characters.
  EXPECT_EQ((Lines{"From: " + std::string(71, 'F'), ""}), lines);
}

TEST(QwkeLines, Utf8ValuesAreCutBetweenCharactersAndWholeSubjectsAreNot) {
  std::string cjk;
  for (int i = 0; i < 30; ++i) cjk += "\xE6\x97\xA5";  // 90 bytes, 3 to a character
  // 71 bytes hold 23 characters; with " 2" 69 bytes hold 23 as well.
  EXPECT_EQ(cjk.substr(0, 69), qwkeSubjectValue(cjk, 1, true));
  EXPECT_EQ(cjk.substr(0, 69) + " 2", qwkeSubjectValue(cjk, 2, true));
  EXPECT_EQ((Lines{"Subject: " + cjk.substr(0, 69), ""}),
            qwkeLines("SAM", "ALL", cjk, 1, QwkeOrder::fromToSubject, true));
  // 71 is 23 * 3 + 2, so the last character loses its third byte.
  EXPECT_EQ(cjk.substr(0, 71), qwkeSubjectValue(cjk, 1));  // CP437 bytes: cut where they are
  EXPECT_EQ(cjk, wholeSubjectValue(cjk, 1));
  EXPECT_EQ(cjk + " 12", wholeSubjectValue(cjk, 12));
}

}  // namespace
}  // namespace quorvel
