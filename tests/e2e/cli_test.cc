// The command line as a user meets it: usage, version, short command texts, unreadable text
// files, the break request, and the terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "harness.h"
#include "packet/packet_reader.h"

namespace quorvel::e2e {
namespace {

const std::string kBinary = QUORVEL_BINARY;
constexpr std::string_view kUsageStart = "QUORVEL      Version 1.2b       Vostrane Software Inc.\n";
constexpr std::string_view kReport =
    "File to be sent              : MSG.TXT\n"
    "To BBS Packet ID             : NORVABBS\n"
    "This message is from         : TOMAS PELLIGREW\n"
    "This message is to           : REVA HOLTMANN\n"
    "Routing to Conference Number : 801  and is considered Public\n";

std::vector<std::string> words(int count) {
  const std::vector<std::string> all = {"msg.txt",       "norvabbs",       "Tomas;Pelligrew",
                                        "Reva;Holtmann", "Sample;Message", "801"};
  return {all.begin(), all.begin() + count};
}

std::size_t countLines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CommandLine, UsageScreenWhenAskedFor) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"   "}}) {
    ScratchDirectory dir;
    const Outcome outcome = run(kBinary, {arguments, dir.path()});
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ(0u, outcome.out.find(kUsageStart));
    EXPECT_EQ(23u, countLines(outcome.out));
    EXPECT_EQ("", outcome.err);
    EXPECT_TRUE(dir.entries().empty());
  }
}

TEST(CommandLine, HelpTextOnStandardOutput) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"}, {"-h"}}) {
    ScratchDirectory dir;
    const Outcome outcome = run(kBinary, {arguments, dir.path()});
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ(0u, outcome.out.find("Usage: quorvel [OPTION]... TextFile BBSID From To Subject "
                                   "Conf [Private]\n"));
    EXPECT_NE(std::string::npos, outcome.out.find("man quorvel"));
    EXPECT_EQ("", outcome.err);
    EXPECT_TRUE(dir.entries().empty());
  }
}

TEST(CommandLine, VersionLine) {
  ScratchDirectory dir;
  const Outcome outcome = run(kBinary, {{"--version"}, dir.path()});
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ("QUORVEL 1.2b\n", outcome.out);
  EXPECT_EQ("", outcome.err);
  EXPECT_TRUE(dir.entries().empty());
}

TEST(CommandLine, ClosedOutputLosesTheReportButNotTheMessages) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  Launch launch{words(6), dir.path()};
  launch.outputClosed = true;
  const Outcome outcome = run(kBinary, launch);
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ((std::vector<std::string>{"NORVABBS.MSG", "msg.txt"}), dir.entries());
}

TEST(CommandLine, ShortCommandTextEndsWithTheStopReportAndOpensNothing) {
  const struct {
    int words;
    std::size_t reportLines;
    std::string missing;  // the line that says what the user left out
  } cases[] = {{1, 0, "the packet ID (argument 2) is missing"},
               {2, 1, "the sender's name (argument 3) is missing"},
               {5, 4, "the conference (argument 6) is missing"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    ScratchDirectory dir;
    dir.write("msg.txt", "Hello\r\n");
    const Outcome outcome = run(kBinary, {words(c.words), dir.path()});
    EXPECT_EQ(64, outcome.status);
    std::string expectedOut(kReport);
    for (std::size_t pos = 0, lines = 0;; ++lines) {
      if (lines == c.reportLines) {
        expectedOut.resize(pos);
        break;
      }
      pos = expectedOut.find('\n', pos) + 1;
    }
    EXPECT_EQ(expectedOut, outcome.out);
    EXPECT_EQ("\nError 5 at pgm-ctr: " + std::to_string(c.words) + "\n" + c.missing + "\n",
              outcome.err);
    EXPECT_EQ(std::vector<std::string>{"msg.txt"}, dir.entries());
  }
}

TEST(CommandLine, UnreadableTextFileIsTheInputFileErrorExit) {
  for (const bool isDirectory : {false, true}) {
    SCOPED_TRACE(isDirectory ? "a directory" : "missing");
    const auto started = std::chrono::steady_clock::now();
    ScratchDirectory dir;
    if (isDirectory) {
      ASSERT_EQ(0, mkdir((dir.path() / "MSG.TXT").c_str(), 0755));
    }
    const Outcome outcome = run(kBinary, {words(6), dir.path()});
    EXPECT_EQ(66, outcome.status);
    EXPECT_EQ(kReport, outcome.out);
    // The fixed message, then which file and why, then the usage screen.
    const std::string reason =
        isDirectory ? "MSG.TXT: permission denied\n" : "MSG.TXT: no such file\n";
    EXPECT_EQ(
        "Input file error - Check file name and restart\n" + reason + std::string(kUsageStart),
        outcome.err.substr(0, 47 + reason.size() + kUsageStart.size()));
    EXPECT_EQ(2 + 23u, countLines(outcome.err));
    // Nobody watches stderr here: the five-second pause does not wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(isDirectory ? std::vector<std::string>{"MSG.TXT"} : std::vector<std::string>{},
              dir.entries());
  }
}

