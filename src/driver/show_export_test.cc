// quorvel-show --export: a message's text comes out as its writer wrote it, so that posting the
// export gives the same message again.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/program.h"
#include "driver/show.h"
#include "driver/show_fixtures.h"
#include "fakes/fake_host.h"
#include "fakes/fake_texts.h"
#include "packet/packet_reader.h"
#include "text/record_layout.h"

namespace quorvel {
namespace {

using namespace showfixtures;

// The post's arguments after the options: the text file, the board, From, To, Subject and the
// conference.
const std::vector<std::string> kShortFields = {"msg.txt", "norvabbs", "Tomas;Pelligrew",
                                               "Sysop",   "Hello",    "801"};
// Every field over the header's 25 characters: they go into QWKE lines at the top of the text.
const std::vector<std::string> kLongFields = {"msg.txt",
                                              "norvabbs",
                                              "Tomas;Pelligrew;of;the;Northern;Shore",
                                              "Reva;Holtmann;of;the;Southern;Shore;Club",
                                              "A;subject;far;longer;than;the;header;holds",
                                              "801"};

// What a post left: the packet as it lies on the disk, bare or the archive as a ZIP.
struct Posted {
  int status = 0;
  std::string err;
  std::string fileName;  // NORVABBS.MSG or NORVABBS.REP
  std::string file;
  std::string packet;  // the .MSG, in the archive or not
};

// Runs the poster on a host of its own that holds just the text file. The fake archive store keeps
// members, not a ZIP, so zipOf() builds the bytes that show() can put on a disk; with no archive
// the packet is the file itself.
Posted postText(const std::vector<std::string>& arguments, const std::string& text) {
  FakeHost host;
  host.disk.addFile("MSG.TXT", text);
  Posted posted;
  posted.status = runProgram(arguments, host.platform());
  posted.err = host.errSink.bytes();
  if (const std::optional<FakeArchiveStore::Members> archive =
          host.archives.archive("NORVABBS.REP")) {
    posted.fileName = "NORVABBS.REP";
    posted.file = zipOf(ZipMembers(archive->begin(), archive->end()));
    posted.packet = archive->count("NORVABBS.MSG") ? archive->at("NORVABBS.MSG") : "";
  } else {
    posted.fileName = "NORVABBS.MSG";
    posted.file = host.disk.bytesOf("NORVABBS.MSG").value_or("");
    posted.packet = posted.file;
  }
  return posted;
}

struct Shown {
  int status = 0;
  std::string out;
  std::string err;
};

// Starts from a fresh host with this one file, so nothing a post left behind can help the export.
// The arguments may spell the name in another case than fileName.
Shown show(const std::vector<std::string>& arguments, const std::string& fileName,
           const std::string& file) {
  FakeHost host;
  host.disk.addFile(fileName, file);
  Shown shown;
  shown.status = runShow(arguments, host.platform());
  shown.out = host.outSink.bytes();
  shown.err = host.errSink.bytes();
  return shown;
}

// A packet that cannot be read fails the test here and comes back as no messages, so callers
// assert the count before they index.
std::vector<PacketMessage> messagesOf(const std::string& packet) {
  const Result<ReplyPacketContents> read = readReplyPacket(packet);
  EXPECT_TRUE(read.ok());
  return read.ok() ? read.value().messages : std::vector<PacketMessage>{};
}

// The export is LF-ended UTF-8 whatever was posted, so its bytes may differ from the first text.
// What must hold is that posting it with the same arguments packs the same header and text, so the
// messages of the two packets are compared, not the files.
TEST(ShowExport, PostingTheExportGivesTheSameMessageAgain) {
  // Some literals are broken before an e because a hex escape takes in every hex digit that
  // follows it, and e is one. fields refers to the lists above, which outlive the cases.
  const struct {
    const char* what;
    std::vector<std::string> options;
    const std::vector<std::string>& fields;
    std::string text;
  } cases[] = {
      {"CP437 accents, blanks around words, empty lines",
       {},
       kShortFields,
       "Gr\x81\xE1"
       "e aus J\x84gerndorf\r\n\r\n   indented, blanks after   \r\n\tand a TAB\r\n\r\n"},
      {"a UTF-8 text, taken to CP437",
       {},
       kShortFields,
       "Gr\xC3\xBC\xC3\x9F"
       "e, caf\xC3\xA9\r\n"},
      {"no line end after the last line", {}, kShortFields, "first\r\nlast, blanks after  "},
      {"an empty text", {}, kShortFields, ""},
      {"a short To: line first is the text's own", {}, kShortFields, "To: Sysop\r\n\r\nHello\r\n"},
      {"fields in QWKE lines", {}, kLongFields, "Line one\r\nLine two\r\n"},
      {"a reply archive", {"--rep"}, kLongFields, "In an archive, \x84\r\n"},
      {"a UTF-8 message of an archive, its lines ended by LF",
       {"--rep", "--utf8"},
       kLongFields,
       "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\r\n"
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E caf\xC3\xA9 \xE2\x82\xAC\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), c.fields.begin(), c.fields.end());
    const Posted first = postText(arguments, c.text);
    ASSERT_EQ(0, first.status) << first.err;
    const Shown exported = show({"--export", "1", first.fileName}, first.fileName, first.file);
    EXPECT_EQ(0, exported.status) << exported.err;
    EXPECT_EQ("", exported.err);
    const Posted again = postText(arguments, exported.out);
    ASSERT_EQ(0, again.status) << again.err;

    const std::vector<PacketMessage> before = messagesOf(first.packet);
    const std::vector<PacketMessage> after = messagesOf(again.packet);
    ASSERT_EQ(1u, before.size());
    ASSERT_EQ(1u, after.size());
    EXPECT_EQ(before[0].text, after[0].text) << exported.out;
    EXPECT_EQ(before[0].header, after[0].header);
    // Nothing the poster added is in the export.
    for (const std::string_view added : {"QUORVEL", "---", "From: ", "Subject: "}) {
      // "To: " is not among the strings looked for, as one case's own text begins with such a line
      // and must keep it.
      EXPECT_EQ(std::string::npos, exported.out.find(added)) << added << " in " << exported.out;
    }
  }
}

// 160 lines need three parts, as two hold 150 at most. Each export drops its banners and the QWKE
// lines of the long fields, so the three joined give the text without a seam.
TEST(ShowExport, ThePartsOfALongTextExportedOneAfterTheOtherAreTheText) {
  const std::string text = dosLines(160);  // three parts of up to 75 lines
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--rep", "--utf8"}}) {
    // The trace reads 0 for the bare packet and 2 for the UTF-8 archive.
    SCOPED_TRACE(options.size());
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), kLongFields.begin(), kLongFields.end());
    const Posted posted = postText(arguments, text);
    ASSERT_EQ(0, posted.status) << posted.err;
    ASSERT_EQ(3u, messagesOf(posted.packet).size());
    std::string parts;
    for (const char* number : {"1", "2", "3"}) {
      const Shown part = show({"--export", number, posted.fileName}, posted.fileName, posted.file);
      EXPECT_EQ(0, part.status) << part.err;
      EXPECT_EQ(std::string::npos, part.out.find("C o n t i n u e d")) << part.out;
      EXPECT_EQ(std::string::npos, part.out.find("Continued from")) << part.out;
      parts += part.out;
    }
    // The export ends lines with LF alone, so the expected text loses its CRs. The search goes on
    // at the same index because erase() has moved the next character there.
    std::string lines = text;
    for (std::size_t at = lines.find('\r'); at != std::string::npos; at = lines.find('\r', at)) {
      lines.erase(at, 1);
    }
    EXPECT_EQ(lines, parts);
  }
}

