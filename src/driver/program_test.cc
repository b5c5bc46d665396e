/*
 * Runs the program from command line to exit status against fakes: a test puts files, environment
 * variables or standard input in place, calls runProgram, then checks the status, the console text
 * and the packet. Packets are parsed back with readReplyPacket, so a check sees messages, header
 * fields and lines. The fixture's disk and sinks keep what earlier runs in the same test left
 * behind. Tests with several runs therefore clear a sink, or build a new FakeFileSystem, where a
 * check must see one run alone.
 */
#include "driver/program.h"

#include <gtest/gtest.h>

#include "fakes/fake_break_signal.h"
#include "fakes/fake_host.h"
#include "fakes/fake_texts.h"
#include "packet/packet_reader.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

// Holds one host and short names for its parts. GoogleTest builds a new fixture for each TEST_F,
// so nothing carries over from one test to the next, only between runs inside a test.
class ProgramTest : public ::testing::Test {
 protected:
  // Asks the host for a new Platform on each call, but that platform still reaches the same disk
  // and sinks, so a second call appends to the packet and the console text of the first.
  int run(const std::vector<std::string>& arguments) {
    const Platform platform = host.platform();
    return runProgram(arguments, platform);
  }
  // Posts MSG.TXT with the values most tests share. The name is typed in lower case and found
  // through its upper-case twin, and each semicolon in a name or subject stands for a space:
  // "Tomas;Pelligrew" is stored as TOMAS PELLIGREW.
  int post(const std::string& conference = "801", const std::string& packetId = "norvabbs") {
    return run({"msg.txt", packetId, "Tomas;Pelligrew", "All", "Sample;Message", conference});
  }
  // Parses a packet from the disk. It returns a value, so it cannot use the ASSERT macros, which
  // need a void function. A missing or unreadable packet is recorded as a failure and yields empty
  // contents, so callers check the message count or use at() before they rely on a message.
  ReplyPacketContents packet(std::string_view name) const {
    const std::optional<std::string> bytes = disk.bytesOf(name);
    EXPECT_TRUE(bytes.has_value()) << name;
    Result<ReplyPacketContents> contents = readReplyPacket(bytes.value_or(""));
    EXPECT_TRUE(contents.ok()) << name;
    return contents.ok() ? contents.value() : ReplyPacketContents{};
  }

  // Must stay ahead of the references below: members are initialised in declaration order, and
  // these bind to parts of host.
  FakeHost host;
  FakeFileSystem& disk = host.disk;
  CapturingSink& outSink = host.outSink;
  CapturingSink& errSink = host.errSink;
  Console& out = host.out;
  Console& err = host.err;
  FakeClock& clock = host.clock;
  FakeEnvironment& environment = host.environment;
};

TEST_F(ProgramTest, PostsAShortTextAsOneMessage) {
  disk.addFile("MSG.TXT", "Hello\r\nWorld\r\n");
  EXPECT_EQ(0, post());
  // The subject is shown as the header stores it, padded to 25 characters: 14 for "Sample Message"
  // and 11 blanks.
  EXPECT_EQ(
      "File to be sent              : MSG.TXT\n"
      "To BBS Packet ID             : NORVABBS\n"
      "This message is from         : TOMAS PELLIGREW\n"
      "This message is to           : ALL\n"
      "Routing to Conference Number : 801  and is considered Public\n"
      "The Message Subject is       : Sample Message           \n",
      outSink.bytes());
  EXPECT_EQ("", errSink.bytes());
  const ReplyPacketContents contents = packet("NORVABBS.MSG");
  EXPECT_EQ("NORVABBS", contents.packetId);
  ASSERT_EQ(1u, contents.messages.size());
  const PacketMessage& message = contents.messages[0];
  // The count includes the header block. The four lines take 6 + 6 + 4 + 50 = 66 bytes with one
  // line-end byte each, which fits in a single 128-byte text block, so the total is 2.
  EXPECT_EQ(2, message.blockCount);
  EXPECT_EQ(801, message.conferenceNumber);
  // The test sets no time, so this date and the time below are the ones the fake clock starts
  // with.
  EXPECT_EQ("12-22-26", message.date);
  EXPECT_EQ("10:15", message.time);
  const std::vector<std::string> lines = {"Hello", "World", "---",
                                          " \xFE QUORVEL 1.2b: This is my very favorite tagline"};
  EXPECT_EQ(lines, message.lines);
}