TEST(CommandLine, ControlBytesFromArgumentsNeverReachTheScreen) {
  ScratchDirectory dir;
  dir.write("msg.txt", "x\r\n");
  std::vector<std::string> arguments = words(6);
  arguments[3] = "Reva\x1b]0;owned\x07";
  const Outcome outcome = run(kBinary, {arguments, dir.path()});
  EXPECT_EQ(0, outcome.status);
  EXPECT_NE(std::string::npos, outcome.out.find("This message is to           : REVA?]0 OWNED?\n"));
  EXPECT_EQ(std::string::npos, outcome.out.find('\x1b'));
}

TEST(CommandLine, Utf8NamesAreShownAsTyped) {
  ScratchDirectory dir;
  dir.write("j\xC3\xA4ger.txt", "x\r\n");
  std::vector<std::string> arguments = words(6);
  arguments[0] = "j\xC3\xA4ger.txt";
  arguments[2] = "Tomas;J\xC3\xA4ger";
  const Outcome outcome = run(kBinary, {arguments, dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_NE(std::string::npos,
            outcome.out.find("File to be sent              : J\xC3\x84GER.TXT\n"));
  EXPECT_NE(std::string::npos, outcome.out.find("from         : TOMAS J\xC3\x84GER\n"));
}

TEST(CommandLine, OnATerminalTheErrorExitPausesFiveSeconds) {
  ScratchDirectory dir;
  Launch launch{words(6), dir.path()};
  launch.onTerminal = true;
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = run(kBinary, launch);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(66, outcome.status);
  EXPECT_GE(elapsed, std::chrono::milliseconds(4900));
  EXPECT_LT(elapsed, std::chrono::seconds(8));
  EXPECT_NE(std::string::npos, outcome.out.find("Input file error - Check file name and restart"));
}

TEST(CommandLine, OnATerminalTheScreenIsCleared) {
  ScratchDirectory dir;
  Launch launch{{}, dir.path()};
  launch.onTerminal = true;
  const Outcome outcome = run(kBinary, launch);
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ(0u, outcome.out.find("\x1b[H\x1b[2J"));
  EXPECT_NE(std::string::npos, outcome.out.find("Usage : QUORVEL TextFile"));
}

// A run whose text file is a FIFO: the program waits for whatever the test writes into it.
struct FifoRun {
  pid_t program = -1;
  int writer = -1;
};

// binary is the program itself, or a shell that runs it (then `launch` holds the script).
FifoRun startReadingFromFifo(const ScratchDirectory& dir, const std::string& binary = kBinary,
                             Launch launch = {}) {
  const std::string fifo = (dir.path() / "msg.txt").string();
  if (mkfifo(fifo.c_str(), 0600) != 0) return {};
  if (launch.arguments.empty()) launch.arguments = words(6);
  launch.directory = dir.path();
  FifoRun run;
  run.program = start(binary, launch);
  // This open returns once the program has opened the text, long after its handlers.
  run.writer = open(fifo.c_str(), O_WRONLY);
  return run;
}

TEST(CommandLine, BreakRequestEndsTheRunWithNothingHalfWritten) {
  ScratchDirectory dir;
  const FifoRun run = startReadingFromFifo(dir);
  ASSERT_GE(run.writer, 0);
  // The first part and a line of the second: the first message is posted, then the program
  // waits for more text.
  const std::string lines = dosLines(76);
  ASSERT_EQ(static_cast<ssize_t>(lines.size()), write(run.writer, lines.data(), lines.size()));
  for (int tenths = 0; tenths < 100 && dir.read("NORVABBS.MSG").value_or("").empty(); ++tenths) {
    usleep(100 * 1000);
  }
  ASSERT_EQ(0, kill(run.program, SIGINT));
  // Ended by the signal itself, not by exit(130): the parent must see that the break was not
  // handled, or a shell loop over many runs goes on to the next one.
  const int status = waitForWaitStatus(run.program, 10);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(SIGINT, WTERMSIG(status));
  close(run.writer);
  const Result<ReplyPacketContents> packet = readReplyPacket(dir.read("NORVABBS.MSG").value_or(""));
  ASSERT_TRUE(packet.ok());
  ASSERT_EQ(1u, packet.value().messages.size());
  EXPECT_EQ(80u, packet.value().messages[0].lines.size());
}

TEST(CommandLine, BreakRequestEndsAWaitForText) {
  ScratchDirectory dir;
  const FifoRun run = startReadingFromFifo(dir);
  ASSERT_GE(run.writer, 0);
  usleep(200 * 1000);  // the program now waits for the first line, which never comes
  ASSERT_EQ(0, kill(run.program, SIGTERM));
  EXPECT_EQ(128 + SIGTERM, waitForExit(run.program, 10));  // ended by the signal that came
  close(run.writer);
  EXPECT_EQ(std::vector<std::string>{"msg.txt"}, dir.entries());
}

TEST(CommandLine, AShellSees130AfterABreak) {
  ScratchDirectory dir;
  std::vector<std::string> script = {"-c", "\"$0\" \"$@\"; echo \"status $?\" > status.txt",
                                     kBinary};
  const std::vector<std::string> arguments = words(6);
  script.insert(script.end(), arguments.begin(), arguments.end());
  Launch launch;
  launch.arguments = script;
  const FifoRun run = startReadingFromFifo(dir, "/bin/sh", launch);
  ASSERT_GE(run.writer, 0);
  // The writer's open returned: the shell's child, the program, is waiting for text.
  const std::vector<pid_t> children = childrenOf(run.program);
  ASSERT_EQ(1u, children.size());
  usleep(200 * 1000);  // the program now waits for the first line
  ASSERT_EQ(0, kill(children[0], SIGINT));
  EXPECT_EQ(0, waitForExit(run.program, 10));
  close(run.writer);
  EXPECT_EQ("status 130\n", dir.read("status.txt"));
}

TEST(CommandLine, CtrlCStopsAShellLoopOverRuns) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  ScratchDirectory dir;
  // bash goes on with the loop when the program exits by itself after the break, and stops
  // only when the program died of the SIGINT that both of them received.
  std::vector<std::string> script = {
      "-c", "for n in 1 2; do \"$0\" \"$@\"; echo \"after $n\" >> loop.txt; done", kBinary};
  const std::vector<std::string> arguments = words(6);
  script.insert(script.end(), arguments.begin(), arguments.end());
  Launch launch;
  launch.arguments = script;
  launch.ownProcessGroup = true;
  const FifoRun run = startReadingFromFifo(dir, "/bin/bash", launch);
  ASSERT_GE(run.writer, 0);
  usleep(200 * 1000);                        // the program now waits for the first line
  ASSERT_EQ(0, kill(-run.program, SIGINT));  // the whole job, as the terminal does
  const int status = waitForWaitStatus(run.program, 10);
  close(run.writer);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(SIGINT, WTERMSIG(status));
  EXPECT_EQ(std::nullopt, dir.read("loop.txt"));
}

}  // namespace
}  // namespace quorvel::e2e
