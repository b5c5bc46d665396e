// Group mode on a real disk: every part to every recipient line, each in its board's packet.
#include <gtest/gtest.h>

#include "harness.h"
#include "packet/packet_reader.h"
#include "text/text_rules.h"

namespace quorvel::e2e {
namespace {

// Runs the built program in group mode inside fresh scratch directories and judges it by its exit
// status, its streams and the packets left on disk. kPost is the shared command line: its last
// argument, #staff, points the program at STAFF.GRP, whose lines give board, recipient and
// conference in place of the two unused arguments. contentsOf turns a packet's bytes into messages
// and toName strips their padding, so that the checks can follow the order in which parts and
// recipients were written.
const std::string kBinary = QUORVEL_BINARY;
const std::vector<std::string> kPost = {"msg.txt", "unused",  "Tomas;Pelligrew",
                                        "unused",  "Minutes", "#staff"};
constexpr std::string_view kProcessing = "Processing Names In          : STAFF.GRP\n\n";

// A packet that is absent or unreadable fails the test and comes back empty, so the callers'
// ASSERT on the message count stops them before they index into it.
ReplyPacketContents contentsOf(const std::optional<std::string>& bytes) {
  EXPECT_TRUE(bytes.has_value());
  Result<ReplyPacketContents> contents = readReplyPacket(bytes.value_or(""));
  EXPECT_TRUE(contents.ok());
  return contents.ok() ? contents.value() : ReplyPacketContents{};
}

std::string toName(const PacketMessage& message) {
  return std::string(trimTrailingBlanks(message.toName));
}

TEST(GroupMode, ListWithoutRecipientsPostsNothing) {
  for (const std::string list : {"", "; only a comment\r\n;another\r\n"}) {
    ScratchDirectory dir;
    dir.write("msg.txt", dosLines(80));
    dir.write("staff.grp", list);
    const Outcome outcome = run(kBinary, {kPost, dir.path()});
    EXPECT_EQ(65, outcome.status);
    EXPECT_EQ("STAFF.GRP names no recipient: nothing was posted\n", outcome.err);
    EXPECT_EQ(std::string::npos, outcome.out.find("Processing Names In"));
    // The exact listing shows that neither a packet nor a leftover file appeared. The list is
    // spelled in lower case on disk, yet the error above names it STAFF.GRP.
    EXPECT_EQ((std::vector<std::string>{"msg.txt", "staff.grp"}), dir.entries());
  }
}

TEST(GroupMode, RecipientsOfOneBoardShareItsPacketInListOrder) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  dir.write("STAFF.GRP", "norvabbs Reva;Holtmann 801\r\nnorvabbs Ada 802 p\r\n");
  const Outcome outcome = run(kBinary, {kPost, dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  // One unbroken string, so both recipients must follow the heading directly and in list order;
  // the p after 802 turns the wording to private.
  EXPECT_NE(
      std::string::npos,
      outcome.out.find(std::string(kProcessing) +
                       "Packet                       : NORVABBS\n"
                       "Message Sent To              : REVA HOLTMANN\n"
                       "Conference Number            : 801  and is considered Public\n"
                       "The Message Subject is       : Minutes                  \n"
                       "Packet                       : NORVABBS\n"
                       "Message Sent To              : ADA\n"
                       "Conference Number            : 802 and is considered ** PRIVATE **\n"));
  const ReplyPacketContents packet = contentsOf(dir.read("NORVABBS.MSG"));
  ASSERT_EQ(2u, packet.messages.size());
  EXPECT_EQ("REVA HOLTMANN", toName(packet.messages[0]));
  EXPECT_EQ(801, packet.messages[0].conferenceNumber);
  EXPECT_EQ("ADA", toName(packet.messages[1]));
  EXPECT_EQ('*', packet.messages[1].status);
}

TEST(GroupMode, EveryPartGoesToEveryRecipientInTurn) {
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(200));  // three parts
  dir.write("staff.grp", "norvabbs Reva 801\r\nnorvabbs Ada 12\r\n");
  ASSERT_EQ(0, run(kBinary, {kPost, dir.path()}).status);
  const ReplyPacketContents packet = contentsOf(dir.read("NORVABBS.MSG"));
  ASSERT_EQ(6u, packet.messages.size());
  // Parts advance slower than recipients: three parts times two recipients give six messages, part
  // 1 to Reva and Ada before part 2 to either.
  const std::string order[] = {"REVA", "ADA", "REVA", "ADA", "REVA", "ADA"};
  const std::string parts[] = {" ", " ", "2", "2", "3", "3"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(order[i], toName(packet.messages[i]));
    // The subject field is 25 characters wide; the part number takes the last one, index 24, which
    // stays blank in the first part.
    EXPECT_EQ(parts[i], packet.messages[i].subject.substr(24));
  }
}

TEST(GroupMode, RecipientsOfOtherBoardsGetTheSameParts) {
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(200));  // three parts
  dir.write("staff.grp", "norvabbs Reva 801\r\nkilnbbs Ada 12\r\n");
  ASSERT_EQ(0, run(kBinary, {kPost, dir.path()}).status);
  const ReplyPacketContents norva = contentsOf(dir.read("NORVABBS.MSG"));
  const ReplyPacketContents kiln = contentsOf(dir.read("KILNBBS.MSG"));
  ASSERT_EQ(3u, norva.messages.size());
  ASSERT_EQ(3u, kiln.messages.size());
  const char* subjects[] = {"Minutes                  ", "Minutes                 2",
                            "Minutes                 3"};
  for (std::size_t part = 0; part < 3; ++part) {
    EXPECT_EQ(subjects[part], norva.messages[part].subject);
    EXPECT_EQ(subjects[part], kiln.messages[part].subject);
    // Compared between the two packets, so a text split differently for one board shows up.
    EXPECT_EQ(norva.messages[part].lines, kiln.messages[part].lines);
  }
}

TEST(GroupMode, MissingListIsTheGroupFileErrorExit) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  const Outcome outcome = run(kBinary, {kPost, dir.path()});
  EXPECT_EQ(66, outcome.status);
  // Zero means the message opens the error stream; more text may follow it.
  EXPECT_EQ(0u, outcome.err.find("Group Input file error - Check file name and restart\n"));
  EXPECT_EQ(std::vector<std::string>{"msg.txt"}, dir.entries());
}

TEST(GroupMode, LineThatCannotBeAddressedIsSkippedAndReported) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  dir.write("staff.grp", "norvabbs Reva 801\r\n\r\nnorvabbs only-two\r\nnorvabbs Ada 802\r\n");
  const Outcome outcome = run(kBinary, {kPost, dir.path()});
  // The skipped line decides the status, although the other two recipients were posted to.
  EXPECT_EQ(65, outcome.status);
  // The blank second line counts in the numbering, which makes the two-word line number 3.
  EXPECT_NE(std::string::npos, outcome.err.find("line 3 of STAFF.GRP")) << outcome.err;
  const ReplyPacketContents packet = contentsOf(dir.read("NORVABBS.MSG"));
  ASSERT_EQ(2u, packet.messages.size());
  EXPECT_EQ("ADA", toName(packet.messages[1]));
}

}  // namespace
}  // namespace quorvel::e2e