// A repeat is judged by recipient, conference and text within one packet. It is a warning only:
// the message is still posted and the status stays 0.
TEST_F(ProgramTest, ARepeatOfAMessageThePacketHoldsIsPostedWithOneWarning) {
  disk.addFile("MSG.TXT", "The meeting is at six.\r\n");
  const std::string warning =
      "Warning: NORVABBS.MSG already holds a message to ALL in conference 801 with this text; "
      "boards that keep checksums of earlier posts drop the repeat (vary the text, with the date "
      "for one)\n";
  EXPECT_EQ(0, post());
  EXPECT_EQ("", errSink.bytes());
  // Another recipient, another conference: another message to the board.
  EXPECT_EQ(0, run({"msg.txt", "norvabbs", "Tomas;Pelligrew", "Reva", "Sample;Message", "801"}));
  EXPECT_EQ(0, post("802"));
  EXPECT_EQ("", errSink.bytes());
  // The same recipient, conference and text: the dry run says what the real run says.
  EXPECT_EQ(0,
            run({"-n", "msg.txt", "norvabbs", "Tomas;Pelligrew", "All", "Other;subject", "801"}));
  // The dry run used another subject and still drew the warning, so the subject plays no part in
  // the match.
  EXPECT_EQ(warning, errSink.bytes());
  // Three messages: the first post, the one to Reva and the one in conference 802. The dry run
  // added none.
  EXPECT_EQ(3u, packet("NORVABBS.MSG").messages.size());
  errSink.clear();
  EXPECT_EQ(0, post());
  EXPECT_EQ(warning, errSink.bytes());
  // The repeat itself went in, as the fourth message.
  EXPECT_EQ(4u, packet("NORVABBS.MSG").messages.size());

  // A list that names one recipient twice posts a repeat within the run: told once.
  errSink.clear();
  disk.addFile("TWICE.GRP", "kilnbbs Sysop 12\r\nkilnbbs Sysop 12\r\nkilnbbs Sysop 12\r\n");
  // With a "#" argument the list supplies packet, recipient and conference, so both "x" arguments
  // are only placeholders that keep the later arguments in position.
  EXPECT_EQ(0, run({"msg.txt", "x", "Tomas;Pelligrew", "x", "Notice", "#twice"}));
  EXPECT_EQ(
      "Warning: KILNBBS.MSG already holds a message to SYSOP in conference 12 with this text; "
      "boards that keep checksums of earlier posts drop the repeat (vary the text, with the date "
      "for one)\n",
      errSink.bytes());
  // The second and third lines are both repeats of the first. All three messages are stored, and
  // the exact comparison above shows that they share one warning.
  EXPECT_EQ(3u, packet("KILNBBS.MSG").messages.size());
}

TEST_F(ProgramTest, PostsALongTextInNumberedParts) {
  disk.addFile("MSG.TXT", dosLines(148));
  EXPECT_EQ(0, post());
  const ReplyPacketContents contents = packet("NORVABBS.MSG");
  ASSERT_EQ(3u, contents.messages.size());
  EXPECT_EQ("Sample Message           ", contents.messages[0].subject);
  EXPECT_EQ("Sample Message          2", contents.messages[1].subject);
  EXPECT_EQ("Sample Message          3", contents.messages[2].subject);
  // Indexes 0 to 2 are the banner of the continued part, so its first text line is at index 3.
  EXPECT_EQ("Line 148", contents.messages[2].lines[3]);
}

// The override arrives as UTF-8 and is stored as CP437, cut to a fixed length. The text is empty,
// so the message holds just the "---" line and the tagline.
TEST_F(ProgramTest, TaglineCanBeOverriddenFromTheEnvironment) {
  disk.addFile("MSG.TXT", "");
  // The literal is split before "e" because a hex escape takes in all the hex digits that follow,
  // and "\x9Fe" would be read as one escape.
  environment.variables["QUORVEL_TAGLINE"] =
      "Gr\xC3\xBC\xC3\x9F"
      "e " +
      std::string(100, 'x');
  EXPECT_EQ(0, post());
  // Copied by value: the contents returned by packet() are a temporary that is gone once the
  // statement ends.
  const std::vector<std::string> lines = packet("NORVABBS.MSG").messages.at(0).lines;
  ASSERT_EQ(2u, lines.size());
  // The tagline is cut after conversion, at 62 characters. "Grüße " counts as 6 although its UTF-8
  // form has 8 bytes, which leaves room for 56 of the 100 x's. With the 17 characters in front the
  // line is 79 long.
  EXPECT_EQ(
      " \xFE QUORVEL 1.2b: Gr\x81\xE1"
      "e " +
          std::string(62 - 6, 'x'),
      lines[1]);
}

// Names are put in upper case beyond ASCII too: "ä" becomes "Ä", 0x8E in CP437. The subject is
// converted but keeps its case, with 0x81 for "ü" and 0xE1 for "ß".
TEST_F(ProgramTest, ArgumentsTypedInUtf8AreStoredAsCp437) {
  disk.addFile("MSG.TXT", "x\r\n");
  EXPECT_EQ(0,
            run({"msg.txt", "norvabbs", "Tomas;J\xC3\xA4ger", "All", "Gr\xC3\xBC\xC3\x9F", "1"}));
  const PacketMessage message = packet("NORVABBS.MSG").messages.at(0);
  EXPECT_EQ("TOMAS J\x8EGER", std::string(trimTrailingBlanks(message.fromName)));
  EXPECT_EQ("Gr\x81\xE1", std::string(trimTrailingBlanks(message.subject)));
}

// Command lines that end before anything is posted. The expected stdout also fixes how far the
// report gets: with two arguments it stops after the file line, and with a missing text file it
// stops before the subject line.
TEST_F(ProgramTest, EndsEarlyWithTheStatusThatTellsWhy) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string_view out;
    std::string_view errStart;  // the whole of stderr when errIsWhole
    bool errIsWhole;
  } cases[] = {
      {{"--version"}, 0, "QUORVEL 1.2b\n", "", true},
      {{"msg.txt", "norvabbs"},
       64,
       "File to be sent              : MSG.TXT\n",
       "\nError 5 at pgm-ctr: 2\nthe sender's name (argument 3) is missing\n",
       true},
      {{"-", "norvabbs"},
       64,
       "File to be sent              : (standard input)\n",
       "\nError 5 at pgm-ctr: 2\nthe sender's name (argument 3) is missing\n",
       true},
      {{"missing.txt", "b", "f", "t", "s", "1"},
       66,
       "File to be sent              : MISSING.TXT\n"
       "To BBS Packet ID             : B\n"
       "This message is from         : F\n"
       "This message is to           : T\n"
       "Routing to Conference Number : 1  and is considered Public\n",
       "Input file error - Check file name and restart\nMISSING.TXT: no such file\nQUORVEL      "
       "Version",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    outSink.clear();
    errSink.clear();
    EXPECT_EQ(c.status, run(c.arguments));
    EXPECT_EQ(c.out, outSink.bytes());
    if (c.errIsWhole) {
      EXPECT_EQ(c.errStart, errSink.bytes());
    } else {
      // Position 0 means that stderr starts with this text. Only the start is compared because the
      // rest of the usage screen follows it.
      EXPECT_EQ(0u, errSink.bytes().find(c.errStart));
    }
  }
  // One pause for the four runs: it belongs to the missing text file, where the usage screen
  // follows the error. The version and the incomplete command lines end without one.
  EXPECT_EQ(1, clock.pauses);
  EXPECT_FALSE(disk.exists("B.MSG"));
}

