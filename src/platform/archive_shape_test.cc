/*
 * Runs archiveShapeRefusal over a table of member lists and checks the status each one gets:
 * success, or kInternalError with the cause of the rule broken.
 */
#include "platform/archive_shape.h"

#include <gtest/gtest.h>

#include "text/error_numbers.h"

namespace quorvel {
namespace {

TEST(ArchiveShape, RefusesWhatABoardWouldUnpackWrongly) {
  const struct {
    const char* what;
    // Each member is filled in field order: name, link, encrypted. So {"DOOR.DAT", false, true} is
    // encrypted and no link.
    std::vector<MemberFacts> members;
    Cause cause;  // none: accepted
  } cases[] = {
      {"a flat reply archive", {{"NORVABBS.MSG"}, {"HEADERS.DAT"}, {"DOOR.DAT"}}, Cause::none},
      {"no member", {}, Cause::none},
      {"dots inside a name", {{"a..b"}, {"..MSG"}}, Cause::none},
      {"a name from the root", {{"NORVABBS.MSG"}, {"/x"}}, Cause::unsafeMember},
      {"a name climbing out", {{"../x"}}, Cause::unsafeMember},
      {"a name climbing out further in", {{"a/../../x"}}, Cause::unsafeMember},
      {"DOS separators", {{"a\\..\\x"}}, Cause::unsafeMember},
      {"a drive", {{"C:x"}}, Cause::unsafeMember},
      {"an empty name", {{""}}, Cause::unsafeMember},
      {"a folder", {{"NORVABBS.MSG"}, {"FILES/"}}, Cause::folderMember},
      {"a link", {{"NORVABBS.MSG", true}}, Cause::linkMember},
      {"an encrypted member", {{"DOOR.DAT", false, true}}, Cause::encryptedMember},
      {"case twins", {{"DOOR.DAT"}, {"NORVABBS.MSG"}, {"door.dat"}}, Cause::twinMembers},
  };
  // The case twins stand apart, with NORVABBS.MSG between them: a name must be compared with every
  // earlier one, not just its neighbour.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Status shape = archiveShapeRefusal(c.members);
    if (c.cause == Cause::none) {
      EXPECT_TRUE(shape.ok());
    } else {
      // Refusals share this one number, so the cause alone tells which rule fired.
      EXPECT_EQ(error::kInternalError, shape.errorNumber);
      EXPECT_EQ(c.cause, shape.cause);
    }
  }
}

}  // namespace
}  // namespace quorvel
