#include "packet/packet_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/fake_file_system.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

const std::string kName = "NORVABBS.MSG";

struct Message {
  MessageHeader header;
  BlockList blocks;
  std::string records;  // what the packet must gain: header and text records, 128 bytes each
};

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
  EXPECT_TRUE(header.ok());
  if (header.ok()) m.header = header.value();
  m.records = m.header.bytes;
  for (const std::string& block : m.blocks.textBlocks()) m.records += leftField(block, 128);
  return m;
}

// blockCount 3: a full first text block and a last one that ends early.
Message threeBlocks() {
  return messageOf(
      {std::string(60, 'a') + "\xE3" + std::string(66, 'b') + "\xE3", "---\xE3QUORVEL 1.2b\xE3"});
}

std::string idRecord() { return leftField("NORVABBS", 128); }

// An existing packet of count records, each with its own bytes, so a change anywhere shows.
std::string packetOfRecords(int count) {
  std::string bytes = idRecord();
  for (int k = 2; k <= count; ++k) bytes += std::string(128, static_cast<char>('A' + k));
  return bytes;
}

AppendOutcome append(FileSystem& disk, const Message& m, std::string_view packetId = "NORVABBS") {
  return appendToPacket(disk, packetId, m.header, m.blocks);
}

TEST(AppendToPacket, NewPacketGetsItsIdRecordThenTheMessage) {
  FakeFileSystem disk;
  const Message m = threeBlocks();
  const AppendOutcome outcome = append(disk, m);
  EXPECT_EQ(AppendOutcome::Kind::appended, outcome.kind);
  EXPECT_EQ(0, outcome.errorNumber);
  EXPECT_EQ(kName, outcome.fileName);
  EXPECT_FALSE(outcome.completedPartialRecord);
  const std::string bytes = disk.bytesOf(kName).value_or("");
  ASSERT_EQ(512u, bytes.size());
  EXPECT_EQ(idRecord(), bytes.substr(0, 128));
  EXPECT_EQ(m.header.bytes, bytes.substr(128, 128));
  EXPECT_EQ(m.blocks.textBlocks()[0], bytes.substr(256, 128));
  const std::string last = "---\xE3QUORVEL 1.2b\xE3";  // blank-filled after its final 0xE3
  EXPECT_EQ(last + blanks(128 - static_cast<int>(last.size())), bytes.substr(384));
  EXPECT_EQ(1, disk.callCount(FakeCall::write));
}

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

  const Message next = threeBlocks();
  EXPECT_EQ(AppendOutcome::Kind::appended, append(disk, next).kind);
  EXPECT_EQ(packetOfRecords(10) + m.records + next.records, disk.bytesOf(kName));
  EXPECT_EQ(2, disk.callCount(FakeCall::write));
}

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