// No arguments, or one that is all blanks, count as asking for the usage screen: status 0, nothing
// on stderr and no pause, unlike the same screen after an error.
TEST_F(ProgramTest, UsageScreenGoesToStandardOutputWhenAskedFor) {
  // The first element names its type so that the type of the braced list can be deduced; the later
  // ones can then be plain braces.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"  "}}) {
    outSink.clear();
    EXPECT_EQ(0, run(arguments));
    EXPECT_EQ(0u, outSink.bytes().find("QUORVEL      Version 1.2b"));
    EXPECT_EQ("", errSink.bytes());
  }
  EXPECT_EQ(0, clock.pauses);
}

// The help option wins even when a complete, valid command line follows it.
TEST_F(ProgramTest, HelpGoesToStandardOutputAndPostsNothing) {
  disk.addFile("MSG.TXT", "Hello\r\n");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"},
        {"-h"},
        {"-h", "msg.txt", "norvabbs", "Tomas;Pelligrew", "All", "Sample;Message", "801"}}) {
    SCOPED_TRACE(arguments.size());
    outSink.clear();
    EXPECT_EQ(0, run(arguments));
    EXPECT_EQ(0u, outSink.bytes().find("Usage: quorvel [OPTION]... TextFile BBSID"));
    // The help text and the usage screen are two different texts; this makes sure that the second
    // is not printed along with the first.
    EXPECT_EQ(std::string::npos, outSink.bytes().find("QUORVEL      Version"));
    EXPECT_EQ("", errSink.bytes());
  }
  EXPECT_FALSE(disk.exists("NORVABBS.MSG"));
  EXPECT_EQ(0, clock.pauses);
}

// A packet that cannot be opened ends the run with the error, one pause and the usage screen,
// whereas a failed write lets the run go on.
TEST_F(ProgramTest, PacketThatCannotBeOpenedEndsTheRunAfterWhatWasWritten) {
  disk.addFile("MSG.TXT", dosLines(10));
  // The 76 given here must come back in the message, which shows that the error number of the file
  // system reaches the user.
  disk.fail({.name = "NORVABBS.MSG", .call = FakeCall::open, .errorNumber = 76});
  EXPECT_EQ(73, post());
  EXPECT_EQ(0u, errSink.bytes().find("Output file error - Check file name and restart  76 \n"));
  EXPECT_NE(std::string::npos, errSink.bytes().find("Usage : QUORVEL"));
  EXPECT_EQ(1, clock.pauses);
}

TEST_F(ProgramTest, BadPacketIdIsABadFileName) {
  disk.addFile("MSG.TXT", "x\r\n");
  EXPECT_EQ(73, post("801", "../elsewhere"));
  // No failure is set up here. The id alone leads to the output file error, with 64 in the place
  // where an open failure shows its number.
  EXPECT_EQ(0u, errSink.bytes().find("Output file error - Check file name and restart  64 \n"));
}

// 76 lines make two parts, and the failure hits only the first. The run goes on to the second but
// still ends with 74.
TEST_F(ProgramTest, FailedWriteLosesOnlyThatMessage) {
  disk.addFile("MSG.TXT", dosLines(76));
  // The write stores 200 bytes before it fails. That is one 128-byte block and part of a second,
  // so if those bytes stayed in the packet the next message would start off a block boundary and
  // packet() could not read it properly.
  disk.fail({.name = "NORVABBS.MSG",
             .call = FakeCall::shortWrite,
             .errorNumber = 72,
             .times = 1,
             .bytesStored = 200});
  EXPECT_EQ(74, post());
  EXPECT_NE(std::string::npos, errSink.bytes().find("Write error 72 in NORVABBS.MSG"));
  const ReplyPacketContents contents = packet("NORVABBS.MSG");
  ASSERT_EQ(1u, contents.messages.size());
  EXPECT_EQ("Sample Message          2", contents.messages[0].subject);
}

