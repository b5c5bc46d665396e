/*
 * Checks that a reply packet can be taken apart again into the messages it was made of. The first
 * test builds messages with the real header builder and appends them to a packet on a fake disk,
 * then compares what the reader returns with the very bytes that were appended. The other tests
 * put packets together by hand, record by record, because they need damaged counts, unended lines
 * and messages without text. The helpers for that fill in only the block count and the active
 * flag, the two fields the walk decides by.
 */
#include "packet/packet_reader.h"

#include <gtest/gtest.h>

#include "fakes/fake_file_system.h"
#include "packet/packet_writer.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

// s as a field of the header stores it: cut or blank-filled to the field's width.
std::string asStored(std::string_view s, Field field) {
  // Expected names go through the same cut or fill as the stored ones, so a test can compare a
  // whole field instead of trimming it first.
  return leftField(s, static_cast<int>(field.width));
}

struct Posted {
  MessageHeader header;
  BlockList blocks;
};

// Appends one message to the packet NORVABBS, whatever ID the request carried, so that two calls
// on the same disk build one packet of two messages. The header and blocks come back so that the
// test can hold the reader's bytes against them.
Posted post(FakeFileSystem& disk, SendRequest request, std::vector<std::string> textBlocks) {
  BarePacketStore store(disk);
  request.packetId = "NORVABBS";
  Posted p;
  p.blocks = BlockList::fromTextBlocks(textBlocks);
  // The time lies in the last second of the day. The test below expects it stored as 00:00 while
  // the date stays 12-22-26.
  Result<MessageHeader> header =
      buildHeader(request, p.blocks.blockCount(), LocalTime{2026, 12, 22, 23, 59, 59, 50});
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
  // Posted cannot do.
  EXPECT_TRUE(header.ok());
  if (header.ok()) p.header = header.value();
  EXPECT_EQ(AppendOutcome::Kind::appended,
            appendToPacket(store, request.packetId, p.header, p.blocks).kind);
  return p;
}

TEST(ReadReplyPacket, ReadsBackWhatTheWriterAppended) {
  FakeFileSystem disk;
  SendRequest first;
  first.conference = "801";
  first.toName = "REVA HOLTMANN";
  first.fromName = "TOMAS PELLIGREW";
  first.subject = "Sample Message";
  // The text is 17 bytes, so it fits one record, and the block count is 2 with the header. The two
  // 0xE3 in a row make an empty line, which has to survive.
  const Posted one = post(disk, first, {"Hello\xE3\xE3World\xE3---\xE3"});

  SendRequest second = first;
  // The field is read back as 16 unsigned bits, so -1 comes out as 65535, while the text field
  // keeps the characters as typed.
  second.conference = "-1";
  second.statusFlag = '*';
  second.toName = "SYSOP";
  const std::string full = std::string(127, 'a') + "\xE3";  // a line ending on the boundary
  // The first line fills its record to the last byte, so "b" begins the next one. With the header
  // that makes 3 blocks.
  const Posted two = post(disk, second, {full, "b\xE3"});

  const Result<ReplyPacketContents> contents =
      readReplyPacket(disk.bytesOf("NORVABBS.MSG").value());
  // Fatal, because the lines below take the value, which a failed result does not have.
  ASSERT_TRUE(contents.ok());
  EXPECT_EQ("NORVABBS", contents.value().packetId);
  const std::vector<PacketMessage>& messages = contents.value().messages;
  ASSERT_EQ(2u, messages.size());

  const PacketMessage& a = messages[0];
  EXPECT_EQ(' ', a.status);
  EXPECT_EQ("801    ", a.conferenceText);
  EXPECT_EQ("12-22-26", a.date);
  EXPECT_EQ("00:00", a.time);
  EXPECT_EQ(asStored("REVA HOLTMANN", kToField), a.toName);
  EXPECT_EQ(asStored("TOMAS PELLIGREW", kFromField), a.fromName);
  EXPECT_EQ(asStored("Sample Message", kSubjectField), a.subject);
  EXPECT_EQ(2, a.blockCount);
  EXPECT_EQ(801, a.conferenceNumber);
  EXPECT_EQ(one.header.bytes, a.header);
  // The stored text keeps the blanks that fill its record up to 128 bytes; only the split lines
  // lose them.
  EXPECT_EQ(leftField("Hello\xE3\xE3World\xE3---\xE3", 128), a.text);
  EXPECT_EQ((std::vector<std::string>{"Hello", "", "World", "---"}), a.lines);

  const PacketMessage& b = messages[1];
  EXPECT_EQ('*', b.status);
  EXPECT_EQ("-1     ", b.conferenceText);
  EXPECT_EQ(asStored("SYSOP", kToField), b.toName);
  EXPECT_EQ(3, b.blockCount);
  EXPECT_EQ(65535, b.conferenceNumber);  // every reader reads the field unsigned
  EXPECT_EQ(two.header.bytes, b.header);
  // The two text records are joined with nothing between them, so the split sees one run of 256
  // bytes.
  EXPECT_EQ(full + leftField("b\xE3", 128), b.text);
  EXPECT_EQ((std::vector<std::string>{std::string(127, 'a'), "b"}), b.lines);
}

