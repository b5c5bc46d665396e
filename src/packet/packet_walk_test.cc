/*
 * Pins down where a walk ends and what it reports there. One table of packets, whole and broken,
 * goes through three routes that must agree: all bytes at once, portions of several sizes, and a
 * file read by its headers. Separate tests cover killed messages and resuming. The expected
 * offsets follow from 128-byte records and from block counts that include the header.
 */
#include "packet/packet_walk.h"

#include <gtest/gtest.h>

#include "fakes/fake_file_system.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

// Does not check the count against what follows, so a test can claim more blocks than it supplies.
std::string header(int blockCount, char activeFlag = kActiveFlag) {
  std::string record = blanks(static_cast<int>(kRecordSize));
  const std::string count = leftField(std::to_string(blockCount), 6);
  record.replace(kBlockCountField.offset, kBlockCountField.width, count);
  record[kActiveFlagField.offset] = activeFlag;
  return record;
}

// The order of these definitions matters: kWhole is built from kId and kText, and the table from
// kWhole, and within one source file such objects are initialized in the order they are written.
const std::string kId = leftField("NORVABBS", 128);
const std::string kText = leftField("Hello\xE3", 128);
// Two messages: records 2-3 and 4-6.
const std::string kWhole = kId + header(2) + kText + header(3) + kText + kText;

// Overwrites without changing the length, so later records keep their offsets. The bytes are taken
// by value, which leaves kWhole as it is for the other cases.
std::string withField(std::string bytes, std::size_t at, std::string_view value) {
  return bytes.replace(at, value.size(), value);
}

// The last two members default to 0, so cases in which nothing is missing and no count is reported
// can leave them out.
struct Expected {
  WalkStop stop;
  int message;
  std::uint64_t record;
  WalkPoint whole;
  std::uint64_t missingBytes = 0;
  int blockCount = 0;
};

// Non-fatal checks, so one failing case shows each field that differs.
void expectEnd(const Expected& expected, const WalkEnd& end) {
  EXPECT_EQ(expected.stop, end.stop);
  EXPECT_EQ(expected.message, end.message);
  EXPECT_EQ(expected.record, end.record);
  EXPECT_EQ(expected.whole, end.whole);
  EXPECT_EQ(expected.missingBytes, end.missingBytes);
  EXPECT_EQ(expected.blockCount, end.blockCount);
}

// Offsets in kWhole: ID record at 0, message 1 at 128, message 2 at 384, end at 768. Message 2
// counts 3 blocks, so cut at 700 it lacks 768 - 700 = 68 bytes. The fragment of 60 bytes lacks 128
// - 60 = 68 to be a header. The one of 125 bytes already tells its count of 2, so what is missing
// is measured to the end of the message: 1024 - 893 = 131. A case added here runs through three
// tests.
const struct Case {
  const char* what;
  std::string bytes;
  Expected end;
} kCases[] = {
    {"whole", kWhole, {WalkStop::whole, 0, 0, {768, 2}}},
    {"its ID record alone", kId, {WalkStop::whole, 0, 0, {128, 0}}},
    {"empty", "", {WalkStop::empty, 0, 1, {0, 0}}},
    {"torn ID record", "NORVA", {WalkStop::partialRecord, 0, 1, {0, 0}, 123}},
    {"header fragment",
     kWhole + header(2).substr(0, 60),
     {WalkStop::headerFragment, 3, 7, {768, 2}, 68}},
    // A header cut after its count and flag can still be followed: its message is cut short.
    {"header cut after its count",
     kWhole + header(2).substr(0, 125),
     {WalkStop::pastEnd, 3, 7, {768, 2}, 131, 2}},
    {"last message cut off", kWhole.substr(0, 640), {WalkStop::pastEnd, 2, 4, {384, 1}, 128, 3}},
    {"last message torn inside a record",
     kWhole.substr(0, 700),
     {WalkStop::pastEnd, 2, 4, {384, 1}, 68, 3}},
    {"count of letters",
     withField(kWhole, 384 + kBlockCountField.offset, "3x"),
     {WalkStop::badCount, 2, 4, {384, 1}, 0, -1}},
    {"count 0",
     withField(kWhole, 128 + kBlockCountField.offset, "0 "),
     {WalkStop::badCount, 1, 2, {128, 0}, 0, 0}},
    {"active flag cleared",
     withField(kWhole, 384 + kActiveFlagField.offset, " "),
     {WalkStop::notActive, 2, 4, {384, 1}}},
    {"random bytes after the ID",
     kId + std::string(200, '\x01'),
     {WalkStop::badCount, 1, 2, {128, 0}, 0, -1}},
};

// The baseline of the table: the bytes go in as one portion and no sink listens.
TEST(PacketWalk, EachPacketStopsWhereItsFirstUnfollowableRecordIs) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    expectEnd(c.end, walkPacket(c.bytes));
  }
}

