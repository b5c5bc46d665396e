/*
 * Drives the append against an in-memory file system and compares the packet's bytes, the outcome
 * and the calls made with what each case expects. Expected bytes are put together from a header
 * and its text blocks, separately from the code that writes them, so a slip in the layout shows as
 * a difference. Most cases prepare a file, arm a failure where one is wanted, append through a
 * fresh store and then look at the fake disk. Two small file systems stand in where the fake alone
 * cannot show the situation. The last cases check the rules for packet names and IDs.
 */
#include "packet/packet_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "fakes/fake_file_system.h"
#include "packet/packet_reader.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

// The name the store gives the packet of ID NORVABBS; files added under it are what the appends
// below find.
const std::string kName = "NORVABBS.MSG";

// Keeps the two arguments an append takes beside the bytes it should leave, so a test passes the
// first two and compares with the third.
struct Message {
  MessageHeader header;
  BlockList blocks;
  std::string records;  // what the packet must gain: header and text records, 128 bytes each
};

// Builds the blocks first, because the header needs their block count, which includes the header
// record itself: two text blocks give a count of 3. The date is fixed, so equal text blocks give
// equal bytes and a test may call this twice and compare the results.
Message messageOf(std::vector<std::string> textBlocks) {
  SendRequest request;
  request.conference = "801";
  request.toName = "REVA HOLTMANN";
  request.fromName = "TOMAS PELLIGREW";
  request.subject = "Sample Message";
  Message m;
  m.blocks = BlockList::fromTextBlocks(textBlocks);
  Result<MessageHeader> header =
      buildHeader(request, m.blocks.blockCount(), LocalTime{2026, 12, 22, 10, 14, 30, 0});
  // A header that cannot be built fails the test here but does not stop it; the header then stays
  // as default-constructed.
  EXPECT_TRUE(header.ok());
  if (header.ok()) m.header = header.value();
  m.records = m.header.bytes;
  // Fills each block to 128 bytes here instead of taking the writer's ready-made records, which
  // keeps the expectation independent of them.
  for (const std::string& block : m.blocks.textBlocks()) m.records += leftField(block, 128);
  return m;
}

// blockCount 3: a full first text block and a last one that ends early.
Message threeBlocks() {
  // The first block is 60 + 1 + 66 + 1 = 128 bytes, so it needs no fill; the second is short and
  // shows the blank fill. Header and text come to 3 records, 384 bytes.
  return messageOf(
      {std::string(60, 'a') + "\xE3" + std::string(66, 'b') + "\xE3", "---\xE3QUORVEL 1.2b\xE3"});
}

// Eight bytes of ID and 120 blanks, the form in which the writer creates record 1.
std::string idRecord() { return leftField("NORVABBS", 128); }

std::string packetOfRecords(int count) {
  std::vector<std::string> textBlocks;
  // Counting starts at 3 because records 1 and 2 are the ID and the header. Record 3 is filled
  // with 'D', record 4 with 'E' and so on; a count of 2 gives a message with a header and no text.
  for (int k = 3; k <= count; ++k) textBlocks.emplace_back(128, static_cast<char>('A' + k));
  return idRecord() + messageOf(textBlocks).records;
}

// An existing packet of count records (2 or more): its ID record and one message, each text
// record with its own bytes, so a change anywhere shows.
std::string packetOfRecords(int count);

// Uses the overload that keeps nothing between calls, so each append made through this helper
// checks record 1 and walks an existing packet from its start. Tests about resuming a walk call
// appendToPacket with their own VerifiedPackets instead.
AppendOutcome append(FileSystem& disk, const Message& m, std::string_view packetId = "NORVABBS") {
  BarePacketStore store(disk);
  return appendToPacket(store, packetId, m.header, m.blocks);
}

TEST(AppendToPacket, NewPacketGetsItsIdRecordThenTheMessage) {
  FakeFileSystem disk;
  const Message m = threeBlocks();
  const AppendOutcome outcome = append(disk, m);
  EXPECT_EQ(AppendOutcome::Kind::appended, outcome.kind);
  EXPECT_EQ(0, outcome.status.errorNumber);
  EXPECT_EQ(kName, outcome.fileName);
  EXPECT_FALSE(outcome.completedPartialRecord);
  // The end of the packet less the message: 512 - 128 - 256 = 128, just behind the ID record.
  EXPECT_EQ(128u, outcome.headerOffset);
  const std::string bytes = disk.bytesOf(kName).value_or("");
  ASSERT_EQ(512u, bytes.size());
  EXPECT_EQ(idRecord(), bytes.substr(0, 128));
  EXPECT_EQ(m.header.bytes, bytes.substr(128, 128));
  EXPECT_EQ(m.blocks.textBlocks()[0], bytes.substr(256, 128));
  const std::string last = "---\xE3QUORVEL 1.2b\xE3";  // blank-filled after its final 0xE3
  EXPECT_EQ(last + blanks(128 - static_cast<int>(last.size())), bytes.substr(384));
  // ID record and message leave in a single write, so there is no moment between two writes at
  // which the packet holds only its ID.
  EXPECT_EQ(1, disk.callCount(FakeCall::write));
}