TEST(ReadReplyPacket, PacketOfOnlyItsIdRecordHoldsNoMessages) {
  // The walk ends exactly where the first header would begin, which counts as a whole packet with
  // no messages.
  const Result<ReplyPacketContents> contents = readReplyPacket(leftField("NORVABBS", 128));
  ASSERT_TRUE(contents.ok());
  EXPECT_EQ("NORVABBS", contents.value().packetId);
  EXPECT_TRUE(contents.value().messages.empty());
}

// A header record whose block count field holds the given 6 bytes.
std::string headerCounting(std::string_view blockCountField) {
  // Fields other than the count and the flag stay blank. The flag is set to the active value so
  // that the count alone decides whether the walk can go on. The argument must be exactly 6 bytes,
  // or the record would no longer be 128 bytes long.
  std::string header = blanks(128);
  header.replace(kBlockCountField.offset, kBlockCountField.width, blockCountField);
  header[kActiveFlagField.offset] = kActiveFlag;
  return header;
}

TEST(ReadReplyPacket, DamagedPacketsAreRefusedWith51) {
  const std::string id = leftField("NORVABBS", 128);
  const std::string text = blanks(128);
  // Each case breaks the packet in one place. In "second message past the end" the second header
  // starts at offset 384 and counts 5 blocks, so its message would end at 384 + 5 * 128 = 1024,
  // but the packet has only 640 bytes. The good first message does not save the packet: the reader
  // returns no part of it.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"one byte past a record", id + headerCounting("2     ") + text + "x"},
      {"torn ID record", "NORVABBS"},
      {"block count past the end", id + headerCounting("3     ") + text},
      {"second message past the end",
       id + headerCounting("2     ") + text + headerCounting("5     ") + text},
      {"block count of letters", id + headerCounting("ABC   ") + text},
      {"blank block count", id + headerCounting("      ") + text},
      {"digits then a letter", id + headerCounting("2X    ") + text},
      {"block count 0", id + headerCounting("0     ")},
      {"block count 0 before a text record", id + headerCounting("0     ") + text},
      {"message of its header alone, then one past the end",
       id + headerCounting("1     ") + headerCounting("2     ")},
      {"active flag cleared", id + headerCounting("2     ").replace(122, 1, " ") + text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The reader gives the same number for each kind of damage; which stop it was is told only by
    // the walk.
    EXPECT_EQ(51, readReplyPacket(c.bytes).errorNumber());
  }
}

