// Runs that must never post something other than what was asked, nor leave a trace: refused
// conferences, group lists checked before the first write, breaks during waits.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"
#include "packet/packet_reader.h"
#include "text/text_rules.h"

namespace quorvel::e2e {
namespace {

const std::string kBinary = QUORVEL_BINARY;

std::vector<std::string> post(const std::string& conference) {
  return {"msg.txt", "norvabbs", "Tomas", "Ada", "Minutes", conference};
}

std::size_t messagesIn(const ScratchDirectory& dir, const std::string& name) {
  const Result<ReplyPacketContents> packet = readReplyPacket(dir.read(name).value_or(""));
  EXPECT_TRUE(packet.ok()) << name;
  return packet.ok() ? packet.value().messages.size() : 0;
}

TEST(Safety, AConferenceThatBoardsWouldMisfileIsNotPostedAndTheRunSaysWhy) {
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(200));  // three parts
  ASSERT_EQ(0, run(kBinary, {post("801"), dir.path()}).status);
  const std::string before = dir.read("NORVABBS.MSG").value();
  const struct {
    std::string conference;
    std::string why;
  } cases[] = {
      {"1a", "conference 1A is not a whole number"},
      {"-5", "conference -5 is negative"},
      {"12.5", "conference 12.5 is not a whole number"},
      {"000000801", "conference 000000801 has over 7 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conference);
    const Outcome outcome = run(kBinary, {post(c.conference), dir.path()});
    EXPECT_EQ(65, outcome.status);
    // One line for the run, not one per part.
    EXPECT_EQ(0u, outcome.err.find(c.why)) << outcome.err;
    EXPECT_EQ(1, std::count(outcome.err.begin(), outcome.err.end(), '\n')) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find("the message to ADA in NORVABBS is not posted"));
    EXPECT_EQ(before, dir.read("NORVABBS.MSG"));
  }
}

TEST(Safety, ABadPacketIdInTheListStopsTheRunBeforeAnythingIsWritten) {
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(300));  // five parts
  dir.write("staff.grp", "norvabbs Reva 801\nbadbbs/x Ada 801\nkilnbbs Sysop 12\n");
  const Outcome outcome = run(kBinary, {post("#staff"), dir.path()});
  EXPECT_EQ(73, outcome.status);
  EXPECT_EQ(0u, outcome.err.find("Output file error - Check file name and restart  64 \n"
                                 "Line 2 of STAFF.GRP: packet ID BADBBS/X is not one boards "
                                 "accept: 1 to 8 letters, digits, \"-\" or \"_\", beginning "
                                 "with a letter or digit\n"))
      << outcome.err;
  EXPECT_EQ((std::vector<std::string>{"msg.txt", "staff.grp"}), dir.entries());
}

TEST(Safety, ListProblemsAreReportedOnceAndTheOtherLinesGetEveryPart) {
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(300));  // five parts
  // A comment line longer than a line may be, whose tail looks like a recipient line.
  const std::string longComment = ";" + std::string(40000, 'x') + " evil Mallory 1";
  dir.write("staff.grp",
            longComment + "\nnorvabbs Reva 801\nbad line\nkilnbbs Sysop 1a\n" + "kilnbbs Ada 12\n");
  const Outcome outcome = run(kBinary, {post("#staff"), dir.path()});
  EXPECT_EQ(65, outcome.status);
  EXPECT_EQ(
      "Warning: line 1 of STAFF.GRP is longer than 32750 bytes; skipped\n"
      "Warning: line 3 of STAFF.GRP cannot be addressed (it needs a packet ID, a recipient and a "
      "conference); skipped\n"
      "Line 4 of STAFF.GRP: conference 1A is not a whole number: the message to SYSOP in KILNBBS "
      "is not posted\n",
      outcome.err);
  EXPECT_EQ((std::vector<std::string>{"KILNBBS.MSG", "NORVABBS.MSG", "msg.txt", "staff.grp"}),
            dir.entries());
  EXPECT_EQ(5u, messagesIn(dir, "NORVABBS.MSG"));
  EXPECT_EQ(5u, messagesIn(dir, "KILNBBS.MSG"));
}

