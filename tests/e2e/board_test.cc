// Posts checked against the board's own last packet (BBSID.QWK, as the offline reader keeps it
// beside the replies): what the board would refuse or drop is not written, and what it would
// change is said. The packets are made with zip as boards make them.
#include <gtest/gtest.h>

#include "archive_files.h"
#include "harness.h"
#include "packet/packet_reader.h"

namespace quorvel::e2e {
namespace {

// Runs the built programs in scratch directories that hold a board's packet, and checks what they
// say and what they write. controlDat() makes the text of CONTROL.DAT, boardPacket() zips it into
// the directory, and post() makes the arguments of a single message. The packet has to be in place
// before run(), since the program looks for it in its working directory. The tests then compare
// the exit status and standard error, and read the written .MSG file back with readReplyPacket().
// They share constants only; each makes its own directories.
const std::string kBinary = QUORVEL_BINARY;
const std::string kShowBinary = QUORVEL_SHOW_BINARY;

// first is taken by value, so the caller's list stays as it was; used to put options ahead of the
// arguments from post().
std::vector<std::string> with(std::vector<std::string> first,
                              const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

std::string crLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// CONTROL.DAT of a board: its ID, the account's name and its conferences (number, name).
std::string controlDat(const std::string& id,
                       const std::vector<std::pair<std::string, std::string>>& conferences) {
  // The order of the lines is the format: the ID stands after the comma in the fifth line and the
  // account's name in the seventh. The last line here is the number of conferences less one, so
  // five conferences give 4. The list must not be empty, because size() is unsigned and 0 - 1
  // would wrap to a huge number.
  std::vector<std::string> lines = {"Kiln BBS",
                                    "Kiln, Ohio",
                                    "555-0123",
                                    "Jo, Sysop",
                                    "30441," + id,
                                    "12-22-2026,10:14:30",
                                    "BIG TOM",
                                    "",
                                    "0",
                                    "17",
                                    std::to_string(conferences.size() - 1)};
  // Two lines for each conference, the number first; five conferences add ten lines.
  for (const auto& [number, name] : conferences) {
    lines.push_back(number);
    lines.push_back(name);
  }
  for (const char* file : {"WELCOME", "NEWS", "GOODBYE"}) lines.emplace_back(file);
  return crLf(lines);
}

// The numbers jump from 2 to 10, so a conference's number cannot be mistaken for its place in the
// list: 10 is the fourth entry.
const std::vector<std::pair<std::string, std::string>> kKilnConferences = {
    {"0", "E-mail"}, {"1", "General"}, {"2", "Pottery"}, {"10", "Glazes"}, {"11", "Firing"}};
// The cases below rely on these lines: area 0 takes private messages only, 1 public only, 2 none,
// and 10 is open. Conference 11 has no AREA line and still takes a post.
const std::string kKilnToreader =
    crLf({"ALIAS Big Tom", "AREA 0 pP", "AREA 1 aO", "AREA 2 gR", "AREA 10 X"});

// The board's packet, zipped under name, with TOREADER.EXT and DOOR.ID when given.
void boardPacket(const ScratchDirectory& dir, const std::string& name, const std::string& control,
                 const std::optional<std::string>& toreader = std::nullopt,
                 const std::optional<std::string>& doorId = std::nullopt) {
  // A directory of its own, so that the loose CONTROL.DAT never lies beside the replies; -j stores
  // the members without their paths.
  const ScratchDirectory parts;
  parts.write("CONTROL.DAT", control);
  std::vector<std::string> arguments = {"-q", "-j", (dir.path() / name).string(),
                                        (parts.path() / "CONTROL.DAT").string()};
  // A file that is not given is left out of the archive altogether, which differs from an empty
  // member.
  for (const auto& [file, bytes] :
       {std::pair{"TOREADER.EXT", toreader}, std::pair{"DOOR.ID", doorId}}) {
    if (!bytes) continue;
    parts.write(file, *bytes);
    arguments.push_back((parts.path() / file).string());
  }
  // ASSERT_EQ returns from this helper only; after a failed zip the calling test is marked failed
  // but runs on.
  ASSERT_EQ(0, run(kZip, {arguments, dir.path()}).status);
}

// The text file t.txt is for the test to write. A semicolon stands for a space in a name:
// Tomas;Pelligrew is reported as TOMAS PELLIGREW. A private post has P as a seventh argument.
std::vector<std::string> post(const std::string& id, const std::string& conference,
                              const std::string& from = "Big;Tom", bool isPrivate = false) {
  std::vector<std::string> arguments = {"t.txt", id, from, "Reva", "Test", conference};
  if (isPrivate) arguments.push_back("P");
  return arguments;
}

TEST(BoardProfile, WhatTheBoardWouldRefuseIsNotWrittenAndTheLineSaysWhy) {
  // Status 65 goes with a message that is not posted. Another sender's name brings only a warning,
  // so that case ends with 0 and its message is written.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string err;  // the whole of standard error
  } cases[] = {
      {"an open area", post("kilnbbs", "10"), 0, ""},
      {"a conference the board lacks", post("kilnbbs", "12"), 65,
       "KILNBBS has no conference 12 (it has 1, 2, 10, 11): the message to REVA in KILNBBS is "
       "not posted\n"},
      {"a read-only area", post("kilnbbs", "2"), 65,
       "KILNBBS conference 2 (Pottery) is read-only: the message to REVA in KILNBBS is not "
       "posted\n"},
      {"a private post into a public area", post("kilnbbs", "1", "Big;Tom", true), 65,
       "KILNBBS conference 1 (General) takes public messages only: the private message to REVA "
       "in KILNBBS is not posted\n"},
      {"a public post into a private area", post("kilnbbs", "0"), 65,
       "KILNBBS conference 0 (E-mail) takes private messages only: the message to REVA in "
       "KILNBBS is not posted\n"},
      {"another sender than the account's", post("kilnbbs", "10", "Tomas;Pelligrew"), 0,
       "Warning: KILNBBS posts under the name Big Tom, not TOMAS PELLIGREW: the board replaces "
       "the sender's name\n"},
      {"no check with --no-board",
       [] {
         // Conference 12 is the one refused above, so success here shows that the option turned
         // the check off.
         std::vector<std::string> a = post("kilnbbs", "12");
         a.insert(a.begin(), "--no-board");
         return a;
       }(),
       0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A dry run must give the same status and the same words as a real one; only the written file
    // may differ. The directory is new each time, so no file of an earlier run can pass for this
    // one's.
    for (const bool dryRun : {true, false}) {
      SCOPED_TRACE(dryRun ? "dry run" : "real run");
      ScratchDirectory dir;
      dir.write("t.txt", "Hello\r\n");
      // The packet's name is in lower case here, while the reply comes out as KILNBBS.MSG: the
      // program has to find the packet all the same.
      boardPacket(dir, "kilnbbs.qwk", controlDat("KILNBBS", kKilnConferences), kKilnToreader);
      std::vector<std::string> arguments = c.arguments;
      if (dryRun) arguments.insert(arguments.begin(), "-n");
      const Outcome outcome = run(kBinary, {arguments, dir.path()});
      EXPECT_EQ(c.status, outcome.status);
      EXPECT_EQ(c.err, outcome.err);
      const bool written = dir.read("KILNBBS.MSG").has_value();
      // Written only by a real run that ends with 0: a dry run of the open area leaves no file,
      // and neither does a refused post.
      EXPECT_EQ(!dryRun && c.status == 0, written);
    }
  }
}

TEST(BoardProfile, ThePacketOfAnotherBoardAndAnUnreadableOneAreSaidSo) {
  ScratchDirectory other;
  other.write("t.txt", "Hello\r\n");
  // A download renamed after the reader's name for the board; its CONTROL.DAT knows better.
  boardPacket(other, "VERT.QW1", controlDat("KILNBBS", kKilnConferences));
  // Conference 10 exists in this packet and is open in it, so the refusal can only come from the
  // ID.
  const Outcome refused = run(kBinary, {post("vert", "10"), other.path()});
  EXPECT_EQ(65, refused.status);
  EXPECT_EQ(
      "VERT.QW1 is the packet of KILNBBS, not of VERT: the message to REVA in VERT is not "
      "posted\n",
      refused.err);
  EXPECT_FALSE(other.read("VERT.MSG").has_value());

  ScratchDirectory junk;
  junk.write("t.txt", "Hello\r\n");
  // Begins with a zip signature, but no archive follows. The space after \x04 also ends the hex
  // escape.
  junk.write("KILNBBS.QWK", "PK\x03\x04 this is no archive");
  // A readable packet would have refused conference 12; status 0 shows that the check was skipped.
  const Outcome unread = run(kBinary, {post("kilnbbs", "12"), junk.path()});
  EXPECT_EQ(0, unread.status);
  // Position 0 means that nothing is printed before the warning. The reason in the parentheses is
  // left open.
  EXPECT_EQ(0u, unread.err.find("Warning: KILNBBS.QWK cannot be read as the board's packet ("))
      << unread.err;
  EXPECT_NE(std::string::npos,
            unread.err.find("); posts to the board are not checked against it\n"));
  EXPECT_TRUE(junk.read("KILNBBS.MSG").has_value());
}

TEST(BoardProfile, QwkeLinesGoOnlyToABoardThatReadsThem) {
  const std::string subject = "Minutes of the board meeting of 22 December 26";
  for (const bool qwke : {true, false}) {
    SCOPED_TRACE(qwke ? "TOREADER.EXT" : "no TOREADER.EXT");
    ScratchDirectory dir;
    dir.write("t.txt", "Hello\r\n");
    boardPacket(dir, "KILNBBS.QWK", controlDat("KILNBBS", kKilnConferences),
                qwke ? std::optional<std::string>(kKilnToreader) : std::nullopt);
    const Outcome outcome =
        run(kBinary, {{"t.txt", "kilnbbs", "Big;Tom", "Reva", subject, "10"}, dir.path()});
    EXPECT_EQ(0, outcome.status);
    const Result<ReplyPacketContents> packet =
        readReplyPacket(dir.read("KILNBBS.MSG").value_or(""));
    ASSERT_TRUE(packet.ok());
    // at() throws when there is no message, which fails the test instead of reading past the end.
    const std::vector<std::string>& lines = packet.value().messages.at(0).lines;
    if (qwke) {
      EXPECT_EQ("", outcome.err);
      // The full subject travels as the first line of the message body, ahead of the text.
      EXPECT_EQ("Subject: " + subject, lines.at(0));
    } else {
      EXPECT_EQ(
          "Warning: the subject has 46 characters; the message header keeps only its first "
          "25: Minutes of the board meet (KILNBBS reads no QWKE header lines: its packet has "
          "no TOREADER.EXT)\n",
          outcome.err);
      EXPECT_EQ("Hello", lines.at(0));
    }
  }
}

TEST(BoardProfile, AGroupRunChecksEachBoardAgainstItsOwnPacketLineByLine) {
  ScratchDirectory dir;
  dir.write("t.txt", dosLines(100));  // two parts: each refusal is told once
  boardPacket(dir, "KILNBBS.QWK", controlDat("KILNBBS", kKilnConferences), kKilnToreader);
  // Conferences numbered as boards with many groups number them.
  boardPacket(dir, "DOVE.QWK", controlDat("DOVE", {{"1001", "Local"}, {"33001", "Zone 32"}}));
  dir.write("STAFF.GRP",
            "kilnbbs Reva 10\r\n"
            "kilnbbs Ada 12\r\n"
            "dove Sysop 33001\r\n"
            "dove Ada 33002\r\n"
            "moorbbs Sysop 5\r\n"
            "moorbbs Ada 6\r\n");
  // A board with DOOR.ID beside CONTROL.DAT, and no TOREADER.EXT.
  boardPacket(dir, "moorbbs.qwk", controlDat("MOORBBS", {{"5", "Moor chat"}, {"7", "Sales"}}),
              std::nullopt, crLf({"DOOR = Moorgate", "VERSION = 2.1", "MIXEDCASE = YES"}));
  // The two dashes leave the board and the receiver to the group file, and #staff selects
  // STAFF.GRP.
  const Outcome outcome =
      run(kBinary, {{"t.txt", "-", "Big;Tom", "-", "Staff", "#staff"}, dir.path()});
  // One refused line is enough for 65, though the good lines are still posted, as the counts below
  // show.
  EXPECT_EQ(65, outcome.status);
  EXPECT_EQ(
      "Line 2 of STAFF.GRP: KILNBBS has no conference 12 (it has 1, 2, 10, 11): the message to "
      "ADA in KILNBBS is not posted\n"
      "Line 4 of STAFF.GRP: DOVE has no conference 33002 (it has 1001, 33001): the message to "
      "ADA in DOVE is not posted\n"
      "Line 6 of STAFF.GRP: MOORBBS has no conference 6 (it has 5, 7): the message to ADA in "
      "MOORBBS is not posted\n",
      outcome.err);
  // Gives 0 for an unreadable packet, so that value() is not asked of a failed result. ASSERT_TRUE
  // cannot stand here, since it returns without a value.
  const auto messages = [&](const std::string& name) {
    const Result<ReplyPacketContents> packet = readReplyPacket(dir.read(name).value_or(""));
    EXPECT_TRUE(packet.ok()) << name;
    return packet.ok() ? packet.value().messages.size() : 0u;
  };
  // One accepted line times two parts; 4 would mean that the refused line was posted as well.
  EXPECT_EQ(2u, messages("KILNBBS.MSG"));
  EXPECT_EQ(2u, messages("DOVE.MSG"));
  EXPECT_EQ(2u, messages("MOORBBS.MSG"));
}

TEST(BoardProfile, TheReportTheDryRunAndTheListingNameTheConference) {
  ScratchDirectory dir;
  dir.write("t.txt", "Hello\r\n");
  dir.write("STAFF.GRP", "kilnbbs Reva 11\r\n");
  boardPacket(dir, "KILNBBS.QWK", controlDat("KILNBBS", kKilnConferences), kKilnToreader);
  // Writes nothing, so the group run below starts a new KILNBBS.MSG.
  const Outcome dry = run(kBinary, {with({"-n"}, post("kilnbbs", "10")), dir.path()});
  EXPECT_EQ(0, dry.status) << dry.err;
  EXPECT_NE(std::string::npos,
            dry.out.find("Routing to Conference Number : 10 (Glazes)  and is considered Public\n"))
      << dry.out;
  EXPECT_NE(std::string::npos, dry.out.find(", conference 10 (Glazes), public, ")) << dry.out;
  const Outcome group =
      run(kBinary, {{"t.txt", "-", "Big;Tom", "-", "Staff", "#staff"}, dir.path()});
  EXPECT_EQ(0, group.status) << group.err;
  EXPECT_NE(
      std::string::npos,
      group.out.find("Conference Number            : 11 (Firing)  and is considered Public\n"))
      << group.out;
  // Has to follow the group run, whose message to conference 11 is the one listed.
  const Outcome listing = run(kShowBinary, {{"KILNBBS.MSG"}, dir.path()});
  EXPECT_NE(std::string::npos, listing.out.find("  conference 11 (11, Firing)  public\n"))
      << listing.out;
}

}  // namespace
}  // namespace quorvel::e2e
