// What a user types must address the message asked for and nothing else: options after the
// fields, commented-out list lines, packet IDs and conferences as boards take them, mail to an
// address, a missing argument named, and a plain post beside the board's reply archive.
#include <gtest/gtest.h>

#include "archive_files.h"
#include "harness.h"
#include "packet/packet_reader.h"

namespace quorvel::e2e {
namespace {

// Runs the posting program end to end and judges it by what it leaves behind. Each case gets a
// fresh scratch directory, writes its input files there, runs the binary in it, then compares the
// exit status, the error output and the folder's names, and reads the written packet back through
// packetIn. A refusal or dry run is proved by a folder that still holds only the input files. The
// positional fields are text file, packet ID, sender, recipient, subject and conference, with an
// optional private marker after them.
const std::string kBinary = QUORVEL_BINARY;
const std::string kShowBinary = QUORVEL_SHOW_BINARY;

// A missing file is parsed as an empty string. A packet that cannot be read records a failure but
// does not stop the test: the caller gets empty contents, so it must check the message count
// before it indexes.
ReplyPacketContents packetIn(const ScratchDirectory& dir, const std::string& name) {
  const Result<ReplyPacketContents> packet = readReplyPacket(dir.read(name).value_or(""));
  EXPECT_TRUE(packet.ok()) << name;
  return packet.ok() ? packet.value() : ReplyPacketContents{};
}

// Takes the first list by value, so kSix stays as it is for the next case. The order of the two
// lists matters: options passed as the second list come after the fields, and with({"--rep"},
// kSix) puts the option before them.
std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// All six fields are filled, so a word appended here stands where the private marker would.
const std::vector<std::string> kSix = {"t.txt", "norvabbs", "Sysop", "Reva", "Test", "801"};

TEST(Addressing, AnOptionAfterTheFieldsIsThatOptionNeverThePrivateMarker) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    bool written;
    // A blank is a public message and '*' a private one; not looked at when nothing is written.
    char status;  // of the message written
    bool quiet;
  } cases[] = {
      {"a trailing dry run", with(kSix, {"--dry-run"}), false, ' ', false},
      {"a trailing -n", with(kSix, {"-n"}), false, ' ', false},
      {"a trailing -q", with(kSix, {"-q"}), true, ' ', true},
      {"the private marker, then -q", with(kSix, {"P", "-q"}), true, '*', true},
      {"any other word is the private marker", with(kSix, {"-x"}), true, '*', false},
      {"after -- an option is the private marker", with(kSix, {"--", "-n"}), true, '*', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    dir.write("t.txt", "Hello\r\n");
    const Outcome outcome = run(kBinary, {c.arguments, dir.path()});
    EXPECT_EQ(0, outcome.status) << outcome.err;
    EXPECT_EQ("", outcome.err);
    // Checked both ways: a quiet run must print nothing, and every other run must print something.
    EXPECT_EQ(c.quiet, outcome.out.empty()) << outcome.out;
    if (!c.written) {
      EXPECT_EQ(std::vector<std::string>{"t.txt"}, dir.entries());
      // The summary must say "public": an option that was obeyed but also taken for the marker
      // would fail here.
      EXPECT_NE(std::string::npos, outcome.out.find(", public, subject \"Test"));
      continue;
    }
    const ReplyPacketContents packet = packetIn(dir, "NORVABBS.MSG");
    ASSERT_EQ(1u, packet.messages.size());
    EXPECT_EQ(c.status, packet.messages[0].status);
  }
}

TEST(Addressing, AListLineCommentedOutWithAHashIsNoRecipient) {
  ScratchDirectory dir;
  dir.write("t.txt", "Hello\r\n");
  // The hash line has no space after its mark and would otherwise be a complete entry, so reading
  // it as one would address a second board.
  dir.write("STAFF.GRP",
            "# the staff of both boards\r\n"
            "#kilnbbs Sysop 12\r\n"
            "  ; an indented comment\r\n"
            "norvabbs Reva 801\r\n");
  // The two dashes stand where the packet ID and recipient go, because each list line brings its
  // own, along with its conference. "#staff" in the sixth place selects STAFF.GRP.
  const Outcome outcome =
      run(kBinary, {{"t.txt", "-", "Tomas", "-", "Staff", "#staff"}, dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("", outcome.err);
  // The whole folder is compared, so a packet for the commented-out board would show up as an
  // extra name.
  EXPECT_EQ((std::vector<std::string>{"NORVABBS.MSG", "STAFF.GRP", "t.txt"}), dir.entries());
  EXPECT_EQ(1u, packetIn(dir, "NORVABBS.MSG").messages.size());
}

TEST(Addressing, OnlyPacketIdsThatBoardsAcceptArePostedAndTheCheckTakesEveryOne) {
  const struct {
    std::string id;
    // The ID in upper case plus .MSG, so "Kiln-2_b" gives KILN-2_B.MSG.
    std::string packet;  // empty: refused
  } cases[] = {
      {"norvabbs", "NORVABBS.MSG"},
      {"Kiln-2_b", "KILN-2_B.MSG"},
      {"7", "7.MSG"},
      {"toolongbbsid", ""},
      {"a b", ""},
      {"a.b", ""},
      {"@bbs", ""},
      {"-", ""},
      {"J\xC3\xA4ger", ""},
      {"../up", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ScratchDirectory dir;
    dir.write("t.txt", "Hello\r\n");
    const Outcome outcome =
        run(kBinary, {{"t.txt", c.id, "Sysop", "All", "Test", "801"}, dir.path()});
    if (c.packet.empty()) {
      EXPECT_EQ(73, outcome.status);
      EXPECT_NE(std::string::npos, outcome.err.find(" is not one boards accept: 1 to 8 letters"))
          << outcome.err;
      EXPECT_EQ(std::vector<std::string>{"t.txt"}, dir.entries());
      continue;
    }
    EXPECT_EQ(0, outcome.status) << outcome.err;
    // The second program reads the file just written. Its output is compared whole, so one extra
    // remark about an accepted ID fails the case.
    const Outcome check = run(kShowBinary, {{"--check", c.packet}, dir.path()});
    EXPECT_EQ(0, check.status) << check.out;
    EXPECT_EQ(c.packet + ": 1 message(s), no problem found\n", check.out);
  }

  // In a group run the pre-flight names the list line, and nothing is written for any line.
  ScratchDirectory dir;
  dir.write("t.txt", "Hello\r\n");
  dir.write("STAFF.GRP", "norvabbs Reva 801\r\ntoolongbbsid Sysop 12\r\n");
  const Outcome group = run(kBinary, {{"t.txt", "-", "Tomas", "-", "Staff", "#staff"}, dir.path()});
  EXPECT_EQ(73, group.status);
  EXPECT_NE(std::string::npos,
            group.err.find("Line 2 of STAFF.GRP: packet ID TOOLONGBBSID is not one boards accept"))
      << group.err;
  EXPECT_EQ((std::vector<std::string>{"STAFF.GRP", "t.txt"}), dir.entries());
}

TEST(Addressing, ConferencesUpTo65535ArePostedAsEveryReaderReadsThem) {
  const struct {
    std::string conference;
    // The accepted range is that of an unsigned 16-bit number. 32768 is the first value a signed
    // reading would turn negative, and 65536 would wrap to 0 if it were cut to 16 bits instead of
    // refused.
    int status;
  } cases[] = {{"0", 0}, {"32767", 0}, {"32768", 0}, {"65535", 0}, {"65536", 65}, {"-1", 65}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conference);
    ScratchDirectory dir;
    dir.write("t.txt", "Hello\r\n");
    const Outcome outcome =
        run(kBinary, {{"t.txt", "norvabbs", "Sysop", "All", "Test", c.conference}, dir.path()});
    EXPECT_EQ(c.status, outcome.status) << outcome.err;
    if (c.status != 0) {
      EXPECT_EQ(std::vector<std::string>{"t.txt"}, dir.entries());
      continue;
    }
    const ReplyPacketContents packet = packetIn(dir, "NORVABBS.MSG");
    ASSERT_EQ(1u, packet.messages.size());
    EXPECT_EQ(std::stol(c.conference), packet.messages[0].conferenceNumber);
    const Outcome listing = run(kShowBinary, {{"NORVABBS.MSG"}, dir.path()});
    // The listing must show the number as typed in both places, so 65535 may not appear as -1.
    EXPECT_NE(std::string::npos,
              listing.out.find("conference " + c.conference + " (" + c.conference + ")"))
        << listing.out;
    EXPECT_EQ(0, run(kShowBinary, {{"--check", "NORVABBS.MSG"}, dir.path()}).status);
  }
}

TEST(Addressing, MailToAnAddressPutsToFirstAndKeepsItsCase) {
  ScratchDirectory dir;
  dir.write("m.txt", "Please send the parts.\r\n");
  const Outcome outcome =
      run(kBinary, {{"m.txt", "vert", "Tomas Pelligrew of the Kiln Workshop",
                     "bob.smith@mail.example.org", "Parts for the big kiln", "0", "P"},
                    dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  const ReplyPacketContents packet = packetIn(dir, "VERT.MSG");
  ASSERT_EQ(1u, packet.messages.size());
  const PacketMessage& message = packet.messages[0];
  // The address has 26 characters and the header keeps 25, so the final G is lost; only the line
  // in the text carries the address whole.
  EXPECT_EQ("BOB.SMITH@MAIL.EXAMPLE.OR", message.toName);  // the header field as ever
  ASSERT_GE(message.lines.size(), 4u);
  EXPECT_EQ("To: bob.smith@mail.example.org", message.lines[0]);
  EXPECT_EQ("From: TOMAS PELLIGREW OF THE KILN WORKSHOP", message.lines[1]);
  // An empty line parts the address lines from the user's own text.
  EXPECT_EQ("", message.lines[2]);
  EXPECT_EQ("Please send the parts.", message.lines[3]);

  // Elsewhere than conference 0 the lines keep their order and the upper-cased name.
  ScratchDirectory other;
  other.write("m.txt", "Hello\r\n");
  ASSERT_EQ(0, run(kBinary, {{"m.txt", "vert", "Tomas Pelligrew of the Kiln Workshop",
                              "bob.smith@mail.example.org", "Parts", "801"},
                             other.path()})
                   .status);
  // The lines are copied out of a temporary packet; a reference to them would dangle after this
  // statement. With no message, at(0) throws, which fails the test.
  const std::vector<std::string> lines = packetIn(other, "VERT.MSG").messages.at(0).lines;
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ("From: TOMAS PELLIGREW OF THE KILN WORKSHOP", lines[0]);
  EXPECT_EQ("To: BOB.SMITH@MAIL.EXAMPLE.ORG", lines[1]);
}

TEST(Addressing, AMissingArgumentIsNamed) {
  ScratchDirectory dir;
  dir.write("t.txt", "Hello\r\n");
  // Five fields are given, so the sixth, the conference, is the one to be named.
  const Outcome outcome = run(kBinary, {{"t.txt", "B3", "a", "b", "s"}, dir.path()});
  EXPECT_EQ(64, outcome.status);
  EXPECT_EQ("\nError 5 at pgm-ctr: 5\nthe conference (argument 6) is missing\n", outcome.err);
  EXPECT_EQ(std::vector<std::string>{"t.txt"}, dir.entries());
}

TEST(Addressing, APlainPostBesideTheBoardsReplyArchiveSaysTheArchiveIsWhatIsUploaded) {
  ScratchDirectory dir;
  dir.write("t.txt", dosLines(100));  // two parts, one warning
  dir.write("door.txt", "door");
  // The archive is made in lower case while the warning names it in upper case, so finding it must
  // not depend on the case of its name.
  ASSERT_EQ(0, run(kZip, {{"-q", "norvabbs.rep", "door.txt"}, dir.path()}).status);
  const Outcome outcome = run(kBinary, {kSix, dir.path()});
  EXPECT_EQ(0, outcome.status);
  // The comparison is exact, so the warning must come once for the run, not once for each of the
  // two parts, and it leaves the exit status at 0.
  EXPECT_EQ(
      "Warning: NORVABBS.REP is here too: an offline reader uploads that archive and would leave "
      "NORVABBS.MSG out; post with --rep to put the message into it\n",
      outcome.err);
  // Both parts still go into the plain packet: the warning does not hold back or redirect the
  // post.
  EXPECT_EQ(2u, packetIn(dir, "NORVABBS.MSG").messages.size());
  // With --rep the message goes into the archive, and nothing is said.
  const Outcome rep = run(kBinary, {with({"--rep"}, kSix), dir.path()});
  EXPECT_EQ(0, rep.status);
  EXPECT_EQ("", rep.err);
}

}  // namespace
}  // namespace quorvel::e2e