// The conference must be a whole number from 0 to 65535 in at most 7 characters. The length limit
// counts leading zeros: "0000801" passes, but "000000801" is refused because its first seven
// characters read as 8.
TEST_F(ProgramTest, ConferencesThatBoardsWouldMisfileAreRefusedOnce) {
  const struct {
    std::string conference;
    std::string refusal;  // empty: posted
  } cases[] = {
      {"801", ""},
      {"0000801", ""},
      {"1a", "conference 1A is not a whole number"},
      {"12.5", "conference 12.5 is not a whole number"},
      {"-5", "conference -5 is negative"},
      {"40000", ""},
      {"65535", ""},
      {"65536", "conference 65536 is over 65535"},
      {"000000801", "conference 000000801 has over 7 characters, boards would read 0000008"},
      {"", "no conference given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conference);
    // A new disk for each case, so that a packet from an earlier case can neither satisfy nor
    // spoil the checks on NORVABBS.MSG.
    FakeFileSystem fresh;
    fresh.addFile("MSG.TXT", dosLines(150));  // three parts
    errSink.clear();
    outSink.clear();
    const Platform platform = host.platform(fresh, out, err);
    const int status =
        runProgram({"msg.txt", "norvabbs", "Tomas", "Ada", "Hi", c.conference}, platform);
    if (c.refusal.empty()) {
      EXPECT_EQ(0, status);
      EXPECT_EQ("", errSink.bytes());
      const Result<ReplyPacketContents> contents =
          readReplyPacket(fresh.bytesOf("NORVABBS.MSG").value_or(""));
      ASSERT_TRUE(contents.ok());
      // std::stol reads base 10 by default, so "0000801" gives 801 and is not taken as octal.
      EXPECT_EQ(std::stol(c.conference), contents.value().messages.at(0).conferenceNumber);
      continue;
    }
    EXPECT_EQ(65, status);
    // The comparison is exact, so a second refusal for part 2 or 3 of the text would fail it.
    EXPECT_EQ(c.refusal + ": the message to ADA in NORVABBS is not posted\n", errSink.bytes());
    EXPECT_EQ(std::string::npos, outSink.bytes().find("The Message Subject is"));
    EXPECT_FALSE(fresh.exists("NORVABBS.MSG"));
  }
}

// The recipient is typed as "all" and still recognised as ALL. The trailing P makes the message
// private, which shows as '*' in the status field.
TEST_F(ProgramTest, APrivateMessageToAllIsPostedWithAWarning) {
  disk.addFile("MSG.TXT", "x\r\n");
  EXPECT_EQ(0, run({"msg.txt", "norvabbs", "Tomas", "all", "Hi", "801", "P"}));
  EXPECT_EQ("Warning: a private message to ALL in NORVABBS; some boards refuse such messages\n",
            errSink.bytes());
  EXPECT_EQ('*', packet("NORVABBS.MSG").messages.at(0).status);
}

// CR LF, LF alone and CR alone must each end a line, so that the three texts split at the same
// places.
TEST_F(ProgramTest, TextsWithAnyLineEndsGiveTheSameParts) {
  std::string lf, cr;
  for (int i = 1; i <= 300; ++i) {
    lf += "Line " + std::to_string(i) + "\n";
    cr += "Line " + std::to_string(i) + "\r";
  }
  disk.addFile("MSG.TXT", dosLines(300));
  EXPECT_EQ(0, post("801", "dos"));
  disk.addFile("MSG.TXT", lf);
  EXPECT_EQ(0, post("801", "unix"));
  disk.addFile("MSG.TXT", cr);
  EXPECT_EQ(0, post("801", "mac"));
  // The same text goes to the same recipient and conference three times. No repeat warning follows
  // because each run posts to a packet of its own.
  EXPECT_EQ("", errSink.bytes());
  const ReplyPacketContents dos = packet("DOS.MSG");
  // 300 lines fill 75 + 3 * 72 = 291 in four parts, and the last nine go into a fifth.
  ASSERT_EQ(5u, dos.messages.size());
  for (const char* name : {"UNIX.MSG", "MAC.MSG"}) {
    SCOPED_TRACE(name);
    const ReplyPacketContents other = packet(name);
    ASSERT_EQ(dos.messages.size(), other.messages.size());
    for (std::size_t i = 0; i < dos.messages.size(); ++i) {
      // Compares the whole text field, so a stray line-end byte that the split lines might hide
      // would show.
      EXPECT_EQ(dos.messages[i].text, other.messages[i].text);
    }
  }
}

// A name or subject longer than its 25-character header field is repeated in full in lines at the
// top of the text. "All" fits its field, so it gets no such line.
TEST_F(ProgramTest, LongFieldsTravelAsHeaderLinesAtTheTopOfEveryPart) {
  const std::string subject = "Minutes of the board meeting of 22 December 26";  // 46
  const std::string from = "Tomas;Pelligrew;of;Norva;Hills";                     // 30
  disk.addFile("MSG.TXT", dosLines(76));
  EXPECT_EQ(0, run({"msg.txt", "norvabbs", from, "All", subject, "801"}));
  const ReplyPacketContents contents = packet("NORVABBS.MSG");
  ASSERT_EQ(2u, contents.messages.size());
  const std::vector<std::string>& first = contents.messages[0].lines;
  const std::vector<std::string>& second = contents.messages[1].lines;
  ASSERT_GE(second.size(), 4u);
  EXPECT_EQ((std::vector<std::string>{"From: TOMAS PELLIGREW OF NORVA HILLS", "Subject: " + subject,
                                      "", "Line 1"}),
            std::vector<std::string>(first.begin(), first.begin() + 4));
  // In the full subject line the part number simply follows after a blank, since that line has no
  // fixed width.
  EXPECT_EQ("Subject: " + subject + " 2", second[1]);
  EXPECT_EQ("", second[3]);  // then the continued-from banner's empty line
  // The header and the parts are as without the lines: 75 text lines, then the banner.
  EXPECT_EQ("Line 75", first[2 + 75]);
  EXPECT_EQ("Minutes of the board meet", contents.messages[0].subject);
  // From the second part on a long subject is cut to 22 characters to leave the last three columns
  // for the number. The first part has no number and keeps 25.
  EXPECT_EQ("Minutes of the board m  2", contents.messages[1].subject);
  EXPECT_EQ("TOMAS PELLIGREW OF NORVA ", contents.messages[0].fromName);
  EXPECT_EQ("", errSink.bytes());
}

// With --no-qwke nothing carries the full subject, so the cut loses text and the user is told.
// Both parts have the cut subject, but the exact comparison allows one warning.
TEST_F(ProgramTest, WithoutHeaderLinesACutFieldIsWarnedOfOnce) {
  const std::string subject = "Minutes of the board meeting of 22 December 26";
  disk.addFile("MSG.TXT", dosLines(76));
  EXPECT_EQ(0, run({"--no-qwke", "msg.txt", "norvabbs", "Tomas", "All", subject, "801"}));
  const ReplyPacketContents contents = packet("NORVABBS.MSG");
  ASSERT_EQ(2u, contents.messages.size());
  EXPECT_EQ("Line 1", contents.messages[0].lines.at(0));
  EXPECT_EQ(
      "Warning: the subject has 46 characters; the message header keeps only its first 25: "
      "Minutes of the board meet\n",
      errSink.bytes());
}

TEST_F(ProgramTest, AValueOverSeventyOneCharactersIsWarnedOf) {
  disk.addFile("MSG.TXT", "x\r\n");
  EXPECT_EQ(0, run({"msg.txt", "norvabbs", "Tomas", "All", std::string(80, 's'), "801"}));
  // The line itself is cut as well: nine characters of "Subject: " and 71 of the value make 80.
  // The sender fits its field, so the subject line comes first.
  EXPECT_EQ("Subject: " + std::string(71, 's'), packet("NORVABBS.MSG").messages.at(0).lines[0]);
  EXPECT_NE(std::string::npos,
            errSink.bytes().find("the subject has 80 characters; readers show only its first 71"));
}

// Two things draw a warning: a first line that looks like a header line, whatever its case, and
// the byte 0xE3, which ends a line inside a packet. The same "From:" on a later line is harmless,
// as the third case shows.
TEST_F(ProgramTest, WarnsOfTextThatReadersWouldMisread) {
  const struct {
    std::string text;
    std::string warning;  // empty: none
  } cases[] = {
      {"from: the board\r\nHello\r\n", "Warning: the first line of MSG.TXT (\"from: the board\")"},
      {"@MSGID: 1\r\n", "Warning: the first line of MSG.TXT"},
      {"Hello\r\nFrom: me\r\n", ""},
      {"one\r\ntwo \xE3 three\r\nfour\xE3\r\n", "Warning: line 2 of MSG.TXT holds the byte 0xE3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakeFileSystem fresh;
    fresh.addFile("MSG.TXT", c.text);
    errSink.clear();
    const Platform platform = host.platform(fresh, out, err);
    EXPECT_EQ(0, runProgram({"msg.txt", "norvabbs", "Tomas", "All", "Hi", "801"}, platform));
    if (c.warning.empty()) {
      EXPECT_EQ("", errSink.bytes());
    } else {
      EXPECT_EQ(0u, errSink.bytes().find(c.warning)) << errSink.bytes();
      // Equal first and last positions mean exactly one warning. In the last case two lines hold
      // the byte, and only the first of them is named.
      EXPECT_EQ(errSink.bytes().find("Warning"), errSink.bytes().rfind("Warning"));
    }
    // These are warnings, not refusals: the message is posted in each case.
    EXPECT_TRUE(fresh.exists("NORVABBS.MSG"));
  }
}

// A CR or LF in the override would split the tagline into further lines, so control characters are
// replaced, the escape character among them.
TEST_F(ProgramTest, TaglineOverrideCannotBreakTheTaglineLine) {
  disk.addFile("MSG.TXT", "");
  environment.variables["QUORVEL_TAGLINE"] = "a\rb\nc\x1B[31m \xE3";
  EXPECT_EQ(0, post());
  const std::vector<std::string> lines = packet("NORVABBS.MSG").messages.at(0).lines;
  ASSERT_EQ(2u, lines.size());
  // CR, LF and ESC each become "?". The byte 0xE3 is the Greek pi in CP437 but ends a line in a
  // packet, so it is spelt out as "pi".
  EXPECT_EQ(" \xFE QUORVEL 1.2b: a?b?c?[31m pi", lines[1]);
}

// Another run holds the packet's lock at the start. The program waits, then posts and ends with 0.
// The notice is given once for three parts, and only where someone can see it.
TEST_F(ProgramTest, AWaitForAnotherRunsLockIsToldOnceOnATerminal) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal);
    FakeFileSystem fresh;
    fresh.addFile("MSG.TXT", dosLines(150));  // three parts into the packet
    fresh.holdLock("NORVABBS.MSG");
    // Whether a sink is a terminal is fixed when it is built, so the shared errSink cannot serve
    // both cases.
    CapturingSink errTerminal(terminal);
    Console errConsole(errTerminal);
    const Platform platform = host.platform(fresh, out, errConsole);
    EXPECT_EQ(0, runProgram({"msg.txt", "norvabbs", "Tomas", "Ada", "Hi", "801"}, platform));
    EXPECT_EQ(terminal
                  ? "Waiting for NORVABBS.MSG: another run is posting to it (Ctrl+C gives up)\n"
                  : "",
              errTerminal.bytes());
  }
}