TEST(Safety, AListNamingNoRecipientPostsNothingAndSaysSo) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\n");
  dir.write("staff.grp", "; nobody yet\n\nbad\n");
  const Outcome outcome = run(kBinary, {post("#staff"), dir.path()});
  EXPECT_EQ(65, outcome.status);
  EXPECT_NE(std::string::npos,
            outcome.err.find("STAFF.GRP names no recipient: nothing was posted\n"));
  EXPECT_EQ((std::vector<std::string>{"msg.txt", "staff.grp"}), dir.entries());
}

TEST(Safety, ABreakWhileTheTextFifoIsOpenedEndsTheRunWithoutTheErrorExit) {
  ScratchDirectory dir;
  ASSERT_EQ(0, mkfifo((dir.path() / "msg.txt").c_str(), 0600));
  const pid_t program = start(kBinary, {post("801"), dir.path()});
  usleep(300 * 1000);  // the program now waits in the opening: nobody writes to the FIFO
  ASSERT_EQ(0, kill(program, SIGINT));
  const int status = waitForWaitStatus(program, 10);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(SIGINT, WTERMSIG(status));
  EXPECT_EQ(std::vector<std::string>{"msg.txt"}, dir.entries());
}

TEST(Safety, AnEmptyTextAndAPrivateMessageToAllArePostedWithAWarning) {
  ScratchDirectory dir;
  dir.write("msg.txt", "");
  const Outcome empty = run(kBinary, {post("801"), dir.path()});
  EXPECT_EQ(0, empty.status);
  EXPECT_EQ("Warning: MSG.TXT is empty: the message holds only the tagline\n", empty.err);
  dir.write("msg.txt", "Hi all\n");
  const Outcome toAll =
      run(kBinary, {{"msg.txt", "norvabbs", "Tomas", "All", "Minutes", "801", "P"}, dir.path()});
  EXPECT_EQ(0, toAll.status);
  EXPECT_EQ("Warning: a private message to ALL in NORVABBS; some boards refuse such messages\n",
            toAll.err);
  EXPECT_EQ(2u, messagesIn(dir, "NORVABBS.MSG"));
}

TEST(Safety, QuorvelShowReadsPacketsThatOtherSoftwareWrote) {
  // Message 1: one record of header alone; message 2: its last line lacks the byte 227.
  std::string header(128, ' ');
  header[0] = ' ';
  header.replace(1, 3, "801");
  header.replace(8, 13, "12-23-2610:00");
  header.replace(21, 5, "SYSOP");
  header.replace(46, 5, "TOMAS");
  header.replace(71, 5, "Hello");
  header[108] = '0';
  header[122] = '\xE1';
  header[123] = '\x21';
  header[124] = '\x03';
  std::string first = header;
  first.replace(116, 1, "1");
  std::string second = header;
  second.replace(116, 1, "2");
  std::string text = "first line\xE3last line without its end";
  text.resize(128, ' ');
  ScratchDirectory dir;
  dir.write("other.msg", std::string("NORVABBS") + std::string(120, ' ') + first + second + text);
  const Outcome outcome = run(QUORVEL_SHOW_BINARY, {{"OTHER.MSG"}, dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.out.find("packet NORVABBS, 2 message(s)"));
  EXPECT_NE(std::string::npos, outcome.out.find("  | first line\n  | last line without its end\n"));
  EXPECT_NE(std::string::npos, outcome.out.find("Message 1 (1 records)"));
}

TEST(Safety, ABreakEndsARunWhoseOutputNobodyReads) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\n");
  std::string list;
  for (int i = 0; i < 3000; ++i) list += "norvabbs Reader" + std::to_string(i) + " 801\n";
  dir.write("staff.grp", list);  // about 500 KB of report: far more than a pipe holds
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    dup2(ends[1], STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO);
    close(ends[0]);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    execl(kBinary.c_str(), kBinary.c_str(), "msg.txt", "x", "Tomas", "x", "Minutes", "#staff",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  usleep(500 * 1000);  // the report has filled the pipe: the program waits in a write
  ASSERT_EQ(0, kill(program, SIGINT));
  const int status = waitForWaitStatus(program, 10);
  close(ends[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(SIGINT, WTERMSIG(status));
  // Whatever was posted is whole.
  EXPECT_TRUE(readReplyPacket(dir.read("NORVABBS.MSG").value_or(std::string(128, ' '))).ok());
}

}  // namespace
}  // namespace quorvel::e2e
