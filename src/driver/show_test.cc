#include "driver/show.h"

#include <gtest/gtest.h>

#include <memory>

#include <functional>

#include "packet/block_list.h"
#include "packet/message_header.h"
#include "packet/packet_writer.h"
#include "platform/fake_clock.h"
#include "platform/fake_environment.h"
#include "platform/fake_file_system.h"
#include "platform/fake_sink.h"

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
  BlockList blocks;
  blocks.textBlocks = std::move(textBlocks);
  const Result<MessageHeader> header =
      buildHeader(r, blocks.blockCount(), LocalTime{2026, 12, 22, 10, 14, 30, 0});
  ASSERT_TRUE(header.ok());
  ASSERT_EQ(AppendOutcome::Kind::appended,
            appendToPacket(disk, r.packetId, header.value(), blocks).kind);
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
    "Message 2 (3 records)  12-22-26 10:14  conference -1 (-1)  private\n"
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
    const Platform platform{*disk, out, err, clock, environment, codec};
    return runShow(arguments, platform);
  }

  std::unique_ptr<FakeFileSystem> disk = std::make_unique<FakeFileSystem>();
  CapturingSink outSink;
  CapturingSink errSink;
  Console out{outSink};
  Console err{errSink};
  FakeClock clock;
  FakeEnvironment environment;
  Cp437Codec codec{/*hostIsUtf8=*/true};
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
       "Usage: quorvel-show [--check] PACKET.MSG...\n"},
      {"check without a packet",
       [](FakeFileSystem&) {},
       {"--check"},
       64,
       "Usage: quorvel-show [--check] PACKET.MSG...\n"},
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
       "empty.msg: not a whole reply packet\n"},
      {"torn last record",
       [](FakeFileSystem& d) { d.addFile("TORN.MSG", twoMessagePacket() + "x"); },
       {"torn.msg"},
       65,
       "torn.msg: not a whole reply packet\n"},
      {"message past the end",
       [](FakeFileSystem& d) {
         const std::string packet = twoMessagePacket();
         d.addFile("CUT.MSG", packet.substr(0, packet.size() - kRecordSize));
       },
       {"cut.msg"},
       65,
       "cut.msg: not a whole reply packet\n"},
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
  EXPECT_EQ("missing.msg: cannot be read\ntorn.msg: not a whole reply packet\n", errSink.bytes());
  EXPECT_EQ(kTwoMessageListing, outSink.bytes());

  errSink.clear();
  outSink.clear();
  EXPECT_EQ(66, run({"torn.msg", "missing.msg"}));
  EXPECT_EQ("torn.msg: not a whole reply packet\nmissing.msg: cannot be read\n", errSink.bytes());
}

TEST_F(ShowTest, CheckSaysWhatKeepsAPacketFromTakingMessages) {
  const std::string packet = twoMessagePacket();  // records: ID, 2 of message 1, 3 of message 2
  std::string notAHeader = packet;
  notAHeader[3 * kRecordSize + kActiveFlagField.offset] = '\xE2';
  const struct {
    const char* what;
    std::string bytes;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"whole", packet, 0, "P.MSG: whole, 2 message(s)\n", ""},
      {"ID record alone", packet.substr(0, 128), 0, "P.MSG: whole, 0 message(s)\n", ""},
      {"empty", "", 65, "", "P.MSG: empty\n"},
      {"torn ID record", "NORV", 65, "",
       "P.MSG: the packet-ID record is cut short; the next post completes it\n"},
      {"no header", notAHeader, 65, "",
       "P.MSG: record 4 is no message header (1 whole message(s) before it); QUORVEL will not "
       "add to this packet\n"},
      {"cut off", packet.substr(0, packet.size() - 200), 65, "",
       "P.MSG: message 2 (from record 4) counts 3 records but the packet ends before; the next "
       "post completes it\n"},
      {"torn header", packet.substr(0, 3 * kRecordSize + 50), 65, "",
       "P.MSG: ends in the start of a message header at record 4; the next post writes over "
       "it\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    disk = std::make_unique<FakeFileSystem>();
    outSink.clear();
    errSink.clear();
    disk->addFile("P.MSG", c.bytes);
    EXPECT_EQ(c.status, run({"--check", "P.MSG"}));
    EXPECT_EQ(c.out, outSink.bytes());
    EXPECT_EQ(c.err, errSink.bytes());
  }
}

}  // namespace
}  // namespace quorvel