// Options are checked before the report begins, so stdout stays empty. The usage screen comes
// first on stderr and the unknown option is named after it.
TEST_F(ProgramTest, UnknownOptionIsAUsageError) {
  disk.addFile("MSG.TXT", "x\r\n");
  EXPECT_EQ(64, run({"-x", "msg.txt", "norvabbs", "Tomas", "All", "Hi", "801"}));
  EXPECT_EQ("", outSink.bytes());
  EXPECT_EQ(0u, errSink.bytes().find("QUORVEL      Version"));
  EXPECT_NE(std::string::npos, errSink.bytes().find("\nUnknown option: -x\n"));
  EXPECT_FALSE(disk.exists("NORVABBS.MSG"));
}

// A part goes out once its lines are complete. When reading fails later, the parts already posted
// stay, and the unfinished one is dropped rather than posted short.
TEST_F(ProgramTest, ReadFailureKeepsWhatWasSentAndDropsThePartBeingRead) {
  disk.addFile("MSG.TXT", dosLines(200));
  disk.setReadPortion(1000);
  disk.fail({.name = "MSG.TXT", .call = FakeCall::read, .errorNumber = 72, .after = 1});
  EXPECT_EQ(74, post());
  EXPECT_NE(std::string::npos, errSink.bytes().find("Read error 72 in MSG.TXT"));
  EXPECT_EQ(1u, packet("NORVABBS.MSG").messages.size());
}