TEST(PacketWalk, PortionsOfAnySizeMeetTheSameRecords) {
  // What the sink hears, as one string, to compare the walks.
  class Log final : public WalkSink {
   public:
    void idRecord(std::string_view record) override { log += "id:" + std::string(record) + ";"; }
    void header(int message, std::uint64_t record, std::string_view bytes) override {
      log += "h" + std::to_string(message) + "@" + std::to_string(record) + ":" +
             std::string(bytes) + ";";
    }
    // Text is added without a separator, so the log does not depend on how it was divided into
    // portions.
    void text(std::string_view bytes) override { log += bytes; }
    std::string log;
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Log whole;
    (void)walkPacket(c.bytes, &whole);
    // 1 and 5 gather a record over many feeds, 127 and 129 drift across the record boundaries, 128
    // hits them exactly, and 300 holds more than one record.
    for (const std::size_t portion : {1u, 5u, 127u, 128u, 129u, 300u}) {
      SCOPED_TRACE(portion);
      Log pieces;
      PacketWalk walk(&pieces);
      // The empty packet is never fed at all; finish() alone must report it as empty.
      for (std::size_t at = 0; at < c.bytes.size(); at += portion) {
        walk.feed(std::string_view(c.bytes).substr(at, portion));
      }
      expectEnd(c.end, walk.finish());
      // A matching end is not enough: the sink must also have heard the same records, a refused
      // header included.
      EXPECT_EQ(whole.log, pieces.log);
    }
  }
  // Text reaches the sink whole, ID and headers apart from it.
  Log log;
  (void)walkPacket(kId + header(2) + kText, &log);
  EXPECT_EQ("id:" + kId + ";h1@2:" + header(2) + ";" + kText, log.log);
}

// The board's MESSAGES.DAT holds killed messages between the others: its walk passes them, a
// reply packet's stops there; any other flag stops both.
TEST(PacketWalk, KilledMessagesAreFollowedOnlyWhereTheyCount) {
  // Only the flag of message 1 changes. Its count stays good, so a walk that accepts the flag goes
  // on to message 2 at 384.
  const std::string killed = withField(kWhole, 128 + kActiveFlagField.offset, "\xE2");
  const struct {
    const char* what;
    std::string bytes;
    WalkedMessages walked;
    Expected end;
  } cases[] = {
      {"killed, in a reply packet",
       killed,
       WalkedMessages::toBeSent,
       {WalkStop::notActive, 1, 2, {128, 0}}},
      {"killed, in the board's messages",
       killed,
       WalkedMessages::killedToo,
       {WalkStop::whole, 0, 0, {768, 2}}},
      {"cleared, in the board's messages",
       withField(kWhole, 384 + kActiveFlagField.offset, " "),
       WalkedMessages::killedToo,
       {WalkStop::notActive, 2, 4, {384, 1}}},
      {"killed and cut after its count, in the board's messages",
       kWhole + header(2, kKilledFlag).substr(0, 125),
       WalkedMessages::killedToo,
       {WalkStop::pastEnd, 3, 7, {768, 2}, 131, 2}},
      {"killed and cut after its count, in a reply packet",
       kWhole + header(2, kKilledFlag).substr(0, 125),
       WalkedMessages::toBeSent,
       {WalkStop::notActive, 3, 7, {768, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectEnd(c.end, walkPacket(c.bytes, nullptr, c.walked));
    PacketWalk walk(nullptr, {}, c.walked);
    // 100 does not divide 128, so headers are gathered from two portions here, while the call
    // above gets them in one piece. Both paths have to judge the flag alike.
    for (std::size_t at = 0; at < c.bytes.size(); at += 100) {
      walk.feed(std::string_view(c.bytes).substr(at, 100));
    }
    expectEnd(c.end, walk.finish());
  }
}

TEST(PacketWalk, AFileIsWalkedByItsHeadersAloneAndResumesWhereItWasLeft) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem disk;
    disk.addFile("NORVABBS.MSG", c.bytes);
    Result<std::unique_ptr<PacketFile>> packet = disk.openPacket("NORVABBS.MSG");
    ASSERT_TRUE(packet.ok());
    // The length is the file's real one, so the results must equal those of the walk in memory.
    const Result<WalkEnd> end = walkPacketFile(*packet.value(), c.bytes.size());
    ASSERT_TRUE(end.ok());
    expectEnd(c.end, end.value());
  }
  // Resumed after message 1, only message 2's header is read; a point past the end is not this
  // packet's, which is walked from its start.
  FakeFileSystem disk;
  disk.addFile("NORVABBS.MSG", kWhole);
  Result<std::unique_ptr<PacketFile>> packet = disk.openPacket("NORVABBS.MSG");
  ASSERT_TRUE(packet.ok());
  // Taken as a baseline, so that only the reads of the resumed walk are counted.
  const int readsBefore = disk.callCount(FakeCall::read);
  // Starts at message 2's header. One read brings that header, and its two text records are
  // skipped up to 768.
  const Result<WalkEnd> resumed = walkPacketFile(*packet.value(), kWhole.size(), {384, 1});
  ASSERT_TRUE(resumed.ok());
  EXPECT_EQ(1, disk.callCount(FakeCall::read) - readsBefore);
  EXPECT_EQ((WalkPoint{768, 2}), resumed.value().whole);
  // 4096 is beyond the 768 bytes, so the whole point is dropped, its message count too. Keeping
  // the 9 would give 11 messages instead of 2.
  const Result<WalkEnd> anew = walkPacketFile(*packet.value(), kWhole.size(), {4096, 9});
  ASSERT_TRUE(anew.ok());
  EXPECT_EQ((WalkPoint{768, 2}), anew.value().whole);

  // A failed read must come out as its own error number and not as a WalkEnd that makes the packet
  // look cut short.
  disk.fail({"NORVABBS.MSG", FakeCall::read, 72});
  EXPECT_EQ(72, walkPacketFile(*packet.value(), kWhole.size()).errorNumber());
}

}  // namespace
}  // namespace quorvel