// In the packet the byte E3 ends a line. The text has a "---" and a line with FE that resemble a
// tagline but are not one, so both must be kept.
TEST(ShowExport, AMessageOfAnotherWriterKeepsAllItsLinesAsUtf8) {
  FakeFileSystem scratch;
  // No tagline: its last lines are its own. The blanks of the last record's padding go.
  post(scratch, request("801", "Sysop", ' '),
       {"---\xE3Gr\x81\xE1"
        "e\xE3\tTAB\xE3 \xFE not a tagline"});
  const Shown shown = show({"--export", "1", "norvabbs.msg"}, "NORVABBS.MSG",
                           scratch.bytesOf("NORVABBS.MSG").value_or(""));
  EXPECT_EQ(0, shown.status) << shown.err;
  // The CP437 bytes 81, E1 and FE come out as two, two and three bytes of UTF-8. The last line
  // gets a line end here though the literal above closes without one.
  EXPECT_EQ(
      "---\nGr\xC3\xBC\xC3\x9F"
      "e\n\tTAB\n \xE2\x96\xA0 not a tagline\n",
      shown.out);
}

// Every case also expects empty output. That matters most for the damaged packet: message 1 is
// intact, but it must not have been written by the time the damage in message 2 is found.
TEST(ShowExport, WhatCannotBeExportedIsNamedWithItsExitStatus) {
  const std::string packet = twoMessagePacket();
  // Cutting one 128-byte record leaves a whole number of records, so the damage shows at message
  // 2, whose header in record 4 counts a block that is gone.
  const std::string cut = packet.substr(0, packet.size() - kRecordSize);
  // A second board's packet for the archive BOTH.REP: neither KILNBBS nor NORVABBS matches that
  // name, and with two members there is no only one to fall back on.
  FakeFileSystem kiln;
  SendRequest toKiln = request("12", "Sysop", ' ');
  toKiln.packetId = "KILNBBS";
  post(kiln, toKiln, {"Hello\xE3"});
  // Wrong arguments share this line and status 64: a missing number, 0, a sign, a file too many,
  // or --json beside --export.
  const std::string usage = "Usage: quorvel-show --export N PACKET.MSG|ARCHIVE.REP\n";
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string fileName;
    std::string file;
    int status;
    std::string err;
  } cases[] = {
      {"no number", {"--export"}, "NORVABBS.MSG", packet, 64, usage},
      {"number 0", {"--export", "0", "NORVABBS.MSG"}, "NORVABBS.MSG", packet, 64, usage},
      {"no number but a name", {"--export", "NORVABBS.MSG"}, "NORVABBS.MSG", packet, 64, usage},
      {"a sign", {"--export", "+1", "NORVABBS.MSG"}, "NORVABBS.MSG", packet, 64, usage},
      {"two files",
       {"--export", "1", "NORVABBS.MSG", "NORVABBS.MSG"},
       "NORVABBS.MSG",
       packet,
       64,
       usage},
      {"with --json",
       {"--json", "--export", "1", "NORVABBS.MSG"},
       "NORVABBS.MSG",
       packet,
       64,
       usage},
      {"past the last message",
       {"--export", "3", "norvabbs.msg"},
       "NORVABBS.MSG",
       packet,
       65,
       "norvabbs.msg: no message 3: the packet holds 2 message(s)\n"},
      {"a damaged packet, the message before the damage too",
       {"--export", "1", "NORVABBS.MSG"},
       "NORVABBS.MSG",
       cut,
       65,
       "NORVABBS.MSG: not a whole reply packet: message 2, record 4, block count: runs past the "
       "end of the packet\n"},
      {"a missing file",
       {"--export", "1", "missing.msg"},
       "NORVABBS.MSG",
       packet,
       66,
       "missing.msg: cannot be read\n"},
      {"an archive of two packets, none of its name",
       {"--export", "1", "BOTH.REP"},
       "BOTH.REP",
       zipOf({{"KILNBBS.MSG", kiln.bytesOf("KILNBBS.MSG").value_or("")}, {"NORVABBS.MSG", packet}}),
       65,
       "BOTH.REP: more than one .MSG member and none of the archive's name: no message "
       "exported\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Shown shown = show(c.arguments, c.fileName, c.file);
    EXPECT_EQ(c.status, shown.status);
    EXPECT_EQ(c.err, shown.err);
    EXPECT_EQ("", shown.out);
  }
}

// The archive's name chooses the member, not its place: NORVABBS.MSG stands second, yet
// NORVABBS.REP must give it.
TEST(ShowExport, AnArchiveGivesTheMessageOfItsOwnPacket) {
  FakeFileSystem kiln;
  SendRequest toKiln = request("12", "Sysop", ' ');
  toKiln.packetId = "KILNBBS";
  post(kiln, toKiln, {"Kiln's\xE3"});
  const std::string archive = zipOf({{"KILNBBS.MSG", kiln.bytesOf("KILNBBS.MSG").value_or("")},
                                     {"NORVABBS.MSG", twoMessagePacket()}});
  const Shown shown = show({"--export", "2", "NORVABBS.REP"}, "NORVABBS.REP", archive);
  EXPECT_EQ(0, shown.status) << shown.err;
  // 60 and 66 characters with a one-byte line end each make 128 bytes, one record's length, so
  // "Thanks" lies past the first text record and the text must be joined across records.
  EXPECT_EQ(std::string(60, 'a') + "\n" + std::string(66, 'b') + "\nThanks\n", shown.out);
}

}  // namespace
}  // namespace quorvel
