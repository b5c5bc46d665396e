/*
 * Runs the removal functions against one packet of seven records, 0x380 bytes, kept in a fake file
 * system. The expected spans and packets are written out by hand or rebuilt from the same message
 * pieces, so the tests do not lean on the code's own arithmetic. The later cases take out the
 * middle message B, which has a neighbour to keep on one side and a neighbour to move on the
 * other. HEADERS.DAT is tested as plain text, without a disk.
 */
#include "packet/message_removal.h"

#include <gtest/gtest.h>

#include "fakes/fake_file_system.h"
#include "packet/test_records.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

using test_records::markedMessage;

// The count includes the header record, so message('B', 3) takes 3 * 128 = 0x180 bytes.
std::string message(char letter, int count) { return markedMessage(letter, count); }

// Must stay above kPacket, which is built from it: these strings are initialised in the order they
// are defined. Its 128 bytes put the first message at 0x80.
const std::string kId = leftField("NORVABBS", 128);
// Messages A (2 records, at 0x80), B (3, at 0x180) and C (1, at 0x300).
const std::string kPacket = kId + message('A', 2) + message('B', 3) + message('C', 1);

// The packet is closed on return, which is fine because the result owns its header text. A failed
// open is noted with EXPECT and returned as a status, since gtest's ASSERT macros cannot be used
// in a function that returns a value.
Result<FoundMessage> found(FakeFileSystem& disk, const std::string& bytes, std::uint64_t number) {
  disk.addFile("NORVABBS.MSG", bytes);
  auto packet = disk.openPacket("NORVABBS.MSG", PacketOpening::forInspection);
  EXPECT_TRUE(packet.ok());
  if (!packet.ok()) return packet.status();
  return findMessage(*packet.value(), bytes.size(), number);
}

TEST(MessageRemoval, TheWalkFindsTheMessageByItsNumber) {
  // The two damaged packets are cut at different places. Dropping 100 bytes leaves 28 of the 128
  // in C's header, so the walk stops on a header fragment at message 3. Keeping 256 bytes of B
  // leaves two of its three records, so the walk stops at message 2, whose count reaches past the
  // end.
  const struct {
    std::string packet;
    std::uint64_t number;
    WalkStop stop;
    int messages;  // those of a whole packet, else the message the walk stops at
    std::optional<MessageSpan> span;
  } cases[] = {
      {kPacket, 1, WalkStop::whole, 3, MessageSpan{0x80, 0x100}},
      {kPacket, 2, WalkStop::whole, 3, MessageSpan{0x180, 0x180}},
      {kPacket, 3, WalkStop::whole, 3, MessageSpan{0x300, 0x80}},
      {kPacket, 4, WalkStop::whole, 3, std::nullopt},
      {kPacket, 1ULL << 40, WalkStop::whole, 3, std::nullopt},
      {kId, 1, WalkStop::whole, 0, std::nullopt},
      {"", 1, WalkStop::empty, 0, std::nullopt},
      // Not whole: no message is found, even one before the damage.
      {kPacket.substr(0, kPacket.size() - 100), 1, WalkStop::headerFragment, 3, std::nullopt},
      {kId + message('A', 2) + message('B', 3).substr(0, 256), 1, WalkStop::pastEnd, 2,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.packet.size() << " bytes, message " << c.number);
    FakeFileSystem disk;
    const Result<FoundMessage> result = found(disk, c.packet, c.number);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(c.stop, result.value().walked.stop);
    // The message count is compared for a whole packet, the place of the stop otherwise, as the
    // two come from different parts of the walk's end.
    EXPECT_EQ(c.messages, c.stop == WalkStop::whole ? result.value().walked.whole.messages
                                                    : result.value().walked.message);
    EXPECT_EQ(c.span, result.value().span);
    // The header must be the 128 bytes at the span's offset, and empty when there is no span.
    EXPECT_EQ(c.span ? c.packet.substr(c.span->offset, kRecordSize) : "", result.value().header);
  }
}

