// Which file a typed name opens when its upper-case twin is there too, a text that comes from
// standard input, and a listing that goes into a pipe.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"
#include "packet/packet_reader.h"

namespace quorvel::e2e {
namespace {

// Runs the posting and the listing program in scratch directories and judges them by status, by
// output and by the packet read back with the project's own reader. Where several inputs could
// have been opened, each holds different content, so the posted line, the packet's name or the
// message count tells which one was used. A Launch describes how a run gets its input: a string to
// pipe in, a descriptor, or a terminal. Tests that could block set a time limit or wait with one.
const std::string kBinary = QUORVEL_BINARY;
const std::string kShowBinary = QUORVEL_SHOW_BINARY;

// A missing or unreadable packet is recorded as a failure but does not stop the test; the caller
// gets empty contents. Callers therefore assert the number of messages before they index into
// them.
ReplyPacketContents packetIn(const ScratchDirectory& dir, const std::string& name) {
  const Result<ReplyPacketContents> packet = readReplyPacket(dir.read(name).value_or(""));
  EXPECT_TRUE(packet.ok()) << name;
  return packet.ok() ? packet.value() : ReplyPacketContents{};
}

// Comparing the whole list of packets, not looking for one name, also catches a packet written for
// the wrong board.
std::vector<std::string> packetsIn(const ScratchDirectory& dir) {
  std::vector<std::string> packets;
  for (const std::string& name : dir.entries()) {
    if (name.ends_with(".MSG") || name.ends_with(".msg")) packets.push_back(name);
  }
  return packets;
}

// NORVABBS.MSG as the program writes it, holding this many messages.
std::string packetOf(int messages) {
  ScratchDirectory dir;
  dir.write("t.txt", "Hello\n");
  // Each run appends one message, so packetOf(2) takes two runs. EXPECT is used because gtest's
  // ASSERT macros cannot stand in a function that returns a value.
  for (int i = 0; i < messages; ++i) {
    EXPECT_EQ(
        0, run(kBinary, {{"t.txt", "norvabbs", "Sysop", "All", "Hi", "801"}, dir.path()}).status);
  }
  return dir.read("NORVABBS.MSG").value_or("");
}

TEST(NamesAndInput, TheNameAsTypedOpensThatFileBesideItsUpperCaseTwin) {
  // The program reports NEWS.TXT whichever twin it opened, so its output cannot tell them apart.
  // The first line of the posted message does: "typed" or "upper". News.txt matches neither twin
  // exactly and must fall back to the upper-case one.
  const std::vector<std::pair<std::string, std::string>> texts = {{"news.txt", "typed\n"},
                                                                  {"NEWS.TXT", "upper\n"}};
  // The two lists name different boards, so the packet's name shows which was read: NORVABBS.MSG
  // for staff.grp, KILNBBS.MSG for STAFF.GRP.
  const std::vector<std::pair<std::string, std::string>> lists = {
      {"msg.txt", "Hello\n"},
      {"staff.grp", "norvabbs Reva 801\n"},
      {"STAFF.GRP", "kilnbbs Sysop 12\n"}};
  // One message against two: the count in the listing tells the twins apart.
  const std::vector<std::pair<std::string, std::string>> packets = {{"norvabbs.msg", packetOf(1)},
                                                                    {"NORVABBS.MSG", packetOf(2)}};
  const struct {
    const char* what;
    // A reference is enough, as it binds to one of the two constants above, which outlive the
    // table.
    const std::string& binary;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> arguments;
    std::string shown;   // a line of standard output
    std::string packet;  // the one packet the run wrote into; empty: the packets stay as they were
    std::string firstLine;
  } cases[] = {
      {"the text as typed",
       kBinary,
       texts,
       {"news.txt", "norvabbs", "Tomas", "All", "News", "801"},
       "File to be sent              : NEWS.TXT\n",
       "NORVABBS.MSG",
       "typed"},
      {"the upper-cased text",
       kBinary,
       texts,
       {"NEWS.TXT", "norvabbs", "Tomas", "All", "News", "801"},
       "File to be sent              : NEWS.TXT\n",
       "NORVABBS.MSG",
       "upper"},
      {"the text in another case: its upper-case form",
       kBinary,
       texts,
       {"News.txt", "norvabbs", "Tomas", "All", "News", "801"},
       "File to be sent              : NEWS.TXT\n",
       "NORVABBS.MSG",
       "upper"},
      {"the list as typed",
       kBinary,
       lists,
       {"msg.txt", "-", "Tomas", "-", "Staff", "#staff"},
       "Processing Names In          : STAFF.GRP\n",
       "NORVABBS.MSG",
       "Hello"},
      {"the upper-cased list",
       kBinary,
       lists,
       {"msg.txt", "-", "Tomas", "-", "Staff", "#STAFF"},
       "Processing Names In          : STAFF.GRP\n",
       "KILNBBS.MSG",
       "Hello"},
      {"the packet listed as typed",
       kShowBinary,
       packets,
       {"norvabbs.msg"},
       "norvabbs.msg: packet NORVABBS, 1 message(s)\n",
       "",
       ""},
      {"the upper-cased packet listed",
       kShowBinary,
       packets,
       {"NORVABBS.MSG"},
       "NORVABBS.MSG: packet NORVABBS, 2 message(s)\n",
       "",
       ""},
      {"the packet checked as typed",
       kShowBinary,
       packets,
       {"--check", "norvabbs.msg"},
       "norvabbs.msg: 1 message(s), no problem found\n",
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    const std::vector<std::string> before = packetsIn(dir);
    const Outcome outcome = run(c.binary, {c.arguments, dir.path()});
    EXPECT_EQ(0, outcome.status) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.out.find(c.shown)) << outcome.out;
    // The inputs must keep their bytes. In the listing cases these are the packets themselves, so
    // comparing names is enough for them below.
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(bytes, dir.read(name)) << name;
    if (c.packet.empty()) {
      EXPECT_EQ(before, packetsIn(dir));
      continue;
    }
    // The posting cases start without a packet, so this one must be the run's own work and hold
    // exactly one message.
    EXPECT_EQ(std::vector<std::string>{c.packet}, packetsIn(dir));
    const ReplyPacketContents packet = packetIn(dir, c.packet);
    ASSERT_EQ(1u, packet.messages.size());
    EXPECT_EQ(c.firstLine, packet.messages[0].lines.at(0));
  }
}

// Every case has the piped text and both files at hand, so the first posted line names the source
// used. The end of the options does not turn a dash into a file name: only a path such as ./-
// reaches the file called -.
TEST(NamesAndInput, ADashPostsTheTextPipedIn) {
  const struct {
    const char* what;
    std::vector<std::string> front;  // what comes before the packet ID
    std::string reported;
    std::string firstLine;
  } cases[] = {
      {"a dash", {"-"}, "(standard input)", "Piped in"},
      {"a dash after the end of the options", {"--", "-"}, "(standard input)", "Piped in"},
      {"the file named -", {"./-"}, "./-", "The file -"},
      {"a file whose name begins with -", {"--", "-notes.txt"}, "-NOTES.TXT", "The notes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    dir.write("-", "The file -\n");
    dir.write("-notes.txt", "The notes\n");
    Launch launch{c.front, dir.path()};
    launch.arguments.insert(launch.arguments.end(), {"norvabbs", "Tomas", "All", "Piped", "801"});
    launch.input = "Piped in\nsecond line\n";
    const Outcome outcome = run(kBinary, launch);
    EXPECT_EQ(0, outcome.status) << outcome.err;
    // Position 0 means the report is the very first line of the output.
    EXPECT_EQ(0u, outcome.out.find("File to be sent              : " + c.reported + "\n"))
        << outcome.out;
    EXPECT_EQ("", outcome.err);
    const ReplyPacketContents packet = packetIn(dir, "NORVABBS.MSG");
    ASSERT_EQ(1u, packet.messages.size());
    EXPECT_EQ(c.firstLine, packet.messages[0].lines.at(0));
  }
}

TEST(NamesAndInput, ALongTextPipedInPostsWhatTheSameFilePosts) {
  // Far more than a pipe holds: the program reads while the text is still being written.
  const std::string text = dosLines(20000);
  // Both runs write NORVABBS.MSG; in one directory the second would append to the first's packet.
  ScratchDirectory fromFile, fromPipe;
  fromFile.write("news.txt", text);
  const std::vector<std::string> fields = {"norvabbs", "Tomas", "All", "News", "801"};
  Launch fileRun{{"news.txt"}, fromFile.path()};
  fileRun.arguments.insert(fileRun.arguments.end(), fields.begin(), fields.end());
  ASSERT_EQ(0, run(kBinary, fileRun).status);
  Launch pipeRun{{"-"}, fromPipe.path()};
  pipeRun.arguments.insert(pipeRun.arguments.end(), fields.begin(), fields.end());
  pipeRun.input = text;
  const Outcome outcome = run(kBinary, pipeRun);
  ASSERT_EQ(0, outcome.status) << outcome.err;
  const ReplyPacketContents expected = packetIn(fromFile, "NORVABBS.MSG");
  const ReplyPacketContents posted = packetIn(fromPipe, "NORVABBS.MSG");
  // The text must be long enough to be split over more than two messages, or the loop would not
  // compare where the splits fall.
  ASSERT_GT(expected.messages.size(), 2u);
  ASSERT_EQ(expected.messages.size(), posted.messages.size());
  for (std::size_t i = 0; i < posted.messages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected.messages[i].subject, posted.messages[i].subject);
    EXPECT_EQ(expected.messages[i].lines, posted.messages[i].lines);
  }
}

TEST(NamesAndInput, ADashOnATerminalIsAUsageErrorThatSaysWhy) {
  ScratchDirectory dir;
  Launch launch{{"-", "norvabbs", "Tomas", "All", "Typed", "801"}, dir.path()};
  // The program's messages also arrive through the terminal, so they are looked for in out, not in
  // err.
  launch.onTerminal = true;
  launch.hangSeconds = 5;  // it must not wait for a text to be typed
  const Outcome outcome = run(kBinary, launch);
  EXPECT_EQ(64, outcome.status);
  // On the terminal the line breaks between words.
  EXPECT_NE(std::string::npos,
            outcome.out.find("quorvel: the text is to come from standard input, which is a"))
      << outcome.out;
  EXPECT_NE(std::string::npos, outcome.out.find("redirect the text into it"));
  EXPECT_TRUE(dir.entries().empty());
}

TEST(NamesAndInput, ABreakEndsAWaitForTextOnAnEmptyPipe) {
  ScratchDirectory dir;
  int ends[2];
  // Close-on-exec keeps the program from inheriting the write end. The test holds that end open,
  // so the program's read meets neither data nor an end of file and has to wait.
  ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
  Launch launch{{"-", "norvabbs", "Tomas", "All", "Piped", "801"}, dir.path()};
  launch.inputDescriptor = ends[0];
  const pid_t program = start(kBinary, launch);
  close(ends[0]);
  usleep(300 * 1000);  // the program now waits for the first line, which never comes
  int raw = 0;
  // With WNOHANG, 0 means the child is still running. Had it ended already, the break would prove
  // nothing.
  ASSERT_EQ(0, waitpid(program, &raw, WNOHANG)) << "ended before the break";
  ASSERT_EQ(0, kill(program, SIGINT));
  const int status = waitForWaitStatus(program, 10);
  // Closed only after the program has ended: an end of file before that could finish the wait in
  // place of the signal.
  close(ends[1]);
  // The program must die of the signal itself, as a calling shell can tell the difference. An
  // ordinary exit with 130, that is 128 + 2, would not pass.
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(SIGINT, WTERMSIG(status));
  EXPECT_TRUE(dir.entries().empty());
}

TEST(NamesAndInput, ALongLineIsListedWholeIntoAPipeAndWrappedOnATerminal) {
  ScratchDirectory dir;
  const std::string line = std::string(100, 'a') + std::string(100, 'b');
  dir.write("long.txt", "short\n" + line + "\n");
  ASSERT_EQ(
      0,
      run(kBinary, {{"long.txt", "norvabbs", "Tomas", "All", "Long", "801"}, dir.path()}).status);

  const Outcome piped = run(kShowBinary, {{"NORVABBS.MSG"}, dir.path()});
  EXPECT_EQ(0, piped.status) << piped.err;
  EXPECT_NE(std::string::npos, piped.out.find("\n  | short\n  | " + line + "\n")) << piped.out;

  Launch onTerminal{{"NORVABBS.MSG"}, dir.path()};
  onTerminal.onTerminal = true;
  // With 80 columns and 4 taken by the bar, the 200 characters split into 76, 80 and 44: first 76
  // a's, then 24 a's and 56 b's, then 44 b's.
  const Outcome shown = run(kShowBinary, onTerminal);
  EXPECT_EQ(0, shown.status) << shown.out;
  // The terminal turns each line end into CR LF; the line fills the 76 columns after the bar,
  // then whole screen lines.
  EXPECT_NE(std::string::npos,
            shown.out.find("  | short\r\n  | " + line.substr(0, 76) + "\r\n" + line.substr(76, 80) +
                           "\r\n" + line.substr(156) + "\r\n"))
      << shown.out;
}

}  // namespace
}  // namespace quorvel::e2e