// One malformed line in the list does not stop the others: both recipients get both parts, and the
// status 65 reports the skipped line.
TEST_F(ProgramTest, GroupModeSendsEveryPartToEveryRecipient) {
  disk.addFile("MSG.TXT", dosLines(76));
  disk.addFile("STAFF.GRP",
               "; the staff\r\nnorvabbs Reva;Holtmann 801\r\nkilnbbs sysop 12 p\r\nbad\r\n");
  EXPECT_EQ(65, run({"msg.txt", "x", "Tomas", "y", "Minutes", "#staff"}));
  const ReplyPacketContents norva = packet("NORVABBS.MSG");
  const ReplyPacketContents kiln = packet("KILNBBS.MSG");
  ASSERT_EQ(2u, norva.messages.size());
  ASSERT_EQ(2u, kiln.messages.size());
  EXPECT_EQ("REVA HOLTMANN", std::string(trimTrailingBlanks(norva.messages[0].toName)));
  EXPECT_EQ('*', kiln.messages[1].status);
  EXPECT_EQ("Minutes                 2", kiln.messages[1].subject);
  EXPECT_NE(std::string::npos, errSink.bytes().find("line 4 of STAFF.GRP"));
}

// When a run meets several problems, the status is that of the first and later ones do not replace
// it.
TEST_F(ProgramTest, FirstProblemOfTheRunDecidesTheStatus) {
  const struct {
    std::string list;
    int status;
  } cases[] = {
      {"bad\r\nnorvabbs Reva 801\r\n", 65},  // skipped line, then a failed write
      // The list is checked before the first write: its problems always come first.
      {"norvabbs Reva 801\r\nbad\r\n", 65},
      {"norvabbs Reva 801\r\n", 74},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    FakeFileSystem fresh;
    fresh.addFile("MSG.TXT", "x\r\n");
    fresh.addFile("STAFF.GRP", c.list);
    // The failing write is set up in all three cases, so the first two have a bad line as well as
    // a write error. Only the third shows the 74.
    fresh.fail({.name = "NORVABBS.MSG", .call = FakeCall::write, .errorNumber = 61, .times = 1});
    const Platform platform = host.platform(fresh, out, err);
    EXPECT_EQ(c.status, runProgram({"msg.txt", "x", "Tomas", "y", "Minutes", "#staff"}, platform));
  }
}

// The check compares files, not names as typed: "loop.msg" opens LOOP.MSG, which is also the
// packet of the id "loop".
TEST_F(ProgramTest, PacketThatIsTheTextBeingPostedIsRefused) {
  // Appending to the text being read would feed the run its own messages without end.
  disk.addFile("LOOP.MSG", "x\r\n");
  EXPECT_EQ(73, run({"loop.msg", "loop", "a", "b", "c", "1"}));
  EXPECT_EQ(0u, errSink.bytes().find("Output file error - Check file name and restart  70 \n"));
  disk.addFile("STAFF.GRP", "norvabbs x 1\r\nloop y 2\r\n");
  errSink.clear();
  EXPECT_EQ(73, run({"loop.msg", "x", "Tomas", "y", "Minutes", "#staff"}));
  EXPECT_EQ(0u, errSink.bytes().find("Output file error - Check file name and restart  70 \n"));
  EXPECT_EQ("x\r\n", disk.bytesOf("LOOP.MSG"));
  // This clash is found only when the packet's turn comes, so the message to the earlier recipient
  // has been posted and stays.
  EXPECT_EQ(1u, packet("NORVABBS.MSG").messages.size());
}

// The list is opened once for a check before the first write and again for each part. Bad lines
// are reported by that check alone but skipped in each part.
TEST_F(ProgramTest, GroupListIsReadAgainForEveryPart) {
  disk.addFile("MSG.TXT", dosLines(76));
  disk.addFile("STAFF.GRP", "norvabbs Reva 801\r\nbad\r\n");
  const std::vector<std::string> arguments = {"msg.txt", "x", "Tomas", "y", "Minutes", "#staff"};
  EXPECT_EQ(65, run(arguments));
  const std::string& warnings = errSink.bytes();
  const std::size_t first = warnings.find("line 2 of STAFF.GRP");
  ASSERT_NE(std::string::npos, first);
  EXPECT_EQ(first, warnings.rfind("line 2 of STAFF.GRP"));  // once, not in every part
  EXPECT_EQ(2u, packet("NORVABBS.MSG").messages.size());

  // A list that cannot be opened at the second part: the first part's message stays.
  FakeFileSystem later;
  later.addFile("MSG.TXT", dosLines(76));
  later.addFile("STAFF.GRP", "norvabbs Reva 801\r\n");
  // The check and part 1 open it.
  later.fail({.name = "STAFF.GRP", .call = FakeCall::open, .errorNumber = 53, .after = 2});
  errSink.clear();
  const Platform platform = host.platform(later, out, err);
  EXPECT_EQ(66, runProgram(arguments, platform));
  EXPECT_EQ(0u, errSink.bytes().find("Group Input file error - Check file name and restart\n"));
  const Result<ReplyPacketContents> kept =
      readReplyPacket(later.bytesOf("NORVABBS.MSG").value_or(""));
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(1u, kept.value().messages.size());
}

