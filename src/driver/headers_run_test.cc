// Runs with --rep on the in-memory archives and what they leave in HEADERS.DAT: a section for
// every message, earlier sections byte for byte, UTF-8 messages marked so, and the options that
// only a reply archive can take.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/program.h"
#include "fakes/fake_host.h"
#include "fakes/fake_texts.h"
#include "packet/headers_keeping.h"
#include "packet/packet_reader.h"
#include "text/record_layout.h"
#include "text/text_rules.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

using Members = FakeArchiveStore::Members;

// Semicolons in the names and the subject stand for blanks. The subject is 38 characters long
// against a header field of 25, so it takes HEADERS.DAT to carry it whole.
const std::vector<std::string> kPost = {"--rep",
                                        "msg.txt",
                                        "norvabbs",
                                        "Tomas;Pelligrew",
                                        "Reva;Holtmann",
                                        "A;subject;longer;than;the;header;holds",
                                        "801"};

// A bare packet of earlier runs: count messages in conference 12.
std::string earlierPacket(int count) {
  // One host for all the runs, so each run adds to the packet that the one before left.
  FakeHost host;
  std::string text;
  // In the packet a line end takes one byte: 21 lines of 104 bytes are 2184, just past the end of
  // the 17th record at 2176. With its header the message takes 19 records, 0x980 bytes, so after a
  // start at 0x80 the next one starts at 0xa00.
  for (int i = 0; i < 21; ++i) text += std::string(103, 'x') + "\r\n";  // 18 text records
  host.disk.addFile("MSG.TXT", text);
  for (int i = 1; i <= count; ++i) {
    EXPECT_EQ(0,
              runProgram({"msg.txt", "norvabbs", "Ada", "All", "Earlier", "12"}, host.platform()));
  }
  return host.disk.bytesOf("NORVABBS.MSG").value_or("");
}

// Finds where the messages lie by putting the bytes on a disk of its own and opening them as a
// packet. On failure the result is empty, so callers check the count before they index.
std::vector<PacketMessageAt> messagesOf(const std::string& packet) {
  FakeFileSystem disk;
  disk.addFile("P.MSG", packet);
  auto opened = disk.openPacket("P.MSG", PacketOpening::forInspection);
  EXPECT_TRUE(opened.ok());
  // EXPECT_TRUE records a failure but does not end the function, so this return keeps value() from
  // being called on a failed result.
  if (!opened.ok()) return {};
  const Result<std::vector<PacketMessageAt>> messages = messagesOfPacket(*opened.value());
  EXPECT_TRUE(messages.ok());
  return messages.ok() ? messages.value() : std::vector<PacketMessageAt>{};
}

struct Posted {
  int status = 0;
  std::string err;
  // Unset when there is no archive after the run.
  std::optional<Members> archive;
};

// One run on a fresh host. An unset before means that the run starts without an archive; the
// archive returned is what is stored afterwards.
Posted post(std::optional<Members> before, std::vector<std::string> arguments = kPost,
            std::string text = dosLines(3)) {
  FakeHost host;
  host.disk.addFile("MSG.TXT", std::move(text));
  // 60 minutes ahead of UTC gives the +0100 and the 003c (0x3c is 60) in the WhenWritten line
  // expected below.
  host.clock.time.utcOffsetMinutes = 60;
  if (before) host.archives.addArchive("NORVABBS.REP", *before);
  Posted posted;
  posted.status = runProgram(arguments, host.platform());
  posted.err = host.errSink.bytes();
  posted.archive = host.archives.archive("NORVABBS.REP");
  return posted;
}

