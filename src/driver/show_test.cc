#include "driver/show.h"

#include <gtest/gtest.h>

#include <memory>

#include <functional>

#include "fakes/fake_host.h"
#include "packet/block_list.h"
#include "packet/message_header.h"
#include "packet/packet_writer.h"
#include "text/record_layout.h"

namespace quorvel {
namespace {

SendRequest request(std::string conference, std::string toName, char statusFlag) {
  SendRequest r;
  r.packetId = "NORVABBS";
  r.conference = std::move(conference);
  r.toName = std::move(toName);
  r.fromName = "TOMAS PELLIGREW";
  r.subject = "Sample Message";
  r.statusFlag = statusFlag;
  return r;
}

void post(FakeFileSystem& disk, const SendRequest& r, std::vector<std::string> textBlocks) {
  BarePacketStore store(disk);
  BlockList blocks;
  blocks = BlockList::fromTextBlocks(textBlocks);
  const Result<MessageHeader> header =
      buildHeader(r, blocks.blockCount(), LocalTime{2026, 12, 22, 10, 14, 30, 0});
  ASSERT_TRUE(header.ok());
  ASSERT_EQ(AppendOutcome::Kind::appended,
            appendToPacket(store, r.packetId, header.value(), blocks).kind);
}

// NORVABBS.MSG with a public message of three lines and a private one of two records.
std::string twoMessagePacket() {
  FakeFileSystem scratch;
  post(scratch, request("801", "Reva Holtmann", ' '), {"Hello\xE3\xE3World\xE3"});
  post(scratch, request("-1", "Sysop", '*'),
       {std::string(60, 'a') + "\xE3" + std::string(66, 'b') + "\xE3", "Thanks\xE3"});
  return scratch.bytesOf("NORVABBS.MSG").value_or("");
}

const std::string kTwoMessageListing =
    "NORVABBS.MSG: packet NORVABBS, 2 message(s)\n"
    "\n"
    "Message 1 (2 records)  12-22-26 10:14  conference 801 (801)  public\n"
    "  From   : TOMAS PELLIGREW\n"
    "  To     : REVA HOLTMANN\n"
    "  Subject: Sample Message\n"
    "  | Hello\n"
    "  | \n"
    "  | World\n"
    "\n"
    "Message 2 (3 records)  12-22-26 10:14  conference -1 (65535)  private\n"
    "  From   : TOMAS PELLIGREW\n"
    "  To     : SYSOP\n"
    "  Subject: Sample Message\n"
    "  | " +
    std::string(60, 'a') +
    "\n"
    "  | " +
    std::string(66, 'b') +
    "\n"
    "  | Thanks\n";

class ShowTest : public ::testing::Test {
 protected:
  int run(const std::vector<std::string>& arguments) {
    return runShow(arguments, host.platform(*disk, host.out, host.err));
  }

