/*
 * Runs sendToGroup over group lists on a fake disk and compares the full, ordered log of what
 * happened. The report and the send step write into the same events list, so one comparison checks
 * both what was reported or sent and how the two interleave. A test puts STAFF.GRP on the disk,
 * chooses a stop or a read failure if it needs one, and then calls sendPart. The fixture's report,
 * counters and request live for the whole test, so a test that makes several passes must empty the
 * events between them.
 */
#include "group/group_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakes/fake_file_system.h"

namespace quorvel {
namespace {

// Every report and send of a pass, as one line each, in the order they happened.
class RecordingReport final : public GroupReport {
 public:
  void listOpening(std::string_view listName) override { log("open " + std::string(listName)); }
  void recipientAddressed(const GroupLine& r, int) override {
    log("addressed " + r.packetId + "|" + r.toName + "|" + r.conference + "|" + r.statusFlag);
  }
  AfterSend lineSkipped(std::string_view listName, const SkippedLine& skipped) override {
    // Indexed by the value of SkippedLine::Problem, so the texts must stay in the order of the
    // enumerators: conference is 3 and picks the fourth text. A new enumerator needs its text at
    // the same position.
    const char* problems[] = {"malformed", "too long", "bad packet ID", "conference"};
    log("skipped " + std::string(listName) + " " + std::to_string(skipped.lineNumber) + " " +
        problems[static_cast<int>(skipped.problem)] + " " + skipped.line.packetId);
    // Lines count from 1, so the default of 0 in stopAtSkippedLine matches no line and the pass
    // goes on.
    return skipped.lineNumber == stopAtSkippedLine ? AfterSend::stopRun : AfterSend::goOn;
  }
  void readFailed(std::string_view listName, int lineNumber, Status failure) override {
    log("read failed " + std::string(listName) + " " + std::to_string(lineNumber) + " " +
        std::to_string(failure.errorNumber));
  }
  void log(std::string event) { events.push_back(std::move(event)); }

  std::vector<std::string> events;
  int stopAtSkippedLine = 0;
};

class GroupSenderTest : public testing::Test {
 protected:
  // The packet ID is one that no test list contains, so a send that kept the request's own
  // addressing would show in the log. The sender's name and the subject are not part of a list
  // line and must reach the sends unchanged.
  GroupSenderTest() {
    request.packetId = "CMDLINE";
    request.fromName = "TOMAS";
    request.subject = "Minutes";
    request.groupArg = "#staff";
    request.groupArgAsTyped = "#staff";
    request.mode = SendMode::group;
  }

  GroupPass sendPart() { return sendToGroup(request, disk, Charset::detect, report, step); }

