/*
 * Feeds parseGroupLine a table of lines and compares each field of the result, then tries
 * groupListName on three arguments. A line that is no recipient must leave the texts empty and the
 * flag blank, because the parser fills them only after its last check.
 */
#include "group/group_line.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Kind = GroupLine::Kind;

TEST(ParseGroupLine, SplitsFieldsAtSingleBlanksAndSortsOutWhatCannotBeAddressed) {
  // In "NORVABBS REVA 801 " the third blank is at index 17 of 18 bytes, so nothing follows it and
  // the flag stays ' '; one more blank makes 19 bytes and gives '*'. A leading or doubled blank
  // yields an empty field, hence malformed, though leading blanks before ";" or "#" are skipped. A
  // tab is no blank: it stays inside a field, and alone it is malformed.
  const struct {
    const char* line;
    Kind kind;
    const char* packetId;
    const char* toName;
    const char* conference;
    char statusFlag;
  } cases[] = {
      {"NORVABBS REVA 801", Kind::recipient, "NORVABBS", "REVA", "801", ' '},
      {"NORVABBS REVA 801 ", Kind::recipient, "NORVABBS", "REVA", "801", ' '},
      {"NORVABBS REVA 801  ", Kind::recipient, "NORVABBS", "REVA", "801", '*'},
      {"NORVABBS REVA 801 P and more words", Kind::recipient, "NORVABBS", "REVA", "801", '*'},
      {"NORVABBS Reva;van;Holtmann 801", Kind::recipient, "NORVABBS", "REVA VAN HOLTMANN", "801",
       ' '},
      {"norvabbs reva main", Kind::recipient, "NORVABBS", "REVA", "MAIN", ' '},
      {"NORVA\tBBS REVA\tH 8\t01", Kind::recipient, "NORVA\tBBS", "REVA\tH", "8\t01", ' '},
      {"; NORVABBS REVA 801", Kind::comment, "", "", "", ' '},
      {";", Kind::comment, "", "", "", ' '},
      {"#kilnbbs Sysop 12", Kind::comment, "", "", "", ' '},
      {"# the staff of both boards", Kind::comment, "", "", "", ' '},
      {"   ; indented", Kind::comment, "", "", "", ' '},
      {"  #kilnbbs Sysop 12", Kind::comment, "", "", "", ' '},
      {"kiln#bbs Sysop 12", Kind::recipient, "KILN#BBS", "SYSOP", "12", ' '},
      {"", Kind::blank, "", "", "", ' '},
      {"    ", Kind::blank, "", "", "", ' '},
      {"NORVABBS", Kind::malformed, "", "", "", ' '},
      {"NORVABBS REVA", Kind::malformed, "", "", "", ' '},
      {"NORVABBS REVA ", Kind::malformed, "", "", "", ' '},
      {" NORVABBS REVA 801", Kind::malformed, "", "", "", ' '},
      {"NORVABBS  REVA 801", Kind::malformed, "", "", "", ' '},
      {"NORVABBS REVA  801", Kind::malformed, "", "", "", ' '},
      {"\t", Kind::malformed, "", "", "", ' '},
  };
  for (const auto& c : cases) {
    // The cases share the same expectations, so the trace tells which line failed.
    SCOPED_TRACE(testing::Message() << "line \"" << c.line << "\"");
    const GroupLine parsed = parseGroupLine(c.line);
    EXPECT_EQ(c.kind, parsed.kind);
    EXPECT_EQ(c.packetId, parsed.packetId);
    EXPECT_EQ(c.toName, parsed.toName);
    EXPECT_EQ(c.conference, parsed.conference);
    EXPECT_EQ(c.statusFlag, parsed.statusFlag);
  }
}

// Only the first character goes: a path after it and the case of the name are kept, and "#" alone
// leaves just the extension.
TEST(GroupListName, DropsTheMarkOfGroupModeAndAddsTheExtension) {
  EXPECT_EQ("STAFF.grp", groupListName("#STAFF"));
  EXPECT_EQ("LISTS/STAFF.grp", groupListName("#LISTS/STAFF"));
  EXPECT_EQ(".grp", groupListName("#"));
}

}  // namespace
}  // namespace quorvel