  FakeHost host;
  std::unique_ptr<FakeFileSystem> disk = std::make_unique<FakeFileSystem>();
  CapturingSink& outSink = host.outSink;
  CapturingSink& errSink = host.errSink;
};

TEST_F(ShowTest, ListsEveryMessageOfAPacketReadInSmallPortions) {
  disk->addFile("NORVABBS.MSG", twoMessagePacket());
  disk->setReadPortion(50);  // the packet arrives in many reads
  EXPECT_EQ(0, run({"NORVABBS.MSG"}));
  EXPECT_EQ(kTwoMessageListing, outSink.bytes());
  EXPECT_EQ("", errSink.bytes());
}

TEST_F(ShowTest, FindsTheFileWhateverTheCaseOfItsName) {
  const struct {
    std::string stored;
    std::string typed;
    std::string shown;  // CP437
  } cases[] = {
      {"norvabbs.msg", "NORVABBS.MSG", "NORVABBS.MSG"},
      {"NORVABBS.MSG", "norvabbs.msg", "norvabbs.msg"},
      {"Norvabbs.Msg", "nOrVaBbS.mSg", "nOrVaBbS.mSg"},
      // A typed UTF-8 name is taken to CP437 first, as the main program takes its arguments.
      {"J\x84ger.msg", "J\xC3\xA4ger.msg", "J\x84ger.msg"},
      {"J\x84GER.MSG", "J\xC3\xA4ger.msg", "J\x84ger.msg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored + " typed as " + c.typed);
    disk = std::make_unique<FakeFileSystem>();
    outSink.clear();
    errSink.clear();
    disk->addFile(c.stored, twoMessagePacket());
    EXPECT_EQ(0, run({c.typed}));
    // The listing of kTwoMessageListing under the name as typed.
    EXPECT_EQ(c.shown + kTwoMessageListing.substr(std::string_view("NORVABBS.MSG").size()),
              outSink.bytes());
    EXPECT_EQ("", errSink.bytes());
  }
}

TEST_F(ShowTest, TheNameAsTypedWinsOverItsUpperCaseTwin) {
  FakeFileSystem scratch;
  post(scratch, request("12", "Sysop", ' '), {"First\xE3"});
  const std::string oneMessage = scratch.bytesOf("NORVABBS.MSG").value_or("");
  post(scratch, request("12", "Sysop", ' '), {"Second\xE3"});
  const std::string twoMessages = scratch.bytesOf("NORVABBS.MSG").value_or("");
  const struct {
    std::vector<std::string> arguments;
    std::string shown;  // the line that tells which file was read
  } cases[] = {
      {{"norvabbs.msg"}, "norvabbs.msg: packet NORVABBS, 1 message(s)\n"},
      {{"NORVABBS.MSG"}, "NORVABBS.MSG: packet NORVABBS, 2 message(s)\n"},
      {{"Norvabbs.msg"}, "Norvabbs.msg: packet NORVABBS, 2 message(s)\n"},
      {{"--check", "norvabbs.msg"}, "norvabbs.msg: 1 message(s), no problem found\n"},
      {{"--check", "NORVABBS.MSG"}, "NORVABBS.MSG: 2 message(s), no problem found\n"},
  };
  disk->addFile("norvabbs.msg", oneMessage);
  disk->addFile("NORVABBS.MSG", twoMessages);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    outSink.clear();
    EXPECT_EQ(0, run(c.arguments));
    EXPECT_EQ(0u, outSink.bytes().find(c.shown)) << outSink.bytes();
    EXPECT_EQ("", errSink.bytes());
  }
}

TEST_F(ShowTest, ALongLineIsOneOutputLineIntoAPipeAndWrapsOnlyOnATerminal) {
  const std::string line = std::string(100, 'a') + std::string(100, 'b');
  post(*disk, request("801", "Sysop", ' '), {line.substr(0, 128), line.substr(128) + "\xE3"});
  EXPECT_EQ(0, run({"NORVABBS.MSG"}));
  EXPECT_NE(std::string::npos, outSink.bytes().find("\n  | " + line + "\n")) << outSink.bytes();

  CapturingSink terminalSink(/*terminal=*/true);
  Console terminal(terminalSink);
  EXPECT_EQ(0, runShow({"NORVABBS.MSG"}, host.platform(*disk, terminal, host.err)));
  // 76 characters after the bar fill the first screen line, 80 the next, the rest a third.
  EXPECT_NE(std::string::npos,
            terminalSink.bytes().find("\n  | " + line.substr(0, 76) + "\n" + line.substr(76, 80) +
                                      "\n" + line.substr(156) + "\n"))
      << terminalSink.bytes();
}

TEST_F(ShowTest, FilesThatCannotBeListedAreNamedWithTheirExitStatus) {
  const struct {
    const char* what;
    std::function<void(FakeFileSystem&)> setUp;
    std::vector<std::string> arguments;
    int status;
    std::string err;
  } cases[] = {
      {"no argument",
       [](FakeFileSystem&) {},
       {},
       64,
       "Usage: quorvel-show [--check] PACKET.MSG|ARCHIVE.REP...\n"},
      {"missing file",
       [](FakeFileSystem&) {},
       {"missing.msg"},
       66,
       "missing.msg: cannot be read\n"},
      {"directory",
       [](FakeFileSystem& d) { d.addDirectory("folder"); },
       {"folder"},
       66,
       "folder: cannot be read\n"},
      {"cannot be opened",
       [](FakeFileSystem& d) {
         d.addFile("NORVABBS.MSG", twoMessagePacket());
         d.fail({.name = "NORVABBS.MSG", .call = FakeCall::open, .errorNumber = 75});
       },
       {"NORVABBS.MSG"},
       66,
       "NORVABBS.MSG: cannot be read\n"},
      {"read fails midway",
       [](FakeFileSystem& d) {
         d.addFile("NORVABBS.MSG", twoMessagePacket());
         d.setReadPortion(300);
         d.fail({.name = "NORVABBS.MSG", .call = FakeCall::read, .errorNumber = 57, .after = 1});
       },
       {"NORVABBS.MSG"},
       66,
       "NORVABBS.MSG: cannot be read\n"},
      {"empty file",
       [](FakeFileSystem& d) { d.addFile("EMPTY.MSG", ""); },
       {"empty.msg"},
       65,
       "empty.msg: not a whole reply packet: record 1, size: the file holds no record\n"},
      {"torn last record",
       [](FakeFileSystem& d) { d.addFile("TORN.MSG", twoMessagePacket() + "x"); },
       {"torn.msg"},
       65,
       "torn.msg: not a whole reply packet: record 7, size: not a whole number of 128-byte "
       "records\n"},
      {"message past the end",
       [](FakeFileSystem& d) {
         const std::string packet = twoMessagePacket();
         d.addFile("CUT.MSG", packet.substr(0, packet.size() - kRecordSize));
       },
       {"cut.msg"},
       65,
       "cut.msg: not a whole reply packet: message 2, record 4, block count: runs past the end "
       "of the packet\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    disk = std::make_unique<FakeFileSystem>();
    outSink.clear();
    errSink.clear();
    c.setUp(*disk);
    EXPECT_EQ(c.status, run(c.arguments));
    EXPECT_EQ(c.err, errSink.bytes());
    EXPECT_EQ("", outSink.bytes());
  }
}

TEST_F(ShowTest, GoesOnAfterAFailureAndEndsWithTheLastFailuresStatus) {
  disk->addFile("NORVABBS.MSG", twoMessagePacket());
  disk->addFile("TORN.MSG", std::string(130, ' '));
  EXPECT_EQ(65, run({"missing.msg", "NORVABBS.MSG", "torn.msg"}));
  const std::string torn =
      "torn.msg: not a whole reply packet: record 2, size: not a whole number of 128-byte "
      "records\n";
  EXPECT_EQ("missing.msg: cannot be read\n" + torn, errSink.bytes());
  EXPECT_EQ(kTwoMessageListing, outSink.bytes());

  errSink.clear();
  outSink.clear();
  EXPECT_EQ(66, run({"torn.msg", "missing.msg"}));
  EXPECT_EQ(torn + "missing.msg: cannot be read\n", errSink.bytes());
}

TEST_F(ShowTest, HelpAndVersionGoToStandardOutputInsteadOfAListing) {
  disk->addFile("NORVABBS.MSG", twoMessagePacket());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--help", "NORVABBS.MSG"}}) {
    SCOPED_TRACE(arguments.size());
    outSink.clear();
    errSink.clear();
    EXPECT_EQ(0, run(arguments));
    const std::string& help = outSink.bytes();
    EXPECT_EQ(0u, help.find("Usage: quorvel-show [--check] PACKET.MSG|ARCHIVE.REP...\n"));
    for (const std::string_view fact : {"  0   ", "  64  ", "  65  ", "  66  ", " --version ",
                                        " --help ", " --check ", "man quorvel-show\n"}) {
      EXPECT_NE(std::string::npos, help.find(fact)) << fact;
    }
    EXPECT_EQ(std::string::npos, help.find("NORVABBS"));  // nothing was listed
    EXPECT_EQ("", errSink.bytes());
  }

  outSink.clear();
  EXPECT_EQ(0, run({"--version"}));
  EXPECT_EQ("quorvel-show 1.2b\n", outSink.bytes());
  EXPECT_EQ("", errSink.bytes());
}

// The packet with bytes put at offset of the record (1: the packet-ID record).
std::string patched(std::string packet, std::size_t recordNumber, std::size_t offset,
                    std::string_view bytes) {
  packet.replace((recordNumber - 1) * kRecordSize + offset, bytes.size(), bytes);
  return packet;
}

TEST_F(ShowTest, CheckNamesEveryProblemByFileMessageRecordAndField) {
  std::string packet = twoMessagePacket();  // message 1 at record 2, message 2 at record 4
  packet = patched(packet, 1, 0, "KILNBBS ");
  packet = patched(packet, 2, kStatusField.offset, "-");
  packet = patched(packet, 2, kConferenceTextField.offset, "801A   ");
  packet = patched(packet, 4, kDateField.offset, "12/22/26");
  packet = patched(packet, 4, kTimeField.offset, "25:00");
  packet = patched(packet, 4, kToField.offset, "SYS\x01");
  packet = patched(packet, 4, kBinaryConferenceField.offset, std::string("\x05\x00", 2));
  // The last header's cleared flag stops the walk there, after its fields are checked.
  packet = patched(packet, 4, kActiveFlagField.offset, " ");
  disk->addFile("NORVABBS.MSG", packet + "torn");
  disk->setReadPortion(100);
  EXPECT_EQ(65, run({"--check", "norvabbs.msg"}));
  EXPECT_EQ(
      "norvabbs.msg: record 1, packet ID: not the name of the file\n"
      "norvabbs.msg: message 1, record 2, status: neither \"*\" (private) nor \" \" (public)\n"
      "norvabbs.msg: message 1, record 2, conference: not a whole number\n"
      "norvabbs.msg: message 2, record 4, conference: outside 0 to 65535\n"
      "norvabbs.msg: message 2, record 4, date: not well formed (MM-DD-YY)\n"
      "norvabbs.msg: message 2, record 4, time: not well formed (HH:MM)\n"
      "norvabbs.msg: message 2, record 4, to: holds control bytes\n"
      "norvabbs.msg: message 2, record 4, active flag: not 225\n"
      "norvabbs.msg: record 7, size: not a whole number of 128-byte records\n",
      outSink.bytes());
  EXPECT_EQ("", errSink.bytes());
}

TEST_F(ShowTest, CheckEndsWithZeroOnlyWhenEveryFileIsClean) {
  const std::string valid = twoMessagePacket();
  const std::string wrongCount = patched(valid, 4, kBlockCountField.offset, "9     ");
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"clean packet, in another case",
       {"--check", "norvabbs.msg"},
       0,
       "norvabbs.msg: 1 message(s), no problem found\n"
       "",
       ""},
      {"a clean and a damaged one",
       {"--check", "NORVABBS.MSG", "BAD.MSG"},
       65,
       "NORVABBS.MSG: 1 message(s), no problem found\n"
       "BAD.MSG: record 1, packet ID: not the name of the file\n"
       "BAD.MSG: message 2, record 4, conference: outside 0 to 65535\n"
       "BAD.MSG: message 2, record 4, block count: runs past the end of the packet\n",
       ""},
      {"unreadable after a damaged one",
       {"--check", "BAD.MSG", "missing.msg"},
       66,
       "BAD.MSG: record 1, packet ID: not the name of the file\n"
       "BAD.MSG: message 2, record 4, conference: outside 0 to 65535\n"
       "BAD.MSG: message 2, record 4, block count: runs past the end of the packet\n",
       "missing.msg: cannot be read\n"},
      {"empty file",
       {"--check", "EMPTY.MSG"},
       65,
       "EMPTY.MSG: record 1, size: the file holds no record\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    disk = std::make_unique<FakeFileSystem>();
    outSink.clear();
    errSink.clear();
    disk->addFile("NORVABBS.MSG", valid.substr(0, 3 * kRecordSize));
    disk->addFile("BAD.MSG", wrongCount);
    disk->addFile("EMPTY.MSG", "");
    EXPECT_EQ(c.status, run(c.arguments));
    EXPECT_EQ(c.out, outSink.bytes());
    EXPECT_EQ(c.err, errSink.bytes());
  }
}

TEST_F(ShowTest, ListingStopsReadingAtTheFirstBlockCountItCannotFollow) {
  // Record 2 holds no block count: nothing after it is read, however long the file.
  disk->addFile("NORVABBS.MSG", std::string(kRecordSize, ' ') + std::string(200 * 1024, '\0'));
  EXPECT_EQ(65, run({"NORVABBS.MSG"}));
  EXPECT_EQ(
      "NORVABBS.MSG: not a whole reply packet: message 1, record 2, block count: not a number\n",
      errSink.bytes());
  EXPECT_EQ(1, disk->callCount(FakeCall::read) - 1);  // the first bytes, then one portion
}

TEST_F(ShowTest, ALastLineWithoutItsLineEndLosesOnlyItsTrailingBlanks) {
  post(*disk, request("801", "Sysop", ' '), {"one  \xE3two   "});
  disk->setReadPortion(1);  // the lines arrive byte by byte
  EXPECT_EQ(0, run({"NORVABBS.MSG"}));
  EXPECT_NE(std::string::npos, outSink.bytes().find("  | one  \n  | two\n"));
  EXPECT_EQ(std::string::npos, outSink.bytes().find("two "));
}

}  // namespace
}  // namespace quorvel