// What decides about the ID record is the length, not whether the file existed: at length 0 the
// plan skips the walk and the record goes in front of the message.
TEST(AppendToPacket, ExistingEmptyFileIsTreatedAsANewPacket) {
  FakeFileSystem disk;
  disk.addFile(kName, "");
  const Message m = threeBlocks();
  EXPECT_EQ(AppendOutcome::Kind::appended, append(disk, m).kind);
  EXPECT_EQ(idRecord() + m.records, disk.bytesOf(kName));
}

TEST(AppendToPacket, MessagesFollowTheLastRecordWithoutASecondIdRecord) {
  FakeFileSystem disk;
  disk.addFile(kName, packetOfRecords(10));
  const Message m = messageOf({"one\xE3", "two\xE3", "---\xE3"});  // records 11 to 14
  EXPECT_EQ(AppendOutcome::Kind::appended, append(disk, m).kind);
  EXPECT_EQ(packetOfRecords(10) + m.records, disk.bytesOf(kName));
  EXPECT_EQ(1, disk.callCount(FakeCall::write));

  // The second message is planned by a new walk over both earlier ones, which also shows that what
  // the first append wrote can be walked.
  const Message next = threeBlocks();
  EXPECT_EQ(AppendOutcome::Kind::appended, append(disk, next).kind);
  EXPECT_EQ(packetOfRecords(10) + m.records + next.records, disk.bytesOf(kName));
  EXPECT_EQ(2, disk.callCount(FakeCall::write));
}

// The blocks cover the three lengths that matter: 136 bytes lose their last 8, 40 bytes gain 88
// blanks, and an empty block still takes a whole record, since the block count includes it. With
// ID and header that makes 5 records.
TEST(AppendToPacket, TextBlocksAreCutOrFilledTo128Bytes) {
  FakeFileSystem disk;
  const Message m = messageOf({std::string(128, 'x') + "overflow", std::string(40, 'y'), ""});
  EXPECT_EQ(AppendOutcome::Kind::appended, append(disk, m).kind);
  const std::string bytes = disk.bytesOf(kName).value_or("");
  ASSERT_EQ(5u * 128, bytes.size());
  EXPECT_EQ(std::string(128, 'x'), bytes.substr(256, 128));
  EXPECT_EQ(std::string(40, 'y') + blanks(88), bytes.substr(384, 128));
  EXPECT_EQ(blanks(128), bytes.substr(512, 128));
}