// A packet of one message holding the given text records, each blank-filled to 128 bytes.
std::string packetWithText(const std::vector<std::string>& textRecords) {
  // The count includes the header itself, hence the 1 added: two text records give "3     ".
  std::string bytes = leftField("NORVABBS", 128) +
                      headerCounting(leftField(std::to_string(1 + textRecords.size()),
                                               static_cast<int>(kBlockCountField.width)));
  // An entry longer than 128 bytes would be cut here, so longer text has to be spread over several
  // entries.
  for (const std::string& text : textRecords) bytes += leftField(text, 128);
  return bytes;
}

TEST(ReadReplyPacket, TextAfterTheLastLineEndIsALineWithoutItsPadding) {
  // Exactly 128 bytes with the line end last, so no padding follows it inside its record.
  const std::string full = std::string(127, 'a') + "\xE3";
  // For "one", 0xE3, "two", 0xE3 the rest after the last line end is 120 blanks, which trim to
  // nothing and add no line. Without the second 0xE3 the rest is "two" and its padding, which
  // trims to "two". Blanks typed at the end of an unended line cannot be told from padding and go
  // with it. A record boundary is no line end: 128 letters and then "bc" make one line of 130.
  const struct {
    const char* what;
    std::vector<std::string> records;
    std::vector<std::string> lines;
  } cases[] = {
      {"every line ended: the padding is no line", {"one\xE3two\xE3"}, {"one", "two"}},
      {"line end on the last byte of the record", {full}, {std::string(127, 'a')}},
      {"an empty last line is kept", {"one\xE3\xE3"}, {"one", ""}},
      {"last line without its line end", {"one\xE3two"}, {"one", "two"}},
      {"no line end at all", {"only line"}, {"only line"}},
      {"the unended line's trailing blanks go with the padding", {"one\xE3two   "}, {"one", "two"}},
      {"blanks before a line end stay", {"one  \xE3"}, {"one  "}},
      {"leading blanks of the unended line stay", {"one\xE3  two"}, {"one", "  two"}},
      {"unended line running into the next record",
       {std::string(128, 'a'), "bc"},
       {std::string(128, 'a') + "bc"}},
      {"unended line after a record that ends in a line end",
       {full, "b"},
       {std::string(127, 'a'), "b"}},
      {"blank record after the last line end", {full, ""}, {std::string(127, 'a')}},
      {"only padding", {""}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<ReplyPacketContents> contents = readReplyPacket(packetWithText(c.records));
    ASSERT_TRUE(contents.ok());
    // Guards the index below, which would be out of range in an empty vector.
    ASSERT_EQ(1u, contents.value().messages.size());
    EXPECT_EQ(c.lines, contents.value().messages[0].lines);
  }
}

TEST(ReadReplyPacket, MessageOfItsHeaderAloneHasNoText) {
  const std::string id = leftField("NORVABBS", 128);
  // A complete message of two blocks. If the walk misjudged the length of the header-only message
  // before it, this header would not be found where it starts.
  const std::string next = headerCounting("2     ") + leftField("after\xE3", 128);
  // A count of 1 puts the next header directly behind this one. The second case also has a blank
  // before the digit, which still reads as 1.
  const struct {
    const char* what;
    std::string bytes;
    std::size_t messages;
  } cases[] = {
      {"last in the packet", id + headerCounting("1     "), 1},
      {"followed by a message", id + headerCounting(" 1    ") + next, 2},
      {"two in a row, then a message",
       id + headerCounting("1     ") + headerCounting("1     ") + next, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<ReplyPacketContents> contents = readReplyPacket(c.bytes);
    ASSERT_TRUE(contents.ok());
    const std::vector<PacketMessage>& messages = contents.value().messages;
    ASSERT_EQ(c.messages, messages.size());
    EXPECT_EQ(1, messages[0].blockCount);
    EXPECT_EQ("", messages[0].text);
    EXPECT_TRUE(messages[0].lines.empty());
    // The text must have gone to the last message and not to the header-only one before it.
    if (c.messages > 1) {
      EXPECT_EQ(2, messages.back().blockCount);
      EXPECT_EQ(std::vector<std::string>{"after"}, messages.back().lines);
    }
  }
}

}  // namespace
}  // namespace quorvel