TEST(AppendToPacket, TornLastRecordIsFilledWithBlanksAndKeptWhole) {
  const struct {
    const char* what;
    std::string before;
  } cases[] = {
      {"after whole records", packetOfRecords(3) + "partial record"},
      // Completed, it is record 1: the packet then has an ID record, so none is added.
      {"shorter than one record", "NORV"},
      {"one byte short", packetOfRecords(2) + std::string(127, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem disk;
    disk.addFile(kName, c.before);
    const Message m = threeBlocks();
    const AppendOutcome outcome = append(disk, m);
    EXPECT_EQ(AppendOutcome::Kind::appended, outcome.kind);
    EXPECT_TRUE(outcome.completedPartialRecord);
    EXPECT_EQ(c.before + blanks(128 - static_cast<int>(c.before.size() % 128)) + m.records,
              disk.bytesOf(kName));
    EXPECT_EQ(1, disk.callCount(FakeCall::write));
  }
}

TEST(AppendToPacket, FailedWriteLeavesThePacketAsItWas) {
  const struct {
    const char* what;
    std::string before;
  } packets[] = {
      {"packet of 2 records", packetOfRecords(2)},
      {"torn packet", packetOfRecords(2) + "torn"},
      {"empty file", ""},
  };
  for (const auto& p : packets) {
    for (const std::size_t writtenFirst : {0u, 100u, 128u, 300u}) {
      SCOPED_TRACE(testing::Message() << p.what << ", " << writtenFirst << " bytes written first");
      FakeFileSystem disk;
      disk.addFile(kName, p.before);
      disk.fail({.name = kName,
                 .call = FakeCall::shortWrite,
                 .errorNumber = 61,
                 .times = 1,
                 .bytesStored = writtenFirst});
      const AppendOutcome outcome = append(disk, threeBlocks());
      EXPECT_EQ(AppendOutcome::Kind::notWritten, outcome.kind);
      EXPECT_EQ(61, outcome.errorNumber);
      EXPECT_EQ(kName, outcome.fileName);
      EXPECT_FALSE(outcome.completedPartialRecord);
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
  const std::vector<std::string> calls = {"lock",   "length", "write",   "lock",
                                          "length", "write",  "truncate"};
  EXPECT_EQ(calls, disk.packetCalls());
}

TEST(AppendToPacket, ReadOnlyPacketIsNotWrittenAt) {
  FakeFileSystem disk;
  disk.addFile(kName, packetOfRecords(4));
  disk.makeReadOnly(kName);
  const AppendOutcome outcome = append(disk, threeBlocks());
  EXPECT_EQ(AppendOutcome::Kind::notWritten, outcome.kind);
  EXPECT_EQ(75, outcome.errorNumber);
  EXPECT_EQ(kName, outcome.fileName);
  EXPECT_EQ(packetOfRecords(4), disk.bytesOf(kName));
  EXPECT_EQ(0, disk.callCount(FakeCall::write));
}

TEST(AppendToPacket, PacketThatCannotBeOpenedGetsNothing) {
  FakeFileSystem disk;
  disk.fail({.name = kName, .call = FakeCall::open, .errorNumber = 76});
  const AppendOutcome outcome = append(disk, threeBlocks());
  EXPECT_EQ(AppendOutcome::Kind::notOpened, outcome.kind);
  EXPECT_EQ(76, outcome.errorNumber);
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
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view) override {
    ++openings;
    return Status::failure(53);
  }
  int openings = 0;
};

// A packet whose lock, write and cut-back fail as the test chooses; it keeps no bytes.
class FailingPacket final : public PacketFile {
 public:
  struct Failures {
    int lock = 0;
    int write = 0;
    int truncate = 0;
  };
  explicit FailingPacket(Failures f) : failures_(f) {}
  PacketAccess access() const override { return PacketAccess::readWrite; }
  Result<std::uint64_t> length() override { return std::uint64_t{256}; }
  Status writeAt(std::uint64_t, std::string_view) override { return fail(failures_.write); }
  Status truncate(std::uint64_t) override { return fail(failures_.truncate); }
  Status lockExclusive() override { return fail(failures_.lock); }
  Status close() override { return Status::success(); }

 private:
  static Status fail(int n) { return n == 0 ? Status::success() : Status::failure(n); }
  Failures failures_;
};

class FailingFileSystem final : public FileSystem {
 public:
  explicit FailingFileSystem(FailingPacket::Failures f) : failures_(f) {}
  Result<std::unique_ptr<ByteSource>> openForReading(std::string_view) override {
    return Status::failure(53);
  }
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view) override {
    return std::unique_ptr<PacketFile>(std::make_unique<FailingPacket>(failures_));
  }

 private:
  FailingPacket::Failures failures_;
};

TEST(AppendToPacket, ReportsTheFailureThatKeptTheMessageOut) {
  const struct {
    const char* what;
    FailingPacket::Failures failures;
    int error;
  } cases[] = {
      {"lock refused", {.lock = 70}, 70},
      {"write fails", {.write = 72}, 72},
      {"write and cut-back fail", {.write = 61, .truncate = 57}, 61},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FailingFileSystem disk(c.failures);
    const AppendOutcome outcome = append(disk, threeBlocks());
    EXPECT_EQ(AppendOutcome::Kind::notWritten, outcome.kind);
    EXPECT_EQ(c.error, outcome.errorNumber);
    EXPECT_EQ(kName, outcome.fileName);
  }
}

TEST(AppendToPacket, BadPacketIdIsRefusedBeforeTheDiskIsAsked) {
  for (const char* packetId : {"", "  ", "..", "../NORVABBS", "NOR*"}) {
    SCOPED_TRACE(testing::Message() << "packet ID \"" << packetId << "\"");
    CountingFileSystem disk;
    const AppendOutcome outcome = append(disk, threeBlocks(), packetId);
    EXPECT_EQ(AppendOutcome::Kind::notOpened, outcome.kind);
    EXPECT_EQ(64, outcome.errorNumber);
    EXPECT_EQ(0, disk.openings);
  }
}

TEST(AppendToPacket, ExistingPacketNamedInLowerCaseIsAppendedTo) {
  FakeFileSystem disk;
  disk.addFile("norvabbs.msg", packetOfRecords(3));
  const Message m = threeBlocks();
  const AppendOutcome outcome = append(disk, m);
  EXPECT_EQ(AppendOutcome::Kind::appended, outcome.kind);
  EXPECT_EQ(packetOfRecords(3) + m.records, disk.bytesOf("norvabbs.msg"));
}

TEST(PacketFileName, TrimsTheIdAndRefusesNamesOutsideTheCurrentDirectory) {
  const struct {
    std::string packetId;
    int error;
    std::string name;
  } cases[] = {
      {"NORVABBS", 0, "NORVABBS.MSG"},
      {" NORVABBS ", 0, "NORVABBS.MSG"},
      {"BBS.1", 0, "BBS.1.MSG"},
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
    if (name.ok()) {
      EXPECT_EQ(c.name, name.value());
    }
  }
}

}  // namespace
}  // namespace quorvel