  FakeFileSystem disk;
  RecordingReport report;
  SendRequest request;
  // Counts over the life of the fixture; sendPart does not reset it, so stopAfter is measured
  // across all passes of a test.
  std::size_t sends = 0;
  std::size_t stopAfter = 0;  // 0: never ask to stop
  const SendStep step = [this](const SendRequest& r) {
    ++sends;
    // Logged before the answer is chosen, so the send that asks to stop is in the log too. With
    // stopAfter at 1, the first send is recorded and then ends the run.
    report.log("sent " + r.packetId + "|" + r.toName + "|" + r.conference + "|" + r.statusFlag +
               "|" + r.fromName + "|" + r.subject);
    return sends == stopAfter ? AfterSend::stopRun : AfterSend::goOn;
  };
};

TEST_F(GroupSenderTest, ReportsAndSendsEveryRecipientInListOrder) {
  disk.addFile("STAFF.GRP", "norvabbs Reva;Holtmann 801\r\nkilnbbs sysop 12 p\r\n");
  const GroupPass pass = sendPart();

  EXPECT_EQ((std::vector<std::string>{
                "open STAFF.GRP",
                "addressed NORVABBS|REVA HOLTMANN|801| ",
                "sent NORVABBS|REVA HOLTMANN|801| |TOMAS|Minutes",
                "addressed KILNBBS|SYSOP|12|*",
                "sent KILNBBS|SYSOP|12|*|TOMAS|Minutes",
            }),
            report.events);
  EXPECT_TRUE(pass.listOpened);
  EXPECT_FALSE(pass.stoppedRun || pass.skippedLines || pass.readFailed);
  // Each send had its own addressing: the run's request is untouched.
  EXPECT_EQ("CMDLINE", request.packetId);
  // The second line set the flag to an asterisk in the pass's copy. A pass that wrote through to
  // the request would leave that asterisk here.
  EXPECT_EQ(' ', request.statusFlag);
}

TEST_F(GroupSenderTest, ListWithoutRecipientsSendsNothing) {
  // An empty list, one with only comments, and one with only blank lines before the end-of-text
  // byte 0x1A. The second comment holds a good recipient line behind its semicolon, and the 0x1A
  // must not count as a malformed line.
  for (const char* list : {"", "; the staff\r\n;  NORVABBS REVA 801\r\n", "\r\n   \r\n\x1A"}) {
    SCOPED_TRACE(testing::Message() << "list \"" << list << "\"");
    report.events.clear();
    disk.addFile("STAFF.GRP", list);
    const GroupPass pass = sendPart();
    EXPECT_EQ(std::vector<std::string>{"open STAFF.GRP"}, report.events);
    EXPECT_TRUE(pass.listOpened);
    EXPECT_FALSE(pass.skippedLines || pass.readFailed);
  }
}

TEST_F(GroupSenderTest, MissingListIsReportedToTheCallerWithNothingSent) {
  const GroupPass pass = sendPart();
  EXPECT_FALSE(pass.listOpened);
  // 53 is the number for a file that is not found. The opening is still in the log, because the
  // list is announced before it is opened.
  EXPECT_EQ(53, pass.status.errorNumber);
  EXPECT_EQ(std::vector<std::string>{"open STAFF.GRP"}, report.events);
}

TEST_F(GroupSenderTest, LineThatCannotBeAddressedIsSkippedWithItsLineNumber) {
  // The comment and the blank line count, so the bad line is number 4. A malformed line is
  // reported with an empty recipient, which is why its log entry ends in a space.
  disk.addFile("STAFF.GRP", "; the staff\r\n\r\nA X 1\r\nbad line\r\nB Y 2\r\n");
  const GroupPass pass = sendPart();
  EXPECT_EQ((std::vector<std::string>{
                "open STAFF.GRP",
                "addressed A|X|1| ",
                "sent A|X|1| |TOMAS|Minutes",
                "skipped STAFF.GRP 4 malformed ",
                "addressed B|Y|2| ",
                "sent B|Y|2| |TOMAS|Minutes",
            }),
            report.events);
  EXPECT_TRUE(pass.skippedLines);
  EXPECT_TRUE(pass.listOpened);
  EXPECT_FALSE(pass.readFailed);
}

TEST_F(GroupSenderTest, StopFromTheSendStepEndsThePassAtOnce) {
  // The third line would be reported as skipped if the pass read that far, so the short log below
  // also proves that nothing after the stop was handled.
  disk.addFile("STAFF.GRP", "A X 1\r\nB Y 2\r\nbad\r\n");
  stopAfter = 1;
  const GroupPass pass = sendPart();
  EXPECT_TRUE(pass.stoppedRun);
  EXPECT_EQ((std::vector<std::string>{"open STAFF.GRP", "addressed A|X|1| ",
                                      "sent A|X|1| |TOMAS|Minutes"}),
            report.events);
}

TEST_F(GroupSenderTest, ReadFailureStopsThePassAndKeepsWhatWasSent) {
  disk.addFile("STAFF.GRP", "A X 1\r\nB Y 2\r\nC Z 3\r\n");
  disk.setReadPortion(10);  // the first read ends in the middle of line 2
  disk.fail({.name = "STAFF.GRP", .call = FakeCall::read, .errorNumber = 72, .after = 1});
  const GroupPass pass = sendPart();
  EXPECT_TRUE(pass.readFailed);
  EXPECT_EQ(72, pass.status.errorNumber);
  EXPECT_TRUE(pass.listOpened);
  EXPECT_FALSE(pass.skippedLines);
  EXPECT_EQ((std::vector<std::string>{"open STAFF.GRP", "addressed A|X|1| ",
                                      "sent A|X|1| |TOMAS|Minutes", "read failed STAFF.GRP 2 72"}),
            report.events);
}

TEST_F(GroupSenderTest, ListsWithAnyLineEndsReachEveryRecipient) {
  // Line feeds alone, carriage returns alone with no end after the last line, and a mixture. A
  // pair of carriage return and line feed must count as one line end.
  for (const std::string list :
       {"; staff\nA X 1\nB Y 2\n", "; staff\rA X 1\rB Y 2", "; staff\r\nA X 1\nB Y 2\r\n"}) {
    report.events.clear();
    disk.addFile("STAFF.GRP", list);
    const GroupPass pass = sendPart();
    EXPECT_FALSE(pass.readFailed || pass.skippedLines);
    EXPECT_EQ((std::vector<std::string>{"open STAFF.GRP", "addressed A|X|1| ",
                                        "sent A|X|1| |TOMAS|Minutes", "addressed B|Y|2| ",
                                        "sent B|Y|2| |TOMAS|Minutes"}),
              report.events);
  }
}

TEST_F(GroupSenderTest, LinesNoMessageCanGoToAreSkippedWithWhy) {
  // The line starts as a comment, but it is cut, and that is checked before any parsing, so it is
  // reported as too long. Its tail looks like a recipient and would be sent to if the rest of the
  // line were read as a new one.
  const std::string longComment = ";" + std::string(40000, 'x') + " EVIL A 1";
  disk.addFile("STAFF.GRP",
               longComment + "\r\nA X 1\r\nBAD/ID Y 2\r\nC Z 1a\r\nD W -5\r\nE V 3\r\n");
  const GroupPass pass = sendPart();
  EXPECT_EQ((std::vector<std::string>{
                "open STAFF.GRP",
                "skipped STAFF.GRP 1 too long ",
                "addressed A|X|1| ",
                "sent A|X|1| |TOMAS|Minutes",
                "skipped STAFF.GRP 3 bad packet ID BAD/ID",
                "skipped STAFF.GRP 4 conference C",
                "skipped STAFF.GRP 5 conference D",
                "addressed E|V|3| ",
                "sent E|V|3| |TOMAS|Minutes",
            }),
            report.events);
  EXPECT_TRUE(pass.skippedLines);
}

TEST_F(GroupSenderTest, TheReportCanStopThePassAtASkippedLine) {
  disk.addFile("STAFF.GRP", "A X 1\r\nBAD/ID Y 2\r\nC Z 3\r\n");
  report.stopAtSkippedLine = 2;
  const GroupPass pass = sendPart();
  EXPECT_TRUE(pass.stoppedRun);
  EXPECT_EQ(1u, sends);
}

}  // namespace
}  // namespace quorvel
