#include "compose/qwke_lines.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Lines = std::vector<std::string>;

TEST(QwkeLines, OnlyFieldsOverTwentyFiveCharactersGetALineInFixedOrder) {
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
  EXPECT_EQ((Lines{"To: " + to, "From: " + from, ""}),
            qwkeLines(from, to, "Parts", 1, QwkeOrder::mailToAddress));
  EXPECT_EQ((Lines{"From: " + from, "To: " + to, ""}), qwkeLines(from, to, "Parts", 1));
}

TEST(QwkeLines, ValuesAreCutAtSeventyOneCharactersAndTheNumberStillFits) {
  const std::string subject(100, 's');
  EXPECT_EQ(std::string(71, 's'), qwkeSubjectValue(subject, 1));
  EXPECT_EQ(std::string(69, 's') + " 2", qwkeSubjectValue(subject, 2));
  EXPECT_EQ(std::string(67, 's') + " 100", qwkeSubjectValue(subject, 100));
  EXPECT_EQ("Short 3", qwkeSubjectValue("Short", 3));
  const Lines lines = qwkeLines(std::string(80, 'F'), "ALL", "Hi", 1);
  EXPECT_EQ((Lines{"From: " + std::string(71, 'F'), ""}), lines);
}

}  // namespace
}  // namespace quorvel
