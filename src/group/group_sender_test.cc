#include "group/group_sender.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/fake_file_system.h"
#include "platform/fake_sink.h"

namespace quorvel {
namespace {

// The addressing one send step was handed.
struct Sent {
  std::string packetId;
  std::string toName;
  std::string conference;
  char statusFlag;
  friend bool operator==(const Sent&, const Sent&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Sent& sent) {
    return os << sent.packetId << "|" << sent.toName << "|" << sent.conference << "|"
              << sent.statusFlag;
  }
};

constexpr const char* kProcessingStaff = "Processing Names In          : STAFF.GRP\n\n";

class GroupSenderTest : public testing::Test {
 protected:
  GroupSenderTest() {
    request.fromName = "TOMAS";
    request.subject = "Minutes";
    request.groupArg = "#STAFF";
    request.mode = SendMode::group;
  }

  GroupPass sendPart() { return sendToGroup(request, disk, out, err, step); }

  FakeFileSystem disk;
  CapturingSink outSink, errSink;
  Console out{outSink}, err{errSink};
  SendRequest request;
  std::vector<Sent> sent;
  std::size_t stopAfter = 0;  // 0: never ask to stop
  const SendStep step = [this](const SendRequest& r) {
    sent.push_back({r.packetId, r.toName, r.conference, r.statusFlag});
    return sent.size() == stopAfter ? AfterSend::stopRun : AfterSend::goOn;
  };
};

TEST_F(GroupSenderTest, ReportsAndSendsEveryRecipientInListOrder) {
  disk.addFile("STAFF.GRP", "norvabbs Reva;Holtmann 801\r\nkilnbbs sysop 12 p\r\n");
  const GroupPass pass = sendPart();

  EXPECT_EQ(std::string(kProcessingStaff) +
                "Packet                       : NORVABBS\n"
                "Message Sent To              : REVA HOLTMANN\n"
                "Conference Number            : 801  and is considered Public\n"
                "Packet                       : KILNBBS\n"
                "Message Sent To              : SYSOP\n"
                "Conference Number            : 12 and is considered ** PRIVATE **\n",
            outSink.bytes());
  EXPECT_EQ((std::vector<Sent>{{"NORVABBS", "REVA HOLTMANN", "801", ' '},
                               {"KILNBBS", "SYSOP", "12", '*'}}),
            sent);
  EXPECT_EQ("", errSink.bytes());
  EXPECT_TRUE(pass.listOpened);
  EXPECT_FALSE(pass.stoppedRun || pass.skippedLines || pass.readFailed);
  // The last line's addressing stays; what came from the command line is untouched.
  EXPECT_EQ("KILNBBS", request.packetId);
  EXPECT_EQ('*', request.statusFlag);
  EXPECT_EQ("TOMAS", request.fromName);
}

TEST_F(GroupSenderTest, ListWithoutRecipientsShowsOnlyItsNameAndSendsNothing) {
  for (const char* list : {"", "; the staff\r\n;  NORVABBS REVA 801\r\n", "\r\n   \r\n\x1A"}) {
    SCOPED_TRACE(testing::Message() << "list \"" << list << "\"");
    outSink.clear();
    disk.addFile("STAFF.GRP", list);
    const GroupPass pass = sendPart();
    EXPECT_EQ(kProcessingStaff, outSink.bytes());
    EXPECT_EQ("", errSink.bytes());
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(pass.listOpened);
    EXPECT_FALSE(pass.skippedLines || pass.readFailed);
  }
}

TEST_F(GroupSenderTest, MissingListIsReportedToTheCallerWithNothingSent) {
  const GroupPass pass = sendPart();
  EXPECT_FALSE(pass.listOpened);
  EXPECT_EQ(53, pass.errorNumber);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(kProcessingStaff, outSink.bytes());
}

TEST_F(GroupSenderTest, LineThatCannotBeAddressedIsSkippedWithItsLineNumber) {
  disk.addFile("STAFF.GRP", "; the staff\r\n\r\nA X 1\r\nbad line\r\nB Y 2\r\n");
  const GroupPass pass = sendPart();
  EXPECT_EQ((std::vector<Sent>{{"A", "X", "1", ' '}, {"B", "Y", "2", ' '}}), sent);
  EXPECT_TRUE(pass.skippedLines);
  EXPECT_TRUE(pass.listOpened);
  EXPECT_FALSE(pass.readFailed);
  const std::string& warnings = errSink.bytes();
  EXPECT_EQ(0u, warnings.find("Warning: line 4 of STAFF.GRP cannot be addressed"));
  EXPECT_EQ(warnings.find("Warning"), warnings.rfind("Warning"));
  EXPECT_EQ(std::string::npos, outSink.bytes().find("BAD"));
}

TEST_F(GroupSenderTest, StopFromTheSendStepEndsThePassAtOnce) {
  disk.addFile("STAFF.GRP", "A X 1\r\nB Y 2\r\nbad\r\n");
  stopAfter = 1;
  const GroupPass pass = sendPart();
  EXPECT_TRUE(pass.stoppedRun);
  EXPECT_EQ((std::vector<Sent>{{"A", "X", "1", ' '}}), sent);
  EXPECT_EQ(std::string::npos, outSink.bytes().find("Packet                       : B"));
  EXPECT_EQ("", errSink.bytes());
}

TEST_F(GroupSenderTest, ReadFailureStopsThePassAndKeepsWhatWasSent) {
  disk.addFile("STAFF.GRP", "A X 1\r\nB Y 2\r\nC Z 3\r\n");
  disk.setReadPortion(10);  // the first read ends in the middle of line 2
  disk.fail({.name = "STAFF.GRP", .call = FakeCall::read, .errorNumber = 72, .after = 1});
  const GroupPass pass = sendPart();
  EXPECT_TRUE(pass.readFailed);
  EXPECT_EQ(72, pass.errorNumber);
  EXPECT_TRUE(pass.listOpened);
  EXPECT_FALSE(pass.skippedLines);
  EXPECT_EQ((std::vector<Sent>{{"A", "X", "1", ' '}}), sent);
  EXPECT_EQ("Read error 72 in STAFF.GRP at line 2: part 1 not sent to the rest of the list\n",
            errSink.bytes());
}

TEST_F(GroupSenderTest, UnixLineEndsAreWarnedOfOncePerOpening) {
  // Two lines read, each holding bare LFs: still one warning for the opening.
  disk.addFile("STAFF.GRP", "A X 1\nB Y 2\r\nC Z 3\nD W 4\r\n");
  for (int part = 1; part <= 2; ++part) {
    const GroupPass pass = sendPart();
    EXPECT_FALSE(pass.readFailed || pass.stoppedRun);
  }
  const std::string& warnings = errSink.bytes();
  const std::string warning = "Warning: STAFF.GRP has Unix line ends";
  const std::size_t first = warnings.find(warning);
  ASSERT_NE(std::string::npos, first);
  const std::size_t second = warnings.find(warning, first + 1);
  ASSERT_NE(std::string::npos, second);
  EXPECT_EQ(std::string::npos, warnings.find(warning, second + 1));
  // The list is read anew for every part: each pass sends to both long lines.
  EXPECT_EQ(4u, sent.size());
}

}  // namespace
}  // namespace quorvel
