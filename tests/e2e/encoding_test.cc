// Texts, lists and arguments as Linux users write them: any line end, UTF-8, quoted blanks, long
// names and subjects.
#include <gtest/gtest.h>

#include "harness.h"
#include "packet/packet_reader.h"
#include "text/text_rules.h"

namespace quorvel::e2e {
namespace {

// Drives the built program from outside: a test fills a scratch folder with texts or group lists,
// runs the binary there with a user's arguments, then checks the exit status, the error output and
// the reply packet left in the folder. Packets are read back through the project's own reader, so
// most checks look at parsed messages, while the locale test compares raw packet bytes. Expected
// header and text bytes are written as CP437 escapes, whatever the encoding of the input. Runs
// with different input use a fresh folder, so no packet from an earlier case can be mistaken for a
// new one.
const std::string kBinary = QUORVEL_BINARY;

ReplyPacketContents packetIn(const ScratchDirectory& dir, const std::string& name) {
  // A packet that could not be read is passed on as empty bytes, so the parser decides what to
  // report.
  Result<ReplyPacketContents> packet = readReplyPacket(dir.read(name).value_or(""));
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
  // void. On failure the caller gets empty contents, and its messages.at(0) then throws, which
  // GoogleTest reports as a failure instead of reading out of range.
  EXPECT_TRUE(packet.ok()) << name;
  return packet.ok() ? packet.value() : ReplyPacketContents{};
}

std::string trimmed(std::string_view field) { return std::string(trimTrailingBlanks(field)); }

TEST(Encoding, TextsWithLfCrLfAndCrLineEndsGiveTheSameParts) {
  std::vector<std::string> texts;
  for (const char* end : {"\n", "\r\n", "\r"}) {
    std::string text;
    for (int i = 1; i <= 300; ++i) text += "Line " + std::to_string(i) + end;
    texts.push_back(text);
  }
  std::vector<ReplyPacketContents> packets;
  for (const std::string& text : texts) {
    ScratchDirectory dir;
    dir.write("news.txt", text);
    const Outcome outcome =
        run(kBinary, {{"news.txt", "mybbs", "Jo", "All", "News", "1"}, dir.path()});
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ("", outcome.err);
    packets.push_back(packetIn(dir, "MYBBS.MSG"));
  }
  // Fatal, since the next line indexes message 4 directly.
  ASSERT_EQ(5u, packets[0].messages.size());
  // The index is worked out from the split: part one takes 75 text lines and the three middle
  // parts 72 each, 291 in all, which leaves 9 for part five. Three lines stand before the text
  // there, so the last line has index 3 + 9 - 1 = 11.
  EXPECT_EQ("Line 300", packets[0].messages[4].lines.at(3 + 300 - 75 - 3 * 72 - 1));
  // The LF packet at index 0 is the reference; the CR LF and CR packets are compared with it part
  // by part.
  for (std::size_t i = 1; i < packets.size(); ++i) {
    ASSERT_EQ(packets[0].messages.size(), packets[i].messages.size());
    for (std::size_t m = 0; m < packets[0].messages.size(); ++m) {
      EXPECT_EQ(packets[0].messages[m].text, packets[i].messages[m].text);
    }
  }
}

TEST(Encoding, AUtf8TextBecomesCp437AndACp437TextStaysByteForByte) {
  const struct {
    const char* what;
    // Some literals here are split in two because a hex escape takes in every hex digit that
    // follows: without the split, the b and e of "ber" would be read as part of the escape before
    // them.
    std::string text;
    // Curly quotes are expected as plain ones and the pi sign as the letters "pi". In the last
    // case 0x82 follows an ASCII letter without a lead byte, so the text is not valid UTF-8 and
    // its bytes must pass through unchanged.
    std::string line;  // CP437
  } cases[] = {
      {"UTF-8",
       "Caf\xC3\xA9 \xE2\x80\x9Cna\xC3\xAFve\xE2\x80\x9D \xE2\x94\x80\xE2\x94\x80 2\xCF\x80r\n",
       "Caf\x82 \"na\x8Bve\" \xC4\xC4 2pir"},
      {"UTF-8 with a byte-order mark",
       "\xEF\xBB\xBF\xC3\x9C"
       "ber\n",
       "\x9A"
       "ber"},
      {"CP437", "Caf\x82 \xC4\xC4 \x81\r\n", "Caf\x82 \xC4\xC4 \x81"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    dir.write("note.txt", c.text);
    const Outcome outcome =
        run(kBinary, {{"note.txt", "mybbs", "Jo", "All", "Hi", "1"}, dir.path()});
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ(c.line, packetIn(dir, "MYBBS.MSG").messages.at(0).lines.at(0));
  }
}

// A text saved by a Windows editor: without --charset=cp1252 its bytes are posted as CP437, and
// one warning names the option.
TEST(Encoding, AWindows1252TextIsConvertedWhenToldAndWarnedOfWhenNot) {
  const std::string windows1252 =
      "viele Gr\xFC\xDF"
      "e aus K\xF6ln!";
  const std::string cp437 =
      "viele Gr\x81\xE1"
      "e aus K\x94ln!";
  const std::string warning =
      " looks like Windows-1252 (line 2: \"viele Gr\xC3\xBC\xC3\x9F"
      "e aus K\xC3\xB6ln!\"), not CP437; it is posted as CP437 bytes: use --charset=cp1252 to "
      "convert it\n";
  const std::string file = "MSG.TXT";
  const std::string piped = "-";  // the text comes through standard input
  // The latin1 case gives the same result as cp1252 because the three accented letters have the
  // same bytes in both sets. Naming cp437 keeps the bytes and silences the warning; the last case
  // checks that real CP437 umlauts raise none.
  const struct {
    std::string option;  // empty: none
    std::string textFile;
    std::string saved;   // the second line as saved
    std::string posted;  // and as posted
    std::string err;
  } cases[] = {
      {"", file, windows1252, windows1252, "Warning: MSG.TXT" + warning},
      {"", piped, windows1252, windows1252, "Warning: (standard input)" + warning},
      {"--charset=cp1252", file, windows1252, cp437, ""},
      {"--charset=cp1252", piped, windows1252, cp437, ""},
      {"--charset=latin1", file, windows1252, cp437, ""},
      {"--charset=cp437", file, windows1252, windows1252, ""},
      {"", file, cp437, cp437, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option + " " + c.textFile + (c.saved == cp437 ? " CP437" : " Windows-1252"));
    ScratchDirectory dir;
    const std::string text = "Hallo zusammen,\r\n" + c.saved + "\r\n";
    Launch launch{{}, dir.path()};
    // An empty option is left out entirely, as pushing it would hand the program an empty
    // argument.
    if (!c.option.empty()) launch.arguments.push_back(c.option);
    launch.arguments.insert(launch.arguments.end(), {c.textFile, "mybbs", "Jo", "All", "Hi", "1"});
    if (c.textFile == piped) {
      launch.input = text;
    } else {
      dir.write(c.textFile, text);
    }
    const Outcome outcome = run(kBinary, launch);
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ(c.err, outcome.err);
    const ReplyPacketContents packet = packetIn(dir, "MYBBS.MSG");
    ASSERT_EQ(1u, packet.messages.size());
    EXPECT_EQ("Hallo zusammen,", packet.messages[0].lines.at(0));
    EXPECT_EQ(c.posted, packet.messages[0].lines.at(1));
  }
}

// The charset option must reach the group list as well as the text. The semicolon inside the name
// stands for a blank, and the name is upper-cased in CP437: 0xF6 becomes 0x99 and 0xE4 becomes
// 0x8E.
TEST(Encoding, AGroupListInWindows1252NamesItsRecipientsAsTyped) {
  ScratchDirectory dir;
  dir.write("msg.txt", "Hello\r\n");
  dir.write("staff.grp", "kilnbbs J\xF6rg;J\xE4ger 12\r\n");
  const Outcome outcome =
      run(kBinary,
          {{"--charset=cp1252", "msg.txt", "x", "Tomas", "x", "Minutes", "#staff"}, dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("J\x99RG J\x8EGER", trimmed(packetIn(dir, "KILNBBS.MSG").messages.at(0).toName));
}

// A byte-order mark that was not skipped would become part of the first packet name, norvabbs. The
// other list also opens with a comment line, which must not count as a recipient.
TEST(Encoding, GroupListsWithUnixLineEndsOrAByteOrderMarkReachEveryRecipient) {
  for (const std::string& list :
       {std::string("; staff of both boards\nnorvabbs Reva 801\nkilnbbs J\xC3\xB6rg 12\n"),
        std::string("\xEF\xBB\xBFnorvabbs Reva 801\r\nkilnbbs J\xC3\xB6rg 12\r\n")}) {
    ScratchDirectory dir;
    dir.write("msg.txt", "Hello\n");
    dir.write("staff.grp", list);
    const Outcome outcome =
        run(kBinary, {{"msg.txt", "x", "Tomas", "x", "Minutes", "#staff"}, dir.path()});
    EXPECT_EQ(0, outcome.status) << outcome.err;
    // Comparing the whole folder also catches stray files. The names are in byte order, capitals
    // before small letters.
    EXPECT_EQ((std::vector<std::string>{"KILNBBS.MSG", "NORVABBS.MSG", "msg.txt", "staff.grp"}),
              dir.entries());
    EXPECT_EQ("REVA", trimmed(packetIn(dir, "NORVABBS.MSG").messages.at(0).toName));
    EXPECT_EQ("J\x99RG", trimmed(packetIn(dir, "KILNBBS.MSG").messages.at(0).toName));
  }
}

TEST(Encoding, BlanksTypedInsideAnArgumentStayInItsField) {
  ScratchDirectory dir;
  dir.write("My Notes.txt", "Hello\n");
  const Outcome outcome =
      run(kBinary, {{"My Notes.txt", "mybbs", "Jo Sysop", "All", "Hello world", "1"}, dir.path()});
  EXPECT_EQ(0, outcome.status) << outcome.err;
  // Copied, because packetIn returns a temporary and a reference into it would dangle.
  const PacketMessage message = packetIn(dir, "MYBBS.MSG").messages.at(0);
  EXPECT_EQ("JO SYSOP", trimmed(message.fromName));
  EXPECT_EQ("ALL", trimmed(message.toName));
  EXPECT_EQ("Hello world", trimmed(message.subject));
  EXPECT_EQ("1", trimmed(message.conferenceText));
  EXPECT_EQ(' ', message.status);
}

TEST(Encoding, TheSameCommandWritesTheSamePacketUnderEveryLocale) {
  std::vector<std::string> packets;
  for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8", "LANG=C"}) {
    ScratchDirectory dir;
    dir.write("note.txt", "\xC5\x91 \xE2\x98\xBA\n");  // ő ☺: only transliteration has a form
    Launch launch{{"note.txt", "mybbs", "J\xC3\xB6rg J\xC3\xA4ger", "All", "\xE2\x82\xAC 5", "1"},
                  dir.path()};
    launch.environment = {locale, "PATH=/usr/bin:/bin"};
    const Outcome outcome = run(kBinary, launch);
    EXPECT_EQ(0, outcome.status) << locale;
    std::string bytes = dir.read("MYBBS.MSG").value_or("");
    // Two 128-byte blocks must exist before the second is patched below. A failure leaves the
    // test, so the comparisons after the loop can count on three packets.
    ASSERT_GE(bytes.size(), 256u);
    // The message header is the second block, and its date (8 characters) and time (5) start 8
    // bytes in, at offsets 136 to 148. Without blanking them, runs on either side of a minute
    // change would differ.
    bytes.replace(128 + 8, 13, std::string(13, ' '));  // the date and time differ
    packets.push_back(bytes);
    EXPECT_EQ("J\x99RG J\x8EGER", trimmed(packetIn(dir, "MYBBS.MSG").messages.at(0).fromName));
  }
  EXPECT_EQ(packets[0], packets[1]);
  EXPECT_EQ(packets[0], packets[2]);
}

TEST(Encoding, LongNamesAndSubjectsTravelAsHeaderLinesInEveryPart) {
  const std::string subject = "Minutes of the board meeting of 22 December 26";  // 46
  ScratchDirectory dir;
  dir.write("msg.txt", dosLines(100));
  const Outcome outcome = run(kBinary, {{"msg.txt", "mybbs", "Tomas Pelligrew of Norva Hills",
                                         "Reva Holtmann of Kiln Valley", subject, "1"},
                                        dir.path()});
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ("", outcome.err);
  const ReplyPacketContents packet = packetIn(dir, "MYBBS.MSG");
  ASSERT_EQ(2u, packet.messages.size());
  for (std::size_t part = 0; part < 2; ++part) {
    SCOPED_TRACE(part + 1);
    const std::vector<std::string>& lines = packet.messages[part].lines;
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ("From: TOMAS PELLIGREW OF NORVA HILLS", lines[0]);
    EXPECT_EQ("To: REVA HOLTMANN OF KILN VALLEY", lines[1]);
    // Later parts carry their number after the full subject, so the second ends in " 2".
    EXPECT_EQ("Subject: " + subject + (part == 0 ? "" : " 2"), lines[2]);
    EXPECT_EQ("", lines[3]);
  }
  EXPECT_EQ("Line 1", packet.messages[0].lines[4]);
  // The fixed field holds 25 characters: 22 of the subject, then two blanks and the part number.
  // It is full, so no trimming is needed.
  EXPECT_EQ("Minutes of the board m  2", packet.messages[1].subject);

  ScratchDirectory plain;
  plain.write("msg.txt", dosLines(100));
  const Outcome without =
      run(kBinary, {{"--no-qwke", "msg.txt", "mybbs", "Tomas", "All", subject, "1"}, plain.path()});
  EXPECT_EQ(0, without.status);
  EXPECT_EQ(
      "Warning: the subject has 46 characters; the message header keeps only its first 25: "
      "Minutes of the board meet\n",
      without.err);
  EXPECT_EQ("Line 1", packetIn(plain, "MYBBS.MSG").messages.at(0).lines.at(0));
}

// The file on disk begins with a capital J and the argument with a small one, so the match must
// ignore case even in the C locale.
TEST(Encoding, FileNamesInUtf8AreMatchedUnderEveryLocaleAndPacketIdsStayAscii) {
  for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
    SCOPED_TRACE(locale);
    ScratchDirectory dir;
    dir.write("J\xC3\xB6rg.txt", "Hello\n");
    Launch launch{{"j\xC3\xB6rg.txt", "muenchen", "Jo", "All", "Hi", "1"}, dir.path()};
    launch.environment = {locale, "PATH=/usr/bin:/bin"};
    const Outcome outcome = run(kBinary, launch);
    EXPECT_EQ(0, outcome.status) << outcome.err;
    EXPECT_EQ((std::vector<std::string>{"J\xC3\xB6rg.txt", "MUENCHEN.MSG"}), dir.entries());
    // No board takes a packet ID of other letters: nothing is written for it.
    launch.arguments[1] = "m\xC3\xBCnchen";
    // Runs in the same folder, where the first packet still lies, so the listing below must be
    // unchanged.
    const Outcome refused = run(kBinary, launch);
    EXPECT_EQ(73, refused.status);
    EXPECT_NE(std::string::npos, refused.err.find(" is not one boards accept: ")) << refused.err;
    EXPECT_EQ((std::vector<std::string>{"J\xC3\xB6rg.txt", "MUENCHEN.MSG"}), dir.entries());
  }
}

}  // namespace
}  // namespace quorvel::e2e