// Both faults are found while the list is checked, before anything is written. A conference out of
// range costs only its own line, but an id that is no file name ends the run, so even the good
// line ahead of it is not posted.
TEST_F(ProgramTest, GroupLinesThatCannotBePostedToKeepTheOthers) {
  const struct {
    std::string badLine;
    int status;
    std::size_t messagesKept;  // the good line before the bad one, and the one after it
  } cases[] = {
      {"kilnbbs Ada 65536", 65, 2},  // no 16-bit conference: skipped
      {"../kilnbbs Ada 1", 73, 0},   // no file name here: the output-file error exit, at once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.badLine);
    FakeFileSystem fresh;
    fresh.addFile("MSG.TXT", "x\r\n");
    fresh.addFile("STAFF.GRP", "norvabbs Reva 801\r\n" + c.badLine + "\r\nnorvabbs Ada 2\r\n");
    const Platform platform = host.platform(fresh, out, err);
    EXPECT_EQ(c.status, runProgram({"msg.txt", "x", "Tomas", "y", "Minutes", "#staff"}, platform));
    const Result<ReplyPacketContents> kept =
        readReplyPacket(fresh.bytesOf("NORVABBS.MSG").value_or(""));
    // With no packet on the disk the reader gets an empty string. Whether it accepts that or not,
    // the count compared is 0.
    EXPECT_EQ(c.messagesKept, kept.ok() ? kept.value().messages.size() : 0u);
    EXPECT_FALSE(fresh.exists("KILNBBS.MSG"));
  }
}

// The message starts with "Group", which tells a missing list from a missing text file; the status
// is 66 for both.
TEST_F(ProgramTest, MissingGroupListIsTheGroupFileErrorExit) {
  disk.addFile("MSG.TXT", "x\r\n");
  EXPECT_EQ(66, run({"msg.txt", "x", "Tomas", "y", "Minutes", "#nobody"}));
  EXPECT_EQ(0u, errSink.bytes().find("Group Input file error - Check file name and restart\n"));
}