TEST(ArchiveHeaders, EveryMessageHasOneSectionAfterAPostAndEarlierOnesStayByteForByte) {
  // Two earlier messages; the first long enough that the second starts at 0xa00, a name with a
  // letter in it.
  const std::string earlier = earlierPacket(2);
  const std::vector<PacketMessageAt> before = messagesOf(earlier);
  ASSERT_EQ(2u, before.size());
  ASSERT_EQ(0xa00u, before[1].headerOffset);
  const struct {
    const char* what;
    std::optional<std::string> headersDat;  // HEADERS.DAT before
    std::string storedName;                 // as the archive spells it
    bool askForHeaders;
    // True when a file was there before or was asked for; with neither, the run must not bring
    // one.
    bool expectFile;
  } cases[] = {
      {"no HEADERS.DAT, none asked for", std::nullopt, "HEADERS.DAT", false, false},
      {"no HEADERS.DAT, --headers", std::nullopt, "HEADERS.DAT", true, true},
      {"one covering every message",
       "[80]\r\nUtf8 = false\r\nConference: 12\r\n\r\n"
       "[a00]\r\nUtf8 = false\r\nConference: 12\r\n\r\n",
       "HEADERS.DAT", false, true},
      {"one missing a section, lower-case name, LF lines",
       "[a00]\nutf8=false\nSubject: kept as it is\n", "headers.dat", false, true},
      {"upper-case hex and a key of its own",
       "[80]\r\nUtf8 = false\r\n[A00]\r\nUtf8 = false\r\nX-Own: 1\r\n", "HEADERS.DAT", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Members archive = {{"NORVABBS.MSG", earlier}, {"TODOOR.EXT", "door\x01\xFF"}};
    if (c.headersDat) archive[c.storedName] = *c.headersDat;
    std::vector<std::string> arguments = kPost;
    if (c.askForHeaders) arguments.insert(arguments.begin(), "--headers");
    const Posted posted = post(archive, arguments);
    EXPECT_EQ(0, posted.status) << posted.err;
    ASSERT_TRUE(posted.archive.has_value());
    const Members& after = *posted.archive;
    EXPECT_EQ("door\x01\xFF", after.at("TODOOR.EXT"));
    const std::vector<PacketMessageAt> messages = messagesOf(after.at("NORVABBS.MSG"));
    ASSERT_EQ(3u, messages.size());
    EXPECT_EQ(c.expectFile, after.contains(c.storedName));
    EXPECT_EQ(after.size(), c.expectFile ? 3u : 2u);  // no second file in another case
    if (!c.expectFile) continue;
    const std::string& file = after.at(c.storedName);
    if (c.headersDat) {
      // What is missing goes after the old bytes, so where only [a00] was there, the section for
      // 0x80 comes behind it.
      EXPECT_EQ(*c.headersDat, file.substr(0, c.headersDat->size()));
    }
    // Every message is described once; of the problems only the upper-case name stays.
    for (const HeadersProblem& problem : checkHeadersDat(file, messages)) {
      // [A00] stays as written because earlier bytes are kept, though the name for that offset is
      // a00. A problem of another kind fails the test.
      EXPECT_EQ(HeadersProblem::Kind::notCanonicalName, problem.kind) << problem.section;
    }
    // The new message's section carries what its header cannot hold.
    const std::string section = "[" + headersSectionName(messages[2].headerOffset) + "]";
    const std::size_t at = file.find(section);
    ASSERT_NE(std::string::npos, at);
    // The expected section is built with the line end found in the resulting file: CRLF if it
    // occurs anywhere, else LF.
    const std::string lineEnd = file.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    // Compared up to the end of the file, so the new message's section must also be the last one.
    // The recipient is in capitals although kPost gives mixed case, while the subject keeps its
    // case.
    EXPECT_EQ(section + lineEnd + "Utf8 = false" + lineEnd +
                  "WhenWritten:  20261222101459+0100  003c" + lineEnd +
                  "Subject:  A subject longer than the header holds" + lineEnd +
                  "To:  REVA HOLTMANN" + lineEnd + "Conference: 801" + lineEnd + lineEnd,
              file.substr(at));
  }
}

TEST(ArchiveHeaders, ASubjectHeadersDatCarriesWholeIsNotWarnedOfAsCut) {
  std::vector<std::string> withoutQwke = kPost;
  withoutQwke.insert(withoutQwke.begin(), "--no-qwke");
  // The header field holds 25 of the 38 characters, which happens to cut the subject between two
  // words.
  EXPECT_EQ(
      "Warning: the subject has 38 characters; the message header keeps only its first 25: "
      "A subject longer than the\n",
      post(std::nullopt, withoutQwke).err);
  // --no-qwke still stands: --headers is enough to make the file, and with the whole subject in it
  // there is nothing left to warn of.
  withoutQwke.insert(withoutQwke.begin(), "--headers");
  const Posted whole = post(std::nullopt, withoutQwke);
  EXPECT_EQ(0, whole.status);
  EXPECT_EQ("", whole.err);
  EXPECT_NE(
      std::string::npos,
      whole.archive->at("HEADERS.DAT").find("Subject:  A subject longer than the header holds"));
}

TEST(ArchiveHeaders, AUtf8PostKeepsEveryCharacterAndEndsItsLinesWithLineFeeds) {
  // Japanese lines; 0xE3 leads many of their characters, the CP437 line end.
  const std::string first = "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF";
  const std::string second = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E caf\xC3\xA9";
  // Sender and subject are two characters of three bytes each; the recipient is ASCII and comes
  // out in capitals.
  std::vector<std::string> arguments = {"--utf8",
                                        "--rep",
                                        "msg.txt",
                                        "norvabbs",
                                        "\xE5\xB1\xB1\xE7\x94\xB0",
                                        "sam",
                                        "\xE4\xBC\x9A\xE8\xAD\xB0",
                                        "801"};
  const Posted posted = post(std::nullopt, arguments, first + "\r\n" + second + "\r\n");
  EXPECT_EQ(0, posted.status) << posted.err;
  ASSERT_TRUE(posted.archive.has_value());
  const Result<ReplyPacketContents> packet = readReplyPacket(posted.archive->at("NORVABBS.MSG"));
  ASSERT_TRUE(packet.ok());
  ASSERT_EQ(1u, packet.value().messages.size());
  const auto& message = packet.value().messages[0];
  // The field's width counts bytes: 6 for the two characters and 19 blanks make 25.
  EXPECT_EQ("\xE5\xB1\xB1\xE7\x94\xB0" + std::string(19, ' '), fieldOf(message.header, kFromField));
  EXPECT_EQ("SAM" + std::string(22, ' '), fieldOf(message.header, kToField));
  EXPECT_EQ("\xE4\xBC\x9A\xE8\xAD\xB0" + std::string(19, ' '),
            fieldOf(message.header, kSubjectField));
  const std::string& text = message.text;
  // The text's own lines end in a line feed, and the "---" line that the program adds comes right
  // after them.
  EXPECT_TRUE(text.starts_with(first + "\n" + second + "\n---\n")) << text;
  // No E3 may be left as a line end in what the program adds. The search starts at "---" because
  // the text itself has E3 as the first byte of characters.
  EXPECT_EQ(std::string::npos, text.find('\xE3', text.find("---")));
  EXPECT_TRUE(isWellFormedUtf8(text)) << text;  // the tagline's mark too
  // E2 96 A0 is the UTF-8 form of the black square, U+25A0.
  EXPECT_NE(std::string::npos, text.find("\n \xE2\x96\xA0 QUORVEL "));
  const std::string& headers = posted.archive->at("HEADERS.DAT");
  // The first message's header comes after one 128-byte record, hence [80].
  EXPECT_EQ(0u, headers.find("[80]\r\nUtf8 = true\r\n"));
  EXPECT_NE(std::string::npos, headers.find("Subject:  \xE4\xBC\x9A\xE8\xAD\xB0\r\n"));
}

TEST(ArchiveHeaders, TheReplyNumberGoesIntoTheReferenceField) {
  std::vector<std::string> arguments = kPost;
  arguments.insert(arguments.begin(), "--reply-to=4711");
  const Posted posted = post(std::nullopt, arguments);
  EXPECT_EQ(0, posted.status) << posted.err;
  ASSERT_TRUE(posted.archive.has_value());
  const Result<ReplyPacketContents> packet = readReplyPacket(posted.archive->at("NORVABBS.MSG"));
  ASSERT_TRUE(packet.ok());
  for (const auto& message : packet.value().messages) {
    // Four digits and four blanks fill the 8 bytes of the field.
    EXPECT_EQ("4711    ", fieldOf(message.header, kReferenceField));
  }
}

TEST(ArchiveHeaders, OptionsThatNeedAnArchiveOrANumberAreUsageErrors) {
  const std::vector<std::string> bare = {"msg.txt", "norvabbs", "Ada", "All", "Hi", "801"};
  // The range is tried at both ends: 0 is too small, and 123456789 has nine digits where 99999999
  // has eight. The row with 12a also gives the value as an argument of its own instead of after an
  // equals sign.
  const struct {
    std::vector<std::string> options;
    std::string line;
  } cases[] = {
      {{"--utf8"},
       "--utf8 needs --rep: only a reply archive can carry the HEADERS.DAT that marks a message "
       "UTF-8"},
      {{"--headers"},
       "--headers needs --rep: HEADERS.DAT goes into the reply archive beside BBSID.MSG"},
      {{"--rep", "--reply-to=0"}, "--reply-to takes the board's message number, 1 to 99999999"},
      {{"--reply-to", "12a"}, "--reply-to takes the board's message number, 1 to 99999999"},
      {{"--reply-to=123456789"}, "--reply-to takes the board's message number, 1 to 99999999"},
      {{"--reply-to=5", "#staff"},
       "--reply-to answers one board's message: it does not go with a group list"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.options;
    std::vector<std::string> command = bare;
    // A trailing "#list" stands for the conference.
    if (arguments.back().starts_with('#')) {
      // For example, the options --reply-to=5 and #staff become --reply-to=5 alone, with #staff in
      // place of 801 at the end of the command.
      command.back() = arguments.back();
      arguments.pop_back();
    }
    arguments.insert(arguments.end(), command.begin(), command.end());
    FakeHost host;
    host.disk.addFile("MSG.TXT", dosLines(3));
    // The list exists, so the refusal is about the options and not about a missing file.
    host.disk.addFile("STAFF.GRP", "norvabbs Reva 801\r\n");
    EXPECT_EQ(64, runProgram(arguments, host.platform())) << c.line;
    EXPECT_TRUE(host.errSink.bytes().ends_with(c.line + "\n")) << host.errSink.bytes();
    // The refusal leaves nothing behind, neither a bare packet nor an archive.
    EXPECT_FALSE(host.disk.exists("NORVABBS.MSG"));
    EXPECT_FALSE(host.archives.archive("NORVABBS.REP").has_value());
  }
}

TEST(ArchiveHeaders, AnArchiveWhoseHeadersCannotBeKeptInStepStaysAsItWas) {
  // Over the size a reply archive's HEADERS.DAT is read to: the sections cannot be added.
  const Members before = {{"NORVABBS.MSG", earlierPacket(1)},
                          {"HEADERS.DAT", std::string(kMaxCompanionSize + 1, ' ')}};
  const Posted posted = post(before);
  // The post fails as a whole instead of going out without its section: the packet and its
  // HEADERS.DAT change together or not at all.
  EXPECT_EQ(74, posted.status);
  EXPECT_EQ(before, posted.archive);
  // The words inside the brackets are left out of the comparison; the check below takes up again
  // after them.
  EXPECT_NE(std::string::npos,
            posted.err.find("in NORVABBS.REP: its HEADERS.DAT cannot be kept in step ("))
      << posted.err;
  EXPECT_NE(std::string::npos,
            posted.err.find("); the archive is as it was, nothing of this run is in it"));
}

// The board's own packet: CONTROL.DAT with conferences 801 and 12, and its further files.
FakeBoardPackets::Packet boardPacket(std::map<std::string, std::string> files) {
  std::string control;
  // NORVABBS after the comma is the board ID that the file names use. The "1" before "801" is the
  // number of conferences less one, so adding a conference means raising it as well.
  for (const char* line : {"Norva BBS", "Norva", "555-0199", "Jo, Sysop", "30441,NORVABBS",
                           "12-22-2026,10:14:30", "TOMAS PELLIGREW", "", "0", "3", "1", "801",
                           "General", "12", "Staff", "WELCOME", "NEWS", "GOODBYE"}) {
    control += std::string(line) + "\r\n";
  }
  FakeBoardPackets::Packet packet;
  packet.controlDat = control;
  // The members beside CONTROL.DAT, under the names the test gives; some tests leave MESSAGES.DAT
  // out.
  packet.files = std::move(files);
  return packet;
}

// MESSAGES.DAT: the copyright record, then messages of a header and one text record each:
// number, conference, sender, subject, text.
struct BoardPost {
  int number;
  // Sixteen bits, as the header has two bytes for it.
  std::uint16_t conference;
  std::string from;
  std::string subject;
  std::string text;
};
std::string messagesDat(const std::vector<BoardPost>& posts) {
  // Fills the first 128 bytes, so the first message's header is at 0x80.
  std::string bytes = leftField("Copyright Norva BBS", 128);
  for (const BoardPost& post : posts) {
    // Starts all blank, so the fields not set below read as empty.
    std::string header = blanks(128);
    const auto put = [&](Field field, std::string_view value) {
      // leftField gives a value of exactly the field's width, so the replacement keeps the header
      // at 128 bytes and the later offsets right.
      header.replace(field.offset, field.width, leftField(value, static_cast<int>(field.width)));
    };
    // The message number goes into the field named for the conference text; the conference itself
    // goes into the two binary bytes below.
    put(kConferenceTextField, std::to_string(post.number));
    put(kToField, "ALL");
    put(kFromField, post.from);
    put(kSubjectField, post.subject);
    // Counts the header and the one text record.
    put(kBlockCountField, "2");
    header[kActiveFlagField.offset] = kActiveFlag;
    // Low byte first: 801 is 0x321 and is stored as 21 03.
    header[kBinaryConferenceField.offset] = static_cast<char>(post.conference & 0xFF);
    header[kBinaryConferenceField.offset + 1] = static_cast<char>(post.conference >> 8);
    bytes += header + leftField(post.text, 128);
  }
  return bytes;
}

// Number 7 occurs in conferences 12 and 801, the one in 12 first, so a search by number alone
// would find the wrong message. At 256 bytes a post, the headers are at 0x80, 0x180 and 0x280.
const std::vector<BoardPost> kBoardPosts = {
    {7, 12, "ADA LINDQVIST", "Staff only", "Hi\xE3"},
    {7, 801, "SAM WELLER", "Meeting on Friday", "@MSGID: 7.801@norva\xE3Hello\xE3"},
    {8, 801, "REVA HOLTMANN", "Re: Minutes", "Hi\xE3"},
};

struct Reply {
  int status = 0;
  std::string err;
  std::optional<Members> archive;
  // Empty if no archive was written, or if its packet cannot be read or has no message.
  std::string header;  // the first message's
};

// Like post, but with the board's packet NORVABBS.QWK on the host and no archive beforehand.
Reply reply(std::vector<std::string> arguments, const FakeBoardPackets::Packet& board,
            std::string text = dosLines(3)) {
  FakeHost host;
  host.disk.addFile("MSG.TXT", std::move(text));
  host.boards.addPacket("NORVABBS.QWK", board);
  Reply replied;
  replied.status = runProgram(arguments, host.platform());
  replied.err = host.errSink.bytes();
  replied.archive = host.archives.archive("NORVABBS.REP");
  if (replied.archive) {
    const Result<ReplyPacketContents> packet = readReplyPacket(replied.archive->at("NORVABBS.MSG"));
    if (packet.ok() && !packet.value().messages.empty()) {
      replied.header = packet.value().messages[0].header;
    }
  }
  return replied;
}

TEST(ReplyTo, ToAndSubjectGivenAsDashAreTakenFromTheMessageAnswered) {
  // [180] in the second case is the place of message 7 in conference 801: the first record, then
  // the 256 bytes of the post before it. That section's sender and subject are both longer than 25
  // characters, so the reply's header holds them cut and its HEADERS.DAT holds them whole.
  const struct {
    const char* what;
    std::map<std::string, std::string> files;
    int number;
    std::string to;
    std::string subject;
    std::string inReplyTo;  // the line in the reply's section; empty: none
  } cases[] = {
      {"the message ID of an @MSGID line",
       {{"MESSAGES.DAT", messagesDat(kBoardPosts)}},
       7,
       "SAM WELLER",
       "Re: Meeting on Friday",
       "In-Reply-To:  7.801@norva"},
      {"whole fields and the ID from the board's HEADERS.DAT, which makes the reply's",
       {{"messages.dat", messagesDat(kBoardPosts)},
        {"HEADERS.DAT",
         "[180]\r\nUtf8 = false\r\nSender: Sam Weller of the Norva board\r\n"
         "Subject: Meeting on Friday the 25th, in the hall\r\n"
         "Message-ID: <7.801@norva.example>\r\n"}},
       7,
       "SAM WELLER OF THE NORVA BOARD",
       "Re: Meeting on Friday the 25th, in the hall",
       "In-Reply-To:  <7.801@norva.example>"},
      {"a subject that is a reply already gets no second Re:",
       {{"MESSAGES.DAT", messagesDat(kBoardPosts)}},
       8,
       "REVA HOLTMANN",
       "Re: Minutes",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply replied = reply({"--rep", "--headers", "--reply-to", std::to_string(c.number),
                                 "msg.txt", "norvabbs", "Tomas;Pelligrew", "-", "-", "801"},
                                boardPacket(c.files));
    EXPECT_EQ(0, replied.status) << replied.err;
    ASSERT_EQ(128u, replied.header.size());
    // leftField cuts as well as pads: SAM WELLER OF THE NORVA BOARD, 29 characters, becomes SAM
    // WELLER OF THE NORVA B.
    EXPECT_EQ(leftField(c.to, 25), fieldOf(replied.header, kToField));
    EXPECT_EQ(leftField(c.subject, 25), fieldOf(replied.header, kSubjectField));
    EXPECT_EQ(leftField(std::to_string(c.number), 8), fieldOf(replied.header, kReferenceField));
    const std::string& headers = replied.archive->at("HEADERS.DAT");
    EXPECT_NE(std::string::npos, headers.find("Subject:  " + c.subject + "\r\n")) << headers;
    EXPECT_NE(std::string::npos, headers.find("To:  " + c.to + "\r\n")) << headers;
    // Message 8 has no ID, neither in an @MSGID line nor in a headers section, so its reply must
    // have no In-Reply-To line at all.
    EXPECT_EQ(!c.inReplyTo.empty(), headers.find("In-Reply-To:") != std::string::npos);
    if (!c.inReplyTo.empty()) {
      EXPECT_NE(std::string::npos, headers.find(c.inReplyTo + "\r\n")) << headers;
    }
  }
}

TEST(ReplyTo, ADashThatCannotBeFilledIsRefusedAndAGivenAddressGoesOut) {
  const FakeBoardPackets::Packet withMessages =
      boardPacket({{"MESSAGES.DAT", messagesDat(kBoardPosts)}});
  const std::vector<std::string> dashes = {
      "--rep", "--reply-to=9", "msg.txt", "norvabbs", "Tomas;Pelligrew", "-", "-", "801"};
  // Message 9 is not there; 7 is, but in conference 12 it is another message.
  const Reply missing = reply(dashes, withMessages);
  // Without the message there is no To or Subject to post with, so this ends as a data error and
  // not as a warning.
  EXPECT_EQ(65, missing.status);
  EXPECT_FALSE(missing.archive.has_value());
  EXPECT_NE(std::string::npos,
            missing.err.find("Not posted: To and Subject \"-\" are taken from the message "
                             "answered, and NORVABBS.QWK holds no message 9 in conference 801\n"))
      << missing.err;

  // The board's packet is there but has no messages file, which is told in words of its own.
  const Reply noMessages = reply(dashes, boardPacket({}));
  EXPECT_EQ(65, noMessages.status);
  EXPECT_NE(std::string::npos, noMessages.err.find("and NORVABBS.QWK holds no MESSAGES.DAT\n"))
      << noMessages.err;

  // Addressed as given, the reply goes out with the number and a warning.
  const Reply given = reply({"--rep", "--reply-to=9", "msg.txt", "norvabbs", "Tomas;Pelligrew",
                             "Sam;Weller", "Friday", "801"},
                            withMessages);
  EXPECT_EQ(0, given.status) << given.err;
  // The number is kept though no such message was found, since To and Subject do not depend on it
  // here.
  EXPECT_EQ(leftField("9", 8), fieldOf(given.header, kReferenceField));
  EXPECT_NE(std::string::npos,
            given.err.find("Warning: NORVABBS.QWK holds no message 9 in conference 801; the "
                           "reply refers to that number all the same\n"))
      << given.err;
}

TEST(BoardHeaders, ABoardThatSendsHeadersDatGetsItAndOneThatMarksUtf8GetsUtf8) {
  // Neither --headers nor --utf8 is given, so what the runs below do differently comes from the
  // board's packet.
  const std::vector<std::string> post = {"--rep",         "msg.txt", "norvabbs", "Tomas;Pelligrew",
                                         "Reva;Holtmann", "Hello",   "801"};
  // A HEADERS.DAT from the board is enough to get one back, even when it says Utf8 = false.
  const Reply plain = reply(post, boardPacket({{"HEADERS.DAT", "[80]\r\nUtf8 = false\r\n"}}));
  EXPECT_EQ(0, plain.status) << plain.err;
  ASSERT_TRUE(plain.archive.has_value());
  EXPECT_EQ(0u, plain.archive->at("HEADERS.DAT").find("[80]\r\nUtf8 = false\r\n"));

  // Utf8 = true in the board's file makes the reply UTF-8 as well, so the text is given in UTF-8
  // bytes.
  const Reply utf8 = reply(post, boardPacket({{"HEADERS.DAT", "[80]\r\nUtf8 = true\r\n"}}),
                           "caf\xC3\xA9 \xE6\x97\xA5\r\n");
  EXPECT_EQ(0, utf8.status) << utf8.err;
  ASSERT_TRUE(utf8.archive.has_value());
  EXPECT_EQ(0u, utf8.archive->at("HEADERS.DAT").find("[80]\r\nUtf8 = true\r\n"));
  const Result<ReplyPacketContents> packet = readReplyPacket(utf8.archive->at("NORVABBS.MSG"));
  ASSERT_TRUE(packet.ok());
  // The characters arrive byte for byte, with a line feed as the line end.
  EXPECT_TRUE(packet.value().messages[0].text.starts_with("caf\xC3\xA9 \xE6\x97\xA5\n---\n"));

  // Without a board packet that asks for it, an archive gets no HEADERS.DAT.
  const Reply none = reply(post, boardPacket({}));
  EXPECT_EQ(0, none.status) << none.err;
  EXPECT_FALSE(none.archive->contains("HEADERS.DAT"));
}

}  // namespace
}  // namespace quorvel
