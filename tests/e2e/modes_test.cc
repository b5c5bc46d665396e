// Quiet and dry runs, and options before the command text, as scripts use them.
#include <gtest/gtest.h>

#include "harness.h"
#include "packet/packet_reader.h"

namespace quorvel::e2e {
namespace {

// Runs the posting program in scratch directories and compares exit status, both output streams
// and the files left behind. The tables hold commands without options, and with() puts an option
// in front, so one command can run with it and without it. In the dry-run tests the real run comes
// second in the same directory, a fair comparison only while the dry run before it leaves that
// directory as it was.
const std::string kBinary = QUORVEL_BINARY;

// The options are taken by value, so the copy grows and the shared command stays as it was. They
// come first: with({"-n"}, kSingle) gives -n, msg.txt, norvabbs and so on.
std::vector<std::string> with(std::vector<std::string> options,
                              const std::vector<std::string>& command) {
  options.insert(options.end(), command.begin(), command.end());
  return options;
}

const std::vector<std::string> kSingle = {"msg.txt", "norvabbs", "Tomas", "Ada", "Minutes", "801"};
// The last field, #staff, takes boards and recipients from staff.grp, so the two x fields only
// hold their places.
const std::vector<std::string> kGroup = {"msg.txt", "x", "Tomas", "x", "Minutes", "#staff"};

TEST(QuietRun, StandardOutputStaysEmptyAndStandardErrorKeepsWhatMatters) {
  const struct {
    const char* what;
    std::vector<std::string> command;
    std::string text;
    int status;
    std::string errStart;
  } cases[] = {
      {"success", kSingle, "Hello\n", 0, ""},
      {"a warning", kSingle, "", 0, "Warning: MSG.TXT is empty"},
      {"a failure",
       {"nothing.txt", "norvabbs", "Tomas", "Ada", "Minutes", "801"},
       "x",
       66,
       "Input file error - Check file name and restart\nNOTHING.TXT: no such file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* option : {"-q", "--quiet"}) {
      ScratchDirectory dir;
      dir.write("msg.txt", c.text);
      const Outcome outcome = run(kBinary, {with({option}, c.command), dir.path()});
      EXPECT_EQ(c.status, outcome.status);
      EXPECT_EQ("", outcome.out);
      EXPECT_EQ(0u, outcome.err.find(c.errStart)) << outcome.err;
      // An empty errStart is found at position 0 of any text, so the check above cannot fail for
      // it; a case that expects silence needs this one.
      if (c.errStart.empty()) {
        EXPECT_EQ("", outcome.err);
      }
    }
  }
}

// In the list's second line semicolons stand for spaces and p makes the message private. SYSOP OF
// THE KILN HILLS BOARD has 29 characters, more than the 25 a QWK header holds, so that recipient
// also needs the To: line the dry run announces.
TEST(DryRun, ShowsWhatARealRunWouldPostAndTouchesNothing) {
  const struct {
    const char* what;
    std::vector<std::string> command;
    std::string list;
    std::vector<std::string> described;  // lines the dry run adds to standard output
  } cases[] = {
      {"single post",
       kSingle,
       "",
       {"Dry run: would append 2 records to NORVABBS.MSG: to ADA, conference 801, public, subject "
        "\"Minutes                  \""}},
      {"group list",
       kGroup,
       "norvabbs Reva 801\nkilnbbs Sysop;of;the;Kiln;Hills;board 12 p\n",
       {"Dry run: would append 2 records to NORVABBS.MSG: to REVA, conference 801, public, subject "
        "\"Minutes                  \"",
        "Dry run: would append 2 records to KILNBBS.MSG: to SYSOP OF THE KILN HILLS BOARD, "
        "conference 12, private, subject \"Minutes                  \"",
        "  with the header line To: SYSOP OF THE KILN HILLS BOARD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    dir.write("msg.txt", "Hello\n");
    if (!c.list.empty()) dir.write("staff.grp", c.list);
    const std::vector<std::string> before = dir.entries();
    const Outcome dry = run(kBinary, {with({"-n"}, c.command), dir.path()});
    EXPECT_EQ(0, dry.status);
    EXPECT_EQ("", dry.err);
    EXPECT_EQ(before, dir.entries());
    for (const std::string& line : c.described) {
      EXPECT_NE(std::string::npos, dry.out.find(line + "\n")) << dry.out;
    }
    // Without the dry-run lines, standard output is what the real run shows.
    std::string shown = dry.out;
    // Each described line is cut out once, with its line end. What is left must equal the real
    // run's whole output, so a line too many or too few in the dry run shows.
    for (const std::string& line : c.described)
      shown.erase(shown.find(line + "\n"), line.size() + 1);
    const Outcome real = run(kBinary, {c.command, dir.path()});
    EXPECT_EQ(0, real.status);
    EXPECT_EQ(real.out, shown);
  }
}

TEST(DryRun, AFailingRunEndsAsTheRealOneWouldWithNothingChanged) {
  const struct {
    const char* what;
    std::vector<std::string> command;
    std::string list;
    int status;
  } cases[] = {
      {"refused conference", {"msg.txt", "norvabbs", "Tomas", "Ada", "Minutes", "1a"}, "", 65},
      {"bad list line", kGroup, "norvabbs Reva 801\nbad\n", 65},
      {"bad packet ID", kGroup, "norvabbs Reva 801\n../up Ada 1\n", 73},
      {"missing directory", {"msg.txt", "nodir/norvabbs", "Tomas", "Ada", "Minutes", "1"}, "", 73},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    dir.write("msg.txt", "Hello\n");
    // The directory's entries are names only. An append to a packet already there would change no
    // name, so its 128 blanks are read back after the dry run.
    dir.write("NORVABBS.MSG", std::string(128, ' '));
    if (!c.list.empty()) dir.write("staff.grp", c.list);
    const std::vector<std::string> before = dir.entries();
    const Outcome dry = run(kBinary, {with({"--dry-run"}, c.command), dir.path()});
    EXPECT_EQ(before, dir.entries());
    EXPECT_EQ(std::string(128, ' '), dir.read("NORVABBS.MSG"));
    const Outcome real = run(kBinary, {c.command, dir.path()});
    EXPECT_EQ(c.status, dry.status);
    EXPECT_EQ(real.status, dry.status);
    EXPECT_EQ(real.err, dry.err);
  }
}

TEST(Options, ATextFileWhoseNameBeginsWithADashFollowsTheirEnd) {
  ScratchDirectory dir;
  dir.write("-x.txt", "Hello\n");
  const Outcome asOption = run(kBinary, {{"-x.txt", "norvabbs", "a", "b", "c", "1"}, dir.path()});
  EXPECT_EQ(64, asOption.status);
  EXPECT_NE(std::string::npos, asOption.err.find("Unknown option: -x.txt\n"));
  // The refused run left no packet, so the message read at the end can only come from the second
  // run.
  EXPECT_EQ((std::vector<std::string>{"-x.txt"}), dir.entries());

  const Outcome afterEnd =
      run(kBinary, {{"--", "-x.txt", "norvabbs", "a", "b", "c", "1"}, dir.path()});
  EXPECT_EQ(0, afterEnd.status) << afterEnd.err;
  const Result<ReplyPacketContents> packet = readReplyPacket(dir.read("NORVABBS.MSG").value_or(""));
  ASSERT_TRUE(packet.ok());
  EXPECT_EQ("Hello", packet.value().messages.at(0).lines.at(0));
}

}  // namespace
}  // namespace quorvel::e2e