// A name is tried as typed first and in upper case only if that fails: "News.txt" matches neither
// file and so opens NEWS.TXT. The report shows names in upper case either way, so only the posted
// text or the packet tells which file was read.
TEST_F(ProgramTest, TheTextFileAndTheListOpenAsTypedBeforeTheirUpperCaseTwins) {
  const struct {
    std::vector<std::string> arguments;
    std::string text;      // the first line posted
    std::string packet;    // where it went
    std::string reported;  // the report line that names the file
  } cases[] = {
      {{"news.txt", "norvabbs", "a", "b", "c", "1"},
       "typed",
       "NORVABBS.MSG",
       "File to be sent              : NEWS.TXT\n"},
      {{"NEWS.TXT", "norvabbs", "a", "b", "c", "1"},
       "upper",
       "NORVABBS.MSG",
       "File to be sent              : NEWS.TXT\n"},
      {{"News.txt", "norvabbs", "a", "b", "c", "1"},
       "upper",
       "NORVABBS.MSG",
       "File to be sent              : NEWS.TXT\n"},
      {{"news.txt", "x", "a", "y", "c", "#staff"},
       "typed",
       "NORVABBS.MSG",
       "Processing Names In          : STAFF.GRP\n"},
      {{"news.txt", "x", "a", "y", "c", "#STAFF"},
       "typed",
       "KILNBBS.MSG",
       "Processing Names In          : STAFF.GRP\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[5]);
    FakeFileSystem fresh;
    fresh.addFile("news.txt", "typed\r\n");
    fresh.addFile("NEWS.TXT", "upper\r\n");
    // The lists name different boards, so the packet that appears tells which one was opened:
    // "#staff" leads to NORVABBS.MSG and "#STAFF" to KILNBBS.MSG.
    fresh.addFile("staff.grp", "norvabbs Reva 801\r\n");
    fresh.addFile("STAFF.GRP", "kilnbbs Sysop 12\r\n");
    outSink.clear();
    const Platform platform = host.platform(fresh, out, err);
    EXPECT_EQ(0, runProgram(c.arguments, platform)) << errSink.bytes();
    EXPECT_NE(std::string::npos, outSink.bytes().find(c.reported)) << outSink.bytes();
    const Result<ReplyPacketContents> posted =
        readReplyPacket(fresh.bytesOf(c.packet).value_or(""));
    ASSERT_TRUE(posted.ok()) << c.packet;
    ASSERT_EQ(1u, posted.value().messages.size());
    EXPECT_EQ(c.text, posted.value().messages[0].lines.at(0));
    EXPECT_EQ("typed\r\n", fresh.bytesOf("news.txt"));
    EXPECT_EQ("upper\r\n", fresh.bytesOf("NEWS.TXT"));
  }
}

// Only a bare "-" means standard input. "./-" names a file called "-", and "--" ends the options
// so that a file name may start with a dash.
TEST_F(ProgramTest, ADashReadsTheTextFromStandardInput) {
  const struct {
    std::vector<std::string> front;  // the options and the text file
    std::string piped;
    std::string firstLine;  // of the message posted; empty: nothing is posted
    std::string reported;
    std::string warnings;
  } cases[] = {
      {{"-"}, "Hello\r\nWorld\r\n", "Hello", "(standard input)", ""},
      {{"-"},
       "",
       "---",
       "(standard input)",
       "Warning: (standard input) is empty: the message holds only the tagline\n"},
      {{"-n", "-"}, "Hello\r\n", "", "(standard input)", ""},
      {{"./-"}, "piped\r\n", "the file -", "./-", ""},
      {{"--", "-notes.txt"}, "piped\r\n", "the file -notes.txt", "-NOTES.TXT", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.front.back() + " " + testing::PrintToString(c.piped));
    FakeFileSystem fresh;
    // These two files are decoys: had a "-" been opened as a file, its line would turn up in the
    // message instead of the piped one.
    fresh.addFile("-", "the file -\r\n");
    fresh.addFile("-notes.txt", "the file -notes.txt\r\n");
    fresh.setStandardInput(c.piped);
    outSink.clear();
    errSink.clear();
    std::vector<std::string> arguments = c.front;
    arguments.insert(arguments.end(), {"kilnbbs", "Tomas", "All", "Hi", "12"});
    EXPECT_EQ(0, runProgram(arguments, host.platform(fresh, out, err)));
    EXPECT_EQ(0u, outSink.bytes().find("File to be sent              : " + c.reported + "\n"));
    EXPECT_EQ(c.warnings, errSink.bytes());
    const std::optional<std::string> posted = fresh.bytesOf("KILNBBS.MSG");
    if (c.firstLine.empty()) {
      EXPECT_FALSE(posted.has_value());  // the dry run read the text and wrote nothing
      // Two records: the header and one block of text, for "Hello", the "---" line and the
      // tagline.
      EXPECT_NE(std::string::npos, outSink.bytes().find("Dry run: would append 2 records"));
      continue;
    }
    const Result<ReplyPacketContents> contents = readReplyPacket(posted.value_or(""));
    ASSERT_TRUE(contents.ok());
    ASSERT_EQ(1u, contents.value().messages.size());
    EXPECT_EQ(c.firstLine, contents.value().messages[0].lines.at(0));
  }
}

// Reading from a terminal would leave the program waiting for typed text, so it stops with an
// explanation. The file line of the report is already out by then, and neither a pause nor the
// usage screen follows.
TEST_F(ProgramTest, StandardInputOnATerminalIsAUsageError) {
  disk.setStandardInput("", /*terminal=*/true);
  EXPECT_EQ(64, run({"-", "norvabbs", "Tomas", "All", "Hi", "801"}));
  EXPECT_EQ(
      "quorvel: the text is to come from standard input, which is a terminal; pipe or redirect "
      "the text into it\n",
      errSink.bytes());
  EXPECT_EQ(0u, outSink.bytes().find("File to be sent              : (standard input)\n"));
  EXPECT_FALSE(disk.exists("NORVABBS.MSG"));
  EXPECT_EQ(0, clock.pauses);
  // A file is read as ever, whatever standard input is.
  disk.addFile("MSG.TXT", "x\r\n");
  EXPECT_EQ(0, post());
}

// Piped text cannot be read a second time, so each part must reach both recipients before the next
// part is read.
TEST_F(ProgramTest, AStandardInputTextGoesToEveryRecipientInEveryPart) {
  // Read once, as the parts go out; only the list is read again for every part.
  disk.setStandardInput(dosLines(76));
  disk.addFile("STAFF.GRP", "norvabbs Reva 801\r\nkilnbbs Sysop 12\r\n");
  EXPECT_EQ(0, run({"-", "x", "Tomas", "y", "Minutes", "#staff"}));
  for (const char* name : {"NORVABBS.MSG", "KILNBBS.MSG"}) {
    SCOPED_TRACE(name);
    const ReplyPacketContents contents = packet(name);
    ASSERT_EQ(2u, contents.messages.size());
    EXPECT_EQ("Line 1", contents.messages[0].lines.at(0));
    // After the three banner lines of the second part, index 3 holds its first text line.
    EXPECT_EQ("Line 76", contents.messages[1].lines.at(3));
  }
}

// The text has no file name here, so the refusal cannot rest on comparing names: it needs the
// identity of the file behind standard input. The packet's bytes stay as they were.
TEST_F(ProgramTest, APacketThatStandardInputIsReadFromIsRefused) {
  // "quorvel - norvabbs ... < NORVABBS.MSG" would post its own messages without end.
  disk.addFile("NORVABBS.MSG", "x\r\n");
  disk.setStandardInputFrom("NORVABBS.MSG");
  EXPECT_EQ(73, run({"-", "norvabbs", "a", "b", "c", "1"}));
  EXPECT_EQ(0u, errSink.bytes().find("Output file error - Check file name and restart  70 \n"));
  EXPECT_EQ("x\r\n", disk.bytesOf("NORVABBS.MSG"));
}

// The break outranks the error: the status is 130, not the 66 that a missing text file gives, and
// the file detail and usage screen are never printed.
TEST_F(ProgramTest, BreakDuringAnErrorExitEndsTheRunAsABreak) {
  // The error message is the first piece on stderr; the break comes during the pause.
  const BreakAtPiece breakSignal(2);
  // Writes to the same errSink as the normal console but consults the break signal, so the text
  // that got out before the break can still be checked.
  Console breakable(errSink, breakSignal);
  const Platform platform = host.platform(disk, out, breakable);
  EXPECT_EQ(130, runProgram({"missing.txt", "b", "f", "t", "s", "1"}, platform));
  EXPECT_EQ("Input file error - Check file name and restart\n", errSink.bytes());
}

// The break falls in the last line of the report, before posting starts, so no packet is created
// and nothing is said on stderr.
TEST_F(ProgramTest, BreakRequestEndsTheRunBeforeTheNextConsoleWrite) {
  disk.addFile("MSG.TXT", dosLines(3));
  // Two pieces for each of report lines 1 to 4, four for line 5: the subject label is the 13th.
  const BreakAtPiece breakSignal(13);
  Console breakable(outSink, breakSignal);
  // Only standard output is given the break signal; stderr keeps its ordinary console.
  const Platform platform = host.platform(disk, breakable, err);
  EXPECT_EQ(130, runProgram({"msg.txt", "norvabbs", "a", "b", "c", "1"}, platform));
  EXPECT_FALSE(disk.exists("NORVABBS.MSG"));
  EXPECT_EQ("", errSink.bytes());
}

}  // namespace
}  // namespace quorvel