TEST(AppendToPacket, CutOffLastMessageIsCompletedWithBlankRecords) {
  // Four messages' worth of packet: the ID record, then messages of 2, 3 and 4 records.
  const std::string whole =
      idRecord() + messageOf({"one\xE3"}).records + messageOf({"a\xE3", "b\xE3"}).records +
      messageOf({std::string(128, 'c'), std::string(128, 'd'), "e\xE3"}).records;
  // The whole packet is 1 + 2 + 3 + 4 = 10 records, 1,280 bytes, and message 3 starts at 6 * 128 =
  // 768. The cases lack 100, 256, 384 and 388 bytes of it. The last one even lacks the end of the
  // header, yet the block count is there, so the message's length is known and blanks can complete
  // it.
  const struct {
    const char* what;
    std::string before;
    int completedMessage;
  } cases[] = {
      {"torn inside a text record", whole.substr(0, whole.size() - 100), 3},
      {"whole text records missing", whole.substr(0, whole.size() - 256), 3},
      {"only its header is left", whole.substr(0, 6 * 128 + 128), 3},
      {"its header torn after the flag", whole.substr(0, 6 * 128 + 124), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem disk;
    disk.addFile(kName, c.before);
    const Message m = threeBlocks();
    const AppendOutcome outcome = append(disk, m);
    EXPECT_EQ(AppendOutcome::Kind::appended, outcome.kind);
    EXPECT_EQ(c.completedMessage, outcome.completedMessage);
    // The count from the header of the cut message: itself and three text records.
    EXPECT_EQ(4, outcome.completedBlockCount);
    EXPECT_EQ(whole.size(), outcome.headerOffset);  // after the completed message
    const std::string after = disk.bytesOf(kName).value_or("");
    // Blanks fill exactly what the count still claims, which puts the new header back on a record
    // boundary. One blank too few or too many would make a reader take the wrong bytes for it.
    EXPECT_EQ(c.before + std::string(whole.size() - c.before.size(), ' ') + m.records, after);
    // Reading the packet back shows that the completed message and the new one are found as
    // separate messages.
    const Result<ReplyPacketContents> read = readReplyPacket(after);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(4u, read.value().messages.size());
    EXPECT_EQ(m.header.bytes, read.value().messages[3].header);
    EXPECT_EQ(1, disk.callCount(FakeCall::write));
  }
}

// Record 1 must be the ID in either case followed by nothing but blanks. NORVABBS2 fails at its
// ninth byte and "NORVABBS X" at its tenth, although both begin with the ID. An accepted record
// keeps its own case: the append leaves it as it is.
TEST(AppendToPacket, AFileWhoseFirstRecordIsNotThePacketsIdIsNoPacket) {
  const std::string message = messageOf({"one\xE3"}).records;
  const struct {
    const char* what;
    std::string before;
    bool packet;
  } cases[] = {
      {"its ID in another case", leftField("norvabbs", 128) + message, true},
      {"a text under the packet's name", leftField("Hello all, the board is back up.", 200), false},
      {"another board's packet", leftField("KILNBBS", 128) + message, false},
      {"its ID, then more than blanks", leftField("NORVABBS2", 128) + message, false},
      {"its ID as the start of a longer one", leftField("NORVABBS X", 128) + message, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem disk;
    disk.addFile(kName, c.before);
    const Message m = threeBlocks();
    const AppendOutcome outcome = append(disk, m);
    EXPECT_EQ(c.packet ? AppendOutcome::Kind::appended : AppendOutcome::Kind::notAPacket,
              outcome.kind);
    EXPECT_EQ(c.packet ? c.before + m.records : c.before, disk.bytesOf(kName));
  }
}

TEST(AppendToPacket, ACountThatClaimsOverAMegabyteMoreThanIsThereIsDamage) {
  const std::string id = idRecord();
  // A header counting `records` with one text record present.
  const auto cutShort = [&](int records) {
    std::string header = messageOf({"one\xE3"}).header.bytes;
    // Replaces the count alone with six characters, so the header stays 128 bytes and only its
    // claim is wrong.
    header.replace(kBlockCountField.offset, kBlockCountField.width,
                   leftField(std::to_string(records), 6));
    return id + header + leftField("one\xE3", 128);
  };
  const Message m = threeBlocks();
  {
    // 8,196 records claim 1 MiB more than the 256 bytes present: the most that is completed.
    FakeFileSystem disk;
    // The count claims 8,196 * 128 = 1,049,088 bytes and 256 are there, so 1,048,832 are missing.
    // The limit is 256 + 1,048,576, the same number, and only more than that is damage. This is
    // beyond the 64 KiB that go out with the message: 16 portions of blanks are written first, and
    // the last 256 blanks go with the message.
    disk.addFile(kName, cutShort(8196));
    const AppendOutcome outcome = append(disk, m);
    EXPECT_EQ(AppendOutcome::Kind::appended, outcome.kind);
    EXPECT_EQ(8194u * 128, outcome.completedBytes);
  }
  // One record more is over the limit: 8,195 * 128 = 1,048,960 missing against 1,048,832 allowed.
  // The second count is the largest six digits can hold.
  for (const int records : {8197, 999999}) {
    SCOPED_TRACE(records);
    FakeFileSystem disk;
    disk.addFile(kName, cutShort(records));
    const AppendOutcome outcome = append(disk, m);
    EXPECT_EQ(AppendOutcome::Kind::damaged, outcome.kind);
    EXPECT_EQ(2u, outcome.damagedRecord);
    // Two of the claimed records, the header and one text record, are present.
    EXPECT_EQ(static_cast<std::uint64_t>(records - 2) * 128, outcome.overclaimedBytes);
    EXPECT_TRUE(cutShort(records) == disk.bytesOf(kName));  // left as it was
  }
}

// A file shorter than one record is not walked; its bytes are kept and filled up to 128. "NORV"
// begins the wanted record and gains "ABBS" and 120 blanks. "OTHER" does not, so it gains 123
// blanks and keeps its text.
TEST(AppendToPacket, TornIdRecordIsCompleted) {
  // Completed, it is record 1: the packet then has an ID record, so none is added.
  const struct {
    std::string before;
    std::string idRecord;
  } cases[] = {
      {"NORV", idRecord()},  // the start of this packet's ID: completed as it was meant
      {"OTHER", "OTHER" + blanks(123)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    FakeFileSystem disk;
    disk.addFile(kName, c.before);
    const Message m = threeBlocks();
    const AppendOutcome outcome = append(disk, m);
    EXPECT_EQ(AppendOutcome::Kind::appended, outcome.kind);
    EXPECT_TRUE(outcome.completedPartialRecord);
    EXPECT_EQ(0, outcome.completedMessage);
    EXPECT_EQ(128u, outcome.headerOffset);
    EXPECT_EQ(c.idRecord + m.records, disk.bytesOf(kName));
  }
}

TEST(AppendToPacket, HeaderCutBeforeItsBlockCountIsWrittenOver) {
  const std::string whole = idRecord() + messageOf({"one\xE3"}).records;
  // 100 bytes of a header end before the block count, so nothing tells how long that message was
  // meant to be. It cannot be completed with blanks, and the new header goes to offset 384, where
  // the fragment starts.
  const std::string before = whole + messageOf({"two\xE3"}).records.substr(0, 100);
  const Message m = threeBlocks();
  {
    FakeFileSystem disk;
    disk.addFile(kName, before);
    const AppendOutcome outcome = append(disk, m);
    EXPECT_EQ(AppendOutcome::Kind::appended, outcome.kind);
    EXPECT_EQ(100u, outcome.droppedHeaderBytes);
    EXPECT_EQ(whole.size(), outcome.headerOffset);  // where the fragment was
    EXPECT_EQ(whole + m.records, disk.bytesOf(kName));
  }
  // A failed write puts the fragment back: the packet is as it was.
  for (const std::size_t stored : {0u, 50u, 200u}) {
    SCOPED_TRACE(stored);
    FakeFileSystem disk;
    disk.addFile(kName, before);
    // Only one call may fail, because putting the fragment back is itself a write. With 50 bytes
    // stored the length is still 484 and only the start of the fragment is overwritten, so cutting
    // to length would not restore it; with 200 stored the file has grown to 584 and needs both
    // steps.
    disk.fail({.name = kName,
               .call = FakeCall::shortWrite,
               .errorNumber = 72,
               .times = 1,
               .bytesStored = stored});
    const AppendOutcome outcome = append(disk, m);
    EXPECT_EQ(AppendOutcome::Kind::notWritten, outcome.kind);
    // The fragment is back in the packet, so the outcome must not say that it was dropped.
    EXPECT_EQ(0u, outcome.droppedHeaderBytes);
    EXPECT_EQ(before, disk.bytesOf(kName));
  }
}

TEST(AppendToPacket, PacketThatCannotBeWalkedIsNotWrittenTo) {
  const std::string first = messageOf({"one\xE3"}).records;
  // Puts a bad field into the header of a second message. The ID is record 1 and the first message
  // records 2 and 3, so the damage is reported at record 4. Values have the width of their field,
  // otherwise the bytes behind it would shift and another field would be bad too.
  const auto withField = [&](Field field, std::string_view value) {
    std::string header = messageOf({"two\xE3"}).records;
    header.replace(field.offset, field.width, value);
    return idRecord() + first + header;
  };
  const struct {
    const char* what;
    std::string before;
    std::uint64_t record;
  } cases[] = {
      {"block count not a number", withField(kBlockCountField, "  2x  "), 4},
      {"block count blank", withField(kBlockCountField, "      "), 4},
      {"block count 0", withField(kBlockCountField, "0     "), 4},
      {"active flag not 225", withField(kActiveFlagField, "\xE2"), 4},
      {"text where a header belongs", idRecord() + std::string(256, 'x'), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem disk;
    disk.addFile(kName, c.before);
    const AppendOutcome outcome = append(disk, threeBlocks());
    EXPECT_EQ(AppendOutcome::Kind::damaged, outcome.kind);
    EXPECT_EQ(c.record, outcome.damagedRecord);
    EXPECT_EQ(c.before, disk.bytesOf(kName));
    // The refusal comes from the plan, before a write is tried, so even a cut message's blanks are
    // not added.
    EXPECT_EQ(0, disk.callCount(FakeCall::write));
  }
}

TEST(AppendToPacket, APacketWrittenAnewBetweenTwoAppendsIsWalkedFromItsStart) {
  FakeFileSystem disk;
  disk.addFile(kName, idRecord() + messageOf({"one\xE3"}).records);
  VerifiedPackets verified;
  BarePacketStore store(disk);
  const Message m = threeBlocks();
  ASSERT_EQ(AppendOutcome::Kind::appended,
            appendToPacket(store, verified, "NORVABBS", m.header, m.blocks).kind);
  // Another program writes the packet anew, longer: where this run's walk would resume is
  // inside a text record of a long first message.
  const std::string other =
      idRecord() + messageOf({std::string(128, 'x'), std::string(128, 'y'), std::string(128, 'z'),
                              std::string(128, 'w'), "end\xE3"})
                       .records;
  // The first append left 128 + 256 + 384 = 768 bytes verified. The new file has 896, so its
  // length alone gives no hint that it is another one. Offset 768 is its record 7, the text "end",
  // which is no header. Because that walk was a resumed one, the result is not believed: record 1
  // is checked and the walk repeated from the start, which finds one whole message.
  disk.addFile(kName, other);
  const AppendOutcome outcome = appendToPacket(store, verified, "NORVABBS", m.header, m.blocks);
  EXPECT_EQ(AppendOutcome::Kind::appended, outcome.kind);
  EXPECT_EQ(other + m.records, disk.bytesOf(kName));
}

// Counts the reads to prove where each walk began. The cost of an append must follow what is new
// in the packet, not its size, and the bytes alone would not show a needless walk.
TEST(AppendToPacket, WalkResumesWhereTheLastVerifiedMessageEnded) {
  FakeFileSystem disk;
  std::string packet = idRecord();
  for (int i = 0; i < 10; ++i) packet += messageOf({"text\xE3"}).records;
  disk.addFile(kName, packet);
  VerifiedPackets verified;
  BarePacketStore store(disk);
  const Message m = threeBlocks();
  ASSERT_EQ(AppendOutcome::Kind::appended,
            appendToPacket(store, verified, "NORVABBS", m.header, m.blocks).kind);
  // The ID record, then one header read per message.
  EXPECT_EQ(11, disk.callCount(FakeCall::read));
  ASSERT_EQ(AppendOutcome::Kind::appended,
            appendToPacket(store, verified, "NORVABBS", m.header, m.blocks).kind);
  // The append itself moved the verified point to the end of its message, so neither record 1 nor
  // a header is read again.
  EXPECT_EQ(11, disk.callCount(FakeCall::read));  // nothing new to walk
  // Another run appends a message: only that one is walked.
  disk.addFile(kName, disk.bytesOf(kName).value_or("") + messageOf({"other\xE3"}).records);
  ASSERT_EQ(AppendOutcome::Kind::appended,
            appendToPacket(store, verified, "NORVABBS", m.header, m.blocks).kind);
  // The resumed walk ends whole, so the ID record is not checked again and the one new header is
  // the only read.
  EXPECT_EQ(12, disk.callCount(FakeCall::read));
  // Shorter than what was verified: another file, walked from its start.
  disk.addFile(kName, idRecord() + messageOf({"new\xE3"}).records);
  ASSERT_EQ(AppendOutcome::Kind::appended,
            appendToPacket(store, verified, "NORVABBS", m.header, m.blocks).kind);
  // Two more reads: the ID record, since the walk does not resume, and the header of the only
  // message there.
  EXPECT_EQ(14, disk.callCount(FakeCall::read));
  const Result<ReplyPacketContents> read = readReplyPacket(disk.bytesOf(kName).value_or(""));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(2u, read.value().messages.size());
}

TEST(AppendToPacket, FailedWriteLeavesThePacketAsItWas) {
  // The four packets take different ways back. The first is cut to its length; the second ends
  // inside a message of 3 records, so its 212 completing blanks must vanish too; the empty file is
  // cut to 0; the missing one is removed.
  const struct {
    const char* what;
    std::optional<std::string> before;  // unset: no packet yet
  } packets[] = {
      {"packet of 2 records", packetOfRecords(2)},
      {"torn packet", packetOfRecords(4).substr(0, 300)},
      {"empty file", ""},
      {"no packet", std::nullopt},
  };
  for (const auto& p : packets) {
    // Stops the write before the first byte, inside a record, on a record boundary and in a later
    // record. For a new packet, 128 bytes are exactly its ID record, which must not stay behind
    // either.
    for (const std::size_t writtenFirst : {0u, 100u, 128u, 300u}) {
      SCOPED_TRACE(testing::Message() << p.what << ", " << writtenFirst << " bytes written first");
      FakeFileSystem disk;
      if (p.before) disk.addFile(kName, *p.before);
      disk.fail({.name = kName,
                 .call = FakeCall::shortWrite,
                 .errorNumber = 61,
                 .times = 1,
                 .bytesStored = writtenFirst});
      const AppendOutcome outcome = append(disk, threeBlocks());
      EXPECT_EQ(AppendOutcome::Kind::notWritten, outcome.kind);
      EXPECT_EQ(61, outcome.status.errorNumber);
      EXPECT_EQ(kName, outcome.fileName);
      EXPECT_FALSE(outcome.completedPartialRecord);
      // The blanks that completed the torn packet were cut off again, so no completion may be
      // reported.
      EXPECT_EQ(0, outcome.completedMessage);
      // A packet this append created is gone again; an existing empty one stays.
      EXPECT_EQ(p.before, disk.bytesOf(kName));
    }
  }
}

TEST(AppendToPacket, TheLockCoversReadingTheLengthAndTheWrite) {
  // Taken after the length, the lock would let two runs append at the same offset.
  FakeFileSystem disk;
  disk.addFile(kName, packetOfRecords(2));
  EXPECT_EQ(AppendOutcome::Kind::appended, append(disk, threeBlocks()).kind);
  disk.fail({.name = kName,
             .call = FakeCall::shortWrite,
             .errorNumber = 61,
             .times = 1,
             .bytesStored = 10});
  EXPECT_EQ(AppendOutcome::Kind::notWritten, append(disk, threeBlocks()).kind);
  // The truncate stands before the second close because closing releases the lock: cutting back
  // after it could remove a message that another run had appended in the meantime.
  const std::vector<std::string> calls = {"lock",   "length", "write",    "close", "lock",
                                          "length", "write",  "truncate", "close"};
  EXPECT_EQ(calls, disk.packetCalls());
}

TEST(AppendToPacket, ReportsTheFailureThatKeptTheMessageOut) {
  // The packet exists already, so none of these failures removes it. Each case ties the step that
  // fails to the kind and error number a caller sees.
  const struct {
    const char* what;
    std::vector<FakeFailure> failures;
    AppendOutcome::Kind kind;
    int error;
  } cases[] = {
      {"lock refused",
       {{.name = kName, .call = FakeCall::lock, .errorNumber = 70}},
       AppendOutcome::Kind::notWritten,
       70},
      {"length fails",
       {{.name = kName, .call = FakeCall::length, .errorNumber = 72}},
       AppendOutcome::Kind::notWritten,
       72},
      {"walk cannot read",
       {{.name = kName, .call = FakeCall::read, .errorNumber = 57}},
       AppendOutcome::Kind::notRead,
       57},
      {"write fails",
       {{.name = kName, .call = FakeCall::write, .errorNumber = 72}},
       AppendOutcome::Kind::notWritten,
       72},
      {"write and cut-back fail",
       {{.name = kName, .call = FakeCall::shortWrite, .errorNumber = 61, .bytesStored = 200},
        {.name = kName, .call = FakeCall::truncate, .errorNumber = 57}},
       AppendOutcome::Kind::partialLeft,
       61},
      {"close fails",
       {{.name = kName, .call = FakeCall::close, .errorNumber = 72}},
       AppendOutcome::Kind::notClosed,
       72},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem disk;
    disk.addFile(kName, packetOfRecords(3));
    // Arms every failure of the case together; the cut-back case needs two. There the outcome
    // carries 61 from the write and not 57 from the truncate, since the write is what kept the
    // message out.
    for (const FakeFailure& failure : c.failures) disk.fail(failure);
    const AppendOutcome outcome = append(disk, threeBlocks());
    EXPECT_EQ(c.kind, outcome.kind);
    EXPECT_EQ(c.error, outcome.status.errorNumber);
    EXPECT_EQ(kName, outcome.fileName);
  }
}

// Removing comes first for a packet the append created; if that fails, it is cut to length 0. An
// empty file is left, which counts as a clean way back because the next append treats it as a new
// packet.
TEST(AppendToPacket, NewPacketWhoseRemovalFailsIsEmptiedInstead) {
  FakeFileSystem disk;
  disk.fail({.name = kName, .call = FakeCall::shortWrite, .errorNumber = 61, .bytesStored = 200});
  disk.fail({.name = kName, .call = FakeCall::remove, .errorNumber = 70});
  EXPECT_EQ(AppendOutcome::Kind::notWritten, append(disk, threeBlocks()).kind);
  EXPECT_EQ("", disk.bytesOf(kName));
}

// Hands out, the first time, a packet that another opening removed while this one waited for
// the lock: the way a run meets a packet whose creator could not write it.
class RemovedOnceFileSystem final : public FileSystem {
 public:
  Result<std::unique_ptr<ByteSource>> openForReading(std::string_view name) override {
    return disk.openForReading(name);
  }
  Result<std::unique_ptr<ByteSource>> openRegularFile(std::string_view name) override {
    return disk.openRegularFile(name);
  }
  using FileSystem::openPacket;
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view name, PacketOpening) override {
    // The counter goes up with each opening, so only the first one gets the removed packet and a
    // second attempt reaches the disk normally.
    if (openings_++ != 0) return disk.openPacket(name);
    Result<std::unique_ptr<PacketFile>> creator = disk.openPacket(name);
    Result<std::unique_ptr<PacketFile>> waiter = disk.openPacket(name);
    EXPECT_TRUE(creator.ok() && waiter.ok());
    // Both handles must be open before the removal. A waiter opened afterwards would simply create
    // the packet anew and never hold a removed one.
    EXPECT_TRUE(creator.value()->remove().ok());
    return waiter;
  }
  EntryKind entryKind(std::string_view name) override { return disk.entryKind(name); }
  Result<std::unique_ptr<ByteSource>> openStandardInput() override {
    return disk.openStandardInput();
  }
  bool standardInputIsTerminal() override { return disk.standardInputIsTerminal(); }

  FakeFileSystem disk;

 private:
  int openings_ = 0;
};

// After taking the lock the append asks whether its packet was removed, closes it if so and opens
// again. Without that the message would go into a file that no name leads to, and the append would
// still report success.
TEST(AppendToPacket, PacketRemovedByItsCreatorIsOpenedAgain) {
  RemovedOnceFileSystem disk;
  const Message m = threeBlocks();
  EXPECT_EQ(AppendOutcome::Kind::appended, append(disk, m).kind);
  EXPECT_EQ(idRecord() + m.records, disk.disk.bytesOf(kName));
}

// When opening fails with 75, the store is asked what the name is, so the caller can tell a device
// from a dangling link. For other errors entryKind keeps its default, regularFile.
TEST(AppendToPacket, OnlyARegularFileIsAPacket) {
  for (const EntryKind kind : {EntryKind::device, EntryKind::fifo, EntryKind::danglingLink}) {
    SCOPED_TRACE(static_cast<int>(kind));
    FakeFileSystem disk;
    disk.addSpecial(kName, kind);
    const AppendOutcome outcome = append(disk, threeBlocks());
    EXPECT_EQ(AppendOutcome::Kind::notOpened, outcome.kind);
    EXPECT_EQ(75, outcome.status.errorNumber);
    EXPECT_EQ(kind, outcome.entryKind);
    EXPECT_EQ(0, disk.callCount(FakeCall::write));
  }
}

// The refusal is asked for right after opening, before the lock and the walk, which is why the
// kind is refused and not notWritten.
TEST(AppendToPacket, ReadOnlyPacketIsNotWrittenAt) {
  FakeFileSystem disk;
  disk.addFile(kName, packetOfRecords(4));
  disk.makeReadOnly(kName);
  const AppendOutcome outcome = append(disk, threeBlocks());
  EXPECT_EQ(AppendOutcome::Kind::refused, outcome.kind);
  EXPECT_EQ(75, outcome.status.errorNumber);
  EXPECT_EQ(kName, outcome.fileName);
  EXPECT_EQ(packetOfRecords(4), disk.bytesOf(kName));
  EXPECT_EQ(0, disk.callCount(FakeCall::write));
}

TEST(AppendToPacket, PacketThatCannotBeOpenedGetsNothing) {
  FakeFileSystem disk;
  disk.fail({.name = kName, .call = FakeCall::open, .errorNumber = 76});
  const AppendOutcome outcome = append(disk, threeBlocks());
  EXPECT_EQ(AppendOutcome::Kind::notOpened, outcome.kind);
  EXPECT_EQ(76, outcome.status.errorNumber);
  // The name is set before the packet is opened, so a caller can name the file even when nothing
  // was opened.
  EXPECT_EQ(kName, outcome.fileName);
  EXPECT_EQ(0, disk.callCount(FakeCall::write));
}

// Counts the openings it is asked for, and refuses them all.
class CountingFileSystem final : public FileSystem {
 public:
  Result<std::unique_ptr<ByteSource>> openForReading(std::string_view) override {
    ++openings;
    return Status::failure(53);
  }
  Result<std::unique_ptr<ByteSource>> openRegularFile(std::string_view) override {
    ++openings;
    return Status::failure(53);
  }
  using FileSystem::openPacket;
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view, PacketOpening) override {
    ++openings;
    return Status::failure(53);
  }
  EntryKind entryKind(std::string_view) override { return EntryKind::missing; }
  Result<std::unique_ptr<ByteSource>> openStandardInput() override {
    ++openings;
    return Status::failure(53);
  }
  bool standardInputIsTerminal() override { return false; }
  // Shared by the four methods that open something; entryKind and standardInputIsTerminal do not
  // count.
  int openings = 0;
};

// The ID is trimmed and checked before the store is asked to open. An ID such as "../NORVABBS"
// would otherwise become part of a path and could lead out of the packet folder.
TEST(AppendToPacket, BadPacketIdIsRefusedBeforeTheDiskIsAsked) {
  for (const char* packetId : {"", "  ", "..", "../NORVABBS", "NOR*"}) {
    SCOPED_TRACE(testing::Message() << "packet ID \"" << packetId << "\"");
    CountingFileSystem disk;
    const AppendOutcome outcome = append(disk, threeBlocks(), packetId);
    EXPECT_EQ(AppendOutcome::Kind::notOpened, outcome.kind);
    EXPECT_EQ(64, outcome.status.errorNumber);
    EXPECT_EQ(0, disk.openings);
  }
}

TEST(AppendToPacket, ExistingPacketNamedInLowerCaseIsAppendedTo) {
  FakeFileSystem disk;
  disk.addFile("norvabbs.msg", packetOfRecords(3));
  const Message m = threeBlocks();
  const AppendOutcome outcome = append(disk, m);
  EXPECT_EQ(AppendOutcome::Kind::appended, outcome.kind);
  // Looks under the lower-case name, since an append that created NORVABBS.MSG beside it would
  // also report success.
  EXPECT_EQ(packetOfRecords(3) + m.records, disk.bytesOf("norvabbs.msg"));
}

TEST(PacketStoreRules, AnArchiveNamingItsPacketTwiceOrAFolderSoIsAmbiguous) {
  const struct {
    std::vector<std::string> names;
    bool ambiguous;
  } cases[] = {
      {{"NORVABBS.MSG", "TODOOR.EXT"}, false},
      {{"norvabbs.msg", "HEADERS.DAT"}, false},
      {{"NORVABBS.MSG", "norvabbs.msg"}, true},
      {{"NORVABBS.MSG", "NORVABBS.MSG"}, true},
      {{"NORVABBS.MSG/"}, true},
      {{"norvabbs.msg/x", "NORVABBS.MSG"}, true},
      {{"NORVABBS.MSGX", "KILNBBS.MSG", "KILNBBS.msg"}, false},  // another board's twins
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.ambiguous, namesPacketAmbiguously("NORVABBS.MSG", c.names))
        << testing::PrintToString(c.names);
  }
}

TEST(PacketFileName, TrimsTheIdAndTakesOnlyIdsThatBoardsAccept) {
  const struct {
    // A std::string and not a C string because of the ID with a zero byte: its length of 3 is
    // given, where a C string would end after "A" and hide the byte under test.
    std::string packetId;
    int error;
    std::string name;
  } cases[] = {
      {"NORVABBS", 0, "NORVABBS.MSG"},
      {" NORVABBS ", 0, "NORVABBS.MSG"},
      {"KILN-2_B", 0, "KILN-2_B.MSG"},
      {"7", 0, "7.MSG"},
      {"TOOLONGBBSID", 64, ""},
      {"NORVABBS1", 64, ""},
      {"A B", 64, ""},
      {"BBS.1", 64, ""},
      {"@BBS", 64, ""},
      {"-", 64, ""},
      {"_BBS", 64, ""},
      {"J\x84GER", 64, ""},
      {"", 64, ""},
      {"   ", 64, ""},
      {".", 64, ""},
      {"..", 64, ""},
      {" .. ", 64, ""},
      {"A/B", 64, ""},
      {"/", 64, ""},
      {"A\\B", 64, ""},
      {"A*", 64, ""},
      {"A?", 64, ""},
      {std::string("A\0B", 3), 64, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("packet ID \"" + c.packetId + "\"");
    const Result<std::string> name = packetFileName(c.packetId);
    EXPECT_EQ(c.error, name.errorNumber());
    // A refused ID has no name to compare, so value() is read only after success.
    if (name.ok()) {
      EXPECT_EQ(c.name, name.value());
    }
  }
}

}  // namespace
}  // namespace quorvel