TEST(MessageRemoval, ADamagedHeaderIsWhereTheWalkStops) {
  std::string damaged = kPacket;
  // Overwrites the active flag in B's header. Offset 0x180 is record 384 / 128 + 1 = 4, the record
  // expected below.
  damaged[0x180 + kActiveFlagField.offset] = ' ';
  FakeFileSystem disk;
  // Asks for message 1, which lies before the damage, and still must get no span.
  const Result<FoundMessage> result = found(disk, damaged, 1);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(WalkStop::notActive, result.value().walked.stop);
  EXPECT_EQ(2, result.value().walked.message);
  EXPECT_EQ(4u, result.value().walked.record);
  EXPECT_FALSE(result.value().span);
}

TEST(MessageRemoval, CopiedOrMovedInPlaceThePacketLosesOnlyTheMessage) {
  const struct {
    MessageSpan removed;
    std::string expected;
  } cases[] = {
      {{0x80, 0x100}, kId + message('B', 3) + message('C', 1)},
      {{0x180, 0x180}, kId + message('A', 2) + message('C', 1)},
      {{0x300, 0x80}, kId + message('A', 2) + message('B', 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removed.offset);
    // The result must be the same for all three read settings of the fake.
    for (const std::size_t portion : {std::size_t{0}, std::size_t{1}, std::size_t{100}}) {
      // A new disk for each setting, because removeInPlace changes the packet at the end of the
      // round.
      FakeFileSystem disk;
      disk.setReadPortion(portion);
      disk.addFile("NORVABBS.MSG", kPacket);
      auto packet = disk.openPacket("NORVABBS.MSG");
      ASSERT_TRUE(packet.ok());
      std::string copy;
      const std::optional<CopyFailure> copied =
          copyWithout(*packet.value(), kPacket.size(), c.removed,
                      [&copy](std::uint64_t offset, std::string_view bytes) {
                        EXPECT_EQ(copy.size(), offset);  // written in order, without gaps
                        copy.append(bytes);
                        return Status::success();
                      });
      EXPECT_FALSE(copied);
      EXPECT_EQ(c.expected, copy);
      // The copy must leave its source untouched. The in-place removal that follows also depends
      // on this, as it starts from the same packet.
      EXPECT_EQ(kPacket, disk.bytesOf("NORVABBS.MSG"));

      // Comes after the copy so that both are held against the same expected bytes; the second
      // check also covers the length after the cut.
      EXPECT_FALSE(removeInPlace(*packet.value(), kPacket.size(), c.removed));
      EXPECT_EQ(c.expected, disk.bytesOf("NORVABBS.MSG"));
    }
  }
}

TEST(MessageRemoval, AFailedCopySaysWhichSideFailed) {
  const MessageSpan middle{0x180, 0x180};
  FakeFileSystem disk;
  disk.addFile("NORVABBS.MSG", kPacket);
  // Set to fail once, so the next copy gets past its reads and reaches the failing writer.
  disk.fail({.name = "NORVABBS.MSG", .call = FakeCall::read, .errorNumber = 72, .times = 1});
  auto packet = disk.openPacket("NORVABBS.MSG");
  ASSERT_TRUE(packet.ok());
  // Takes everything and keeps nothing, so a failure in a copy that uses it has to come from the
  // reading side.
  const ByteWriter ignore = [](std::uint64_t, std::string_view) { return Status::success(); };
  std::optional<CopyFailure> failed = copyWithout(*packet.value(), kPacket.size(), middle, ignore);
  ASSERT_TRUE(failed);
  EXPECT_EQ(CopyStep::read, failed->step);
  EXPECT_EQ(72, failed->status.errorNumber);

  failed = copyWithout(*packet.value(), kPacket.size(), middle,
                       [](std::uint64_t, std::string_view) { return Status::failure(61); });
  ASSERT_TRUE(failed);
  EXPECT_EQ(CopyStep::write, failed->step);
  EXPECT_EQ(61, failed->status.errorNumber);

  // The move succeeds and the cut fails, which shows that a failed truncate is reported on the
  // write side with its own error number.
  disk.fail({.name = "NORVABBS.MSG", .call = FakeCall::truncate, .errorNumber = 70});
  failed = removeInPlace(*packet.value(), kPacket.size(), middle);
  ASSERT_TRUE(failed);
  EXPECT_EQ(CopyStep::write, failed->step);
  EXPECT_EQ(70, failed->status.errorNumber);
  // A packet shorter than its length: the copy cannot go on.
  failed = copyWithout(*packet.value(), kPacket.size() + 128, middle, ignore);
  // The range after B is given as 0x100 bytes, but the packet has 0x80 there. Only the side is
  // checked, not the error number.
  ASSERT_TRUE(failed);
  EXPECT_EQ(CopyStep::read, failed->step);
}

// The expected names follow from subtracting 0x180 from offsets at or above 0x300: 300 becomes
// 180, 400 becomes 280 and A80 becomes 900. 2FF is the last offset inside the message and goes,
// while 300 is the first one after it and stays under a new name.
TEST(MessageRemoval, HeadersDatLosesTheSectionAndRenamesTheLaterOnes) {
  // Message B at 0x180, 0x180 bytes, taken out: C moves from 0x300 to 0x180.
  const MessageSpan removed{0x180, 0x180};
  // Whole texts are compared, so a changed line ending, blank or comment fails a case as surely as
  // a wrong name does.
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"first, middle and last sections, CR LF",
       "[80]\r\nUtf8 = false\r\nConference: 801\r\n\r\n[180]\r\nUtf8 = true\r\n\r\n"
       "[300]\r\nUtf8 = false\r\nSubject:  Later\r\n\r\n",
       "[80]\r\nUtf8 = false\r\nConference: 801\r\n\r\n"
       "[180]\r\nUtf8 = false\r\nSubject:  Later\r\n\r\n"},
      {"what stands before the first section and around names stays, LF",
       "; made by a reader\n[80]\nutf8=false\n  [ 180 ]  \nX: 1\n [300] ; note\nX-Own: kept",
       "; made by a reader\n[80]\nutf8=false\n [180] ; note\nX-Own: kept"},
      {"another spelling of the message's offset goes too, later ones get lower-case hex",
       "[0180]\nUtf8 = false\n[180]\nUtf8 = false\n[A80]\nUtf8 = false\n[0300]\n",
       "[900]\nUtf8 = false\n[180]\n"},
      {"a section pointing into the message goes, names that are no offset stay",
       "[200]\nX: inside\n[Extra]\nX: kept\n[2FF]\n[300]\n[280]\n", "[Extra]\nX: kept\n[180]\n"},
      {"no section of the message: the later ones are renamed all the same",
       "[80]\nUtf8 = false\n[400]\nUtf8 = false\n", "[80]\nUtf8 = false\n[280]\nUtf8 = false\n"},
      {"earlier sections keep their spelling", "[0080]\n[300]\n", "[0080]\n[180]\n"},
      {"no section at all", "; nothing\n", "; nothing\n"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.after, headersDatWithout(c.before, removed));
  }
}

TEST(MessageRemoval, AFileWithoutSectionsDescribesNothing) {
  EXPECT_TRUE(holdsNoSection(""));
  EXPECT_TRUE(holdsNoSection("\r\n; only a comment\r\n\r\n"));
  // A section line with nothing under it is enough.
  EXPECT_FALSE(holdsNoSection("[80]\r\n"));
  // A name that is no offset still makes a section, so a file holding just that is not taken for
  // empty.
  EXPECT_FALSE(holdsNoSection("; a reader's\n[Extra]\n"));
  // A removal that takes the only section leaves nothing to describe.
  EXPECT_TRUE(holdsNoSection(headersDatWithout("[80]\r\nUtf8 = false\r\n\r\n", {0x80, 0x100})));
}

}  // namespace
}  // namespace quorvel
