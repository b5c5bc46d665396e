#include "packet/board_message.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "fakes/child_process.h"
#include "fakes/fake_byte_source.h"
#include "packet/packet_walk.h"
#include "text/headers_dat.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

// A header of the board's MESSAGES.DAT: the board's number in the text field as the board pads
// it, the conference in the binary field.
struct Header {
  // Written to the header as given, so a test chooses where the blanks or zeros around the digits
  // stand.
  std::string number;  // 7 bytes
  // Goes only into the binary field; the conference text field is taken by the board's number.
  std::uint16_t conference;
  std::string from;
  std::string to;
  std::string subject;
  // Last, with a default, so that only a test about killed messages has to name it.
  char activeFlag = kActiveFlag;
};

// One record's worth of bytes, filled up on the right, so that what is appended next starts on a
// record boundary.
std::string record(std::string_view bytes) { return leftField(bytes, kRecordSize); }

// The header and the text, filled with blanks to whole records.
std::string message(const Header& header, std::string_view text) {
  // Rounded up to whole records: the 53 bytes of the ferry text give (53 + 127) / 128 = 1, and an
  // empty text gives 0, a message that is its header alone.
  const std::size_t records = (text.size() + kRecordSize - 1) / kRecordSize;
  std::string bytes = blanks(kRecordSize);
  // Pads each value to the width of its field, so the replacement is as long as what it replaces
  // and the fields behind it keep their offsets.
  const auto put = [&](Field field, std::string_view value) {
    bytes.replace(field.offset, field.width, leftField(value, static_cast<int>(field.width)));
  };
  // The field named for the conference carries the message number here, which is where
  // boardNumberOf looks for it.
  put(kConferenceTextField, header.number);
  put(kDateField, "05-14-24");
  put(kTimeField, "09:30");
  put(kToField, header.to);
  put(kFromField, header.from);
  put(kSubjectField, header.subject);
  put(kReferenceField, "0");
  // The count includes the header record itself, so a text of one record is written as 2. The
  // search takes that 1 off again to know how much text is left.
  put(kBlockCountField, std::to_string(records + 1));
  bytes[kActiveFlagField.offset] = header.activeFlag;
  // Low byte first, then the high byte: conference 2 is stored as 02 00.
  bytes[kBinaryConferenceField.offset] = static_cast<char>(header.conference & 0xFF);
  bytes[kBinaryConferenceField.offset + 1] = static_cast<char>(header.conference >> 8);
  bytes += text;
  // Blanks fill the last record, so a last line without its end arrives with blanks behind it,
  // which the search has to trim.
  bytes += blanks(static_cast<int>(records * kRecordSize - text.size()));
  return bytes;
}

const std::string kCopyright = record("Produced by Vert BBS. Copyright (c) 2024 Vert Systems.");
// Three messages, number 7 in conferences 1 and 2, the killed number 12 between them: at 0x80,
// 0x180 and 0x300.
const std::string kFerry = message({"7      ", 1, "TOMAS VALE", "ALL", "Ferry times"},
                                   "@MSGID: 7.text@vert\xE3"
                                   "Does the 8:15 still run in June?\xE3");
// Two records of text behind the header, 384 bytes in all, which puts the next message at 0x180 +
// 0x180 = 0x300. Its section gives no Message-ID, so the ID depends on how the text is split: at
// LF the second line is found, while at 0xE3 the first line ends early and the hiragana bytes
// behind it, being no control line, end the search.
const std::string kKilled =
    message({"     12", 1, "KAI", "TOMAS VALE", "Re: Ferry times", kKilledFlag},
            // UTF-8, whose lead byte 0xE3 ends no line: "arigatou" in hiragana.
            "@CHRS: UTF-8 \xE3\x81\x82\xE3\x82\x8A\xE3\x81\x8C\xE3\x81\xA8\xE3\x81\x86\n"
            "@MSGID: 12.kai@vert\n"
            "It runs. Caf\xC3\xA9 opens at eight, the ferry leaves at a quarter past.\n"
            "See you there, and bring the tickets for the whole family this time.\n");
// Shares number 7 with the ferry message, so only the conference tells them apart. Its ID stands
// behind another kludge, and the angle brackets belong to the value.
const std::string kHarbour = message({"      7", 2, "ANNA KOSKI", "TOMAS VALE", "Harbour fees"},
                                     "@TZ: 0000\xE3"
                                     "@MSGID: <2.7@vert>\xE3\xE3"
                                     "The fees rise in May.\xE3");
// Must stay below the strings it joins: they are initialized in the order they are defined, and
// one placed later would still be empty here.
const std::string kMessages = kCopyright + kFerry + kKilled + kHarbour;

// Section names are header offsets in hexadecimal, so [80] is byte 128. Each section leaves out
// some keys on purpose: [180] has no To or Sender and [300] no Subject or Message-ID, so those
// values must come from the header or the text.
const std::string kHeaders =
    "[80]\r\n"
    "Utf8 = false\r\n"
    "Message-ID: <7.ferry@vert>\r\n"
    "Sender: Tomas Vale\r\n"
    "Subject: Ferry times for the summer season\r\n"
    "To: All\r\n"
    "Conference: 1\r\n"
    "\r\n"
    "[180]\r\n"
    "Utf8 = true\r\n"
    "Subject: Re: Caf\xC3\xA9 and ferry\r\n"
    "\r\n"
    "[300]\r\n"
    "Utf8 = false\r\n"
    "To: Tomas Vale\r\n"
    "Conference: 2\r\n";

// What a search should give. The utf8 flag comes last and defaults to false, so only a case about
// UTF-8 spells it out.
struct Expected {
  std::uint64_t headerOffset;
  std::string from, to, subject, messageId;
  bool utf8 = false;
};

// No expected value means that the search should succeed and find nothing.
void expectMessage(const std::optional<Expected>& expected,
                   const std::optional<BoardMessage>& found) {
  if (!expected) {
    // The offset is streamed only when the check fails, which is when there is a message to read
    // it from.
    EXPECT_FALSE(found.has_value()) << found->headerOffset;
    return;
  }
  // Leaves this function only, before the empty result would be read; the caller's loop goes on
  // with its next portion.
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(expected->headerOffset, found->headerOffset);
  EXPECT_EQ(expected->from, found->from);
  EXPECT_EQ(expected->to, found->to);
  EXPECT_EQ(expected->subject, found->subject);
  EXPECT_EQ(expected->messageId, found->messageId);
  EXPECT_EQ(expected->utf8, found->utf8);
}

// Read in portions of every size that cuts records and lines in other places.
Result<std::optional<BoardMessage>> find(const std::string& messages,
                                         const std::optional<std::string>& headers,
                                         std::uint32_t number, std::uint16_t conference,
                                         std::size_t portion = ScriptedSource::kNever) {
  ScriptedSource messagesDat(messages, portion);
  // Stays empty when there is no HEADERS.DAT, which reaches the search as a null pointer. That is
  // a different case from a file that is there but empty.
  std::optional<ScriptedSource> headersDat;
  if (headers) headersDat.emplace(*headers, portion);
  // The sources may end with this function, as a found message owns its strings.
  return findBoardMessage(messagesDat, headersDat ? &*headersDat : nullptr, number, conference);
}

// One byte at a time cuts everywhere, 128 matches the records exactly, and 129 moves the cut one
// byte further into a record with each read. 61 divides neither records nor lines evenly.
const std::size_t kPortions[] = {1, 61, 128, 129, 4096, ScriptedSource::kNever};

TEST(BoardMessage, FindsTheMessageByNumberAndConference) {
  const struct {
    const char* what;
    std::uint32_t number;
    std::uint16_t conference;
    std::optional<std::string> headers;
    // Empty where no message should be found.
    std::optional<Expected> expected;
  } cases[] = {
      {"HEADERS.DAT's fields and Message-ID over the header's and the text's", 7, 1, kHeaders,
       Expected{0x80, "Tomas Vale", "All", "Ferry times for the summer season", "<7.ferry@vert>"}},
      {"without HEADERS.DAT: the header's fields, the text's @MSGID", 7, 1, std::nullopt,
       Expected{0x80, "TOMAS VALE", "ALL", "Ferry times", "7.text@vert"}},
      {"the same number in the other conference, past a killed message", 7, 2, kHeaders,
       Expected{0x300, "ANNA KOSKI", "Tomas Vale", "Harbour fees", "<2.7@vert>"}},
      {"a killed message, UTF-8 by its section, lines ending at LF", 12, 1, kHeaders,
       Expected{0x180, "KAI", "TOMAS VALE", "Re: Caf\xC3\xA9 and ferry", "12.kai@vert", true}},
      {"a killed message read as CP437: its first line is cut at 0xE3", 12, 1, std::nullopt,
       Expected{0x180, "KAI", "TOMAS VALE", "Re: Ferry times", ""}},
      {"a number in no conference that has it", 12, 2, kHeaders, std::nullopt},
      {"a number not there", 8, 1, kHeaders, std::nullopt},
      {"a number of more digits than the field", 70000000, 1, kHeaders, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::size_t portion : kPortions) {
      SCOPED_TRACE(portion);
      const Result<std::optional<BoardMessage>> found =
          find(kMessages, c.headers, c.number, c.conference, portion);
      ASSERT_TRUE(found.ok()) << found.errorNumber();
      // Compared for each portion size, since the same bytes must give the same message however
      // they are cut.
      expectMessage(c.expected, found.value());
    }
  }
  // Record 1 is the copyright line, whatever it looks like.
  const Result<std::optional<BoardMessage>> found =
      find(message({"7", 1, "NOT", "A", "Message"}, "") + kFerry, std::nullopt, 7, 1);
  ASSERT_TRUE(found.ok() && found.value().has_value());
  EXPECT_EQ(0x80u, found.value()->headerOffset);
  EXPECT_EQ("Ferry times", found.value()->subject);
}

TEST(BoardMessage, NumbersCompareAsNumbers) {
  // Blanks on either side and leading zeros leave the value 7. "007" is shorter than the field and
  // gets its blanks from the builder.
  for (const char* field : {"7      ", "      7", "   7   ", "0000007", "007"}) {
    SCOPED_TRACE(field);
    const Result<std::optional<BoardMessage>> found =
        find(kCopyright + message({field, 3, "A", "B", "C"}, "Hi\xE3"), std::nullopt, 7, 3);
    ASSERT_TRUE(found.ok());
    EXPECT_TRUE(found.value().has_value());
  }
  // None of these may pass for 7: a letter or a sign among the digits, no digits at all, another
  // number that begins with 7, and two digits with a blank between them.
  for (const char* field : {"7a     ", "-7     ", "       ", "70     ", "  7 7  "}) {
    SCOPED_TRACE(field);
    const Result<std::optional<BoardMessage>> found =
        find(kCopyright + message({field, 3, "A", "B", "C"}, "Hi\xE3"), std::nullopt, 7, 3);
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(found.value().has_value());
  }
}

// The HEADERS.DAT section of the message's offset, whatever else the file holds.
TEST(BoardMessage, TakesOnlyTheSectionOfTheMessage) {
  // Each case looks up the ferry message at 0x80, whose header says "Ferry times"; that subject in
  // a result means that HEADERS.DAT gave none.
  const struct {
    const char* what;
    std::string headers;
    std::string subject;
    bool utf8;
  } cases[] = {
      {"after another section, lines ending at LF",
       "[300]\r\nSubject: none\r\n[80]\nUtf8=1\nSubject: lf\n", "lf", true},
      {"named with leading zeros", "[0080]\r\nSubject: zeros\r\n", "zeros", false},
      {"the first of two", "[80]\r\nSubject: first\r\n[80]\r\nSubject: second\r\n", "first", false},
      {"the first of a key given twice", "[80]\r\nSubject: one\r\nSUBJECT = two\r\n", "one", false},
      {"an empty value: the header's", "[80]\r\nSubject:\r\nUtf8 = no\r\n", "Ferry times", false},
      {"keys before any section belong to none", "Subject: loose\r\n[300]\r\n", "Ferry times",
       false},
      {"a section of another offset", "[81]\r\nSubject: off by one\r\n", "Ferry times", false},
      {"a line too long is no line", "[80]\r\nSubject: " + std::string(5000, 'x') + "\r\n",
       "Ferry times", false},
      {"the last line without its end", "[80]\r\nSubject: last", "last", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::size_t portion : kPortions) {
      SCOPED_TRACE(portion);
      const Result<std::optional<BoardMessage>> found = find(kMessages, c.headers, 7, 1, portion);
      ASSERT_TRUE(found.ok());
      ASSERT_TRUE(found.value().has_value());
      // For the last line without its end this relies on the walk being finished: no later section
      // has closed [80] when the source ends, so the line is still pending.
      EXPECT_EQ(c.subject, found.value()->subject);
      EXPECT_EQ(c.utf8, found.value()->utf8);
    }
  }
  // Sender is the board's name for the author; From where it gives none.
  const Result<std::optional<BoardMessage>> from = find(kMessages, "[80]\r\nFrom: Tom\r\n", 7, 1);
  ASSERT_TRUE(from.ok() && from.value().has_value());
  // Sender is missing, so From is used instead of the header's TOMAS VALE.
  EXPECT_EQ("Tom", from.value()->from);
  const Result<std::optional<BoardMessage>> sender =
      find(kMessages, "[80]\r\nFrom: Tom\r\nSender: Tomas Vale\r\n", 7, 1);
  ASSERT_TRUE(sender.ok() && sender.value().has_value());
  // Sender wins although From stands before it, so the choice does not follow the order of the
  // lines.
  EXPECT_EQ("Tomas Vale", sender.value()->from);
}

// Boards take the lines at the top of a text that begin with "@" or are QWKE fields as control
// lines, up to the first other line: only among them is an @MSGID: line the message's.
TEST(BoardMessage, TakesTheMessageIdFromTheControlLinesAtTheTop) {
  // Each text becomes a message of its own, read without HEADERS.DAT, so the ID can come from the
  // text alone.
  const struct {
    const char* what;
    std::string text;
    std::string messageId;
  } cases[] = {
      {"the first line", "@MSGID: 1:2/3 5f3a1b2c\xE3Hello\xE3", "1:2/3 5f3a1b2c"},
      {"any case, blanks around the value", "@msgid:   x1 \t\xE3Hello\xE3", "x1"},
      {"after other kludges", "@REPLY: 9\xE3@TZ: 0000\xE3@MSGID: k2\xE3", "k2"},
      {"after QWKE lines",
       "Subject: a subject longer than the header can hold\xE3@MSGID: q3\xE3\xE3Hello\xE3", "q3"},
      {"the first of two", "@MSGID: a\xE3@MSGID: b\xE3", "a"},
      {"the text's only line, without its end", "@MSGID: w4", "w4"},
      {"an LF ends a line too, as readers show it", "@MSGID: v5\nHello\xE3", "v5"},
      {"a CR before the line end", "@MSGID: c6\r\xE3", "c6"},
      {"after an empty line", "\xE3@MSGID: z\xE3", ""},
      {"after a line of text", "Hello\xE3@MSGID: z\xE3", ""},
      {"quoted", " > @MSGID: z\xE3", ""},
      {"past the kludges of the first 8 KiB",
       [] {
         std::string text;
         // Each line is 7 + 100 + 1 = 108 bytes, so the hundred take 10800 and the @MSGID: line
         // starts well past the 8192 bytes kept. The kept part ends inside the 76th line, which is
         // dropped as cut.
         for (int i = 0; i < 100; ++i) text += "@PATH: " + std::string(100, '1') + "\xE3";
         return text + "@MSGID: far\xE3";
       }(),
       ""},
      {"a kludge of another name", "@MSGIDS: z\xE3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The harbour message follows with an @MSGID: line of its own, which must not be taken for a
    // message that has none.
    const std::string messages = kCopyright + message({"1", 1, "A", "B", "C"}, c.text) + kHarbour;
    for (const std::size_t portion : kPortions) {
      SCOPED_TRACE(portion);
      const Result<std::optional<BoardMessage>> found = find(messages, std::nullopt, 1, 1, portion);
      ASSERT_TRUE(found.ok());
      ASSERT_TRUE(found.value().has_value());
      EXPECT_EQ(c.messageId, found.value()->messageId);
    }
  }
}

// A board packet that ends in damage still gives the messages before it; nothing after the
// damage, nor the damaged record itself, is a message.
TEST(BoardMessage, ADamagedTailEndsTheSearch) {
  std::string badCount = message({"20", 1, "A", "B", "After"}, "Hi\xE3");
  // Six bytes for a field of six, so the record keeps its length and only the count is unreadable.
  badCount.replace(kBlockCountField.offset, kBlockCountField.width, "x     ");
  std::string cleared = message({"20", 1, "A", "B", "After"}, "Hi\xE3");
  // Neither the active nor the killed flag, so the walk takes the record for no header, though its
  // number and count are in order.
  cleared[kActiveFlagField.offset] = ' ';
  const std::string after = message({"21", 1, "A", "B", "After"}, "Hi\xE3");
  const struct {
    const char* what;
    std::string messages;
    std::uint32_t number;
    std::uint16_t conference;
    // Whether a message should be found; the read itself succeeds in every case, as damage is no
    // failure.
    bool found;
  } cases[] = {
      {"before a bad count", kMessages + badCount + after, 7, 2, true},
      {"the header of a bad count", kMessages + badCount + after, 20, 1, false},
      {"after a bad count", kMessages + badCount + after, 21, 1, false},
      {"the header of a cleared flag", kMessages + cleared + after, 20, 1, false},
      {"after a cleared flag", kMessages + cleared + after, 21, 1, false},
      {"cut inside its own text", kMessages.substr(0, 0x80 + 200), 7, 1, true},
      {"cut inside its header", kMessages.substr(0, 0x80 + 100), 7, 1, false},
      {"before random bytes", kMessages + std::string(300, '\x1A'), 7, 2, true},
      {"the copyright line alone", kCopyright, 7, 1, false},
      {"cut inside the copyright line", kCopyright.substr(0, 50), 7, 1, false},
      {"empty", "", 7, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::size_t portion : kPortions) {
      SCOPED_TRACE(portion);
      const Result<std::optional<BoardMessage>> found =
          find(c.messages, kHeaders, c.number, c.conference, portion);
      ASSERT_TRUE(found.ok());
      // With large portions the damage arrives in the same read as the messages before it, with
      // small ones in a later read. The answer must not depend on that.
      EXPECT_EQ(c.found, found.value().has_value());
    }
  }
  // 200 bytes past 0x80 hold the whole header and 72 bytes of its text. The header is enough for a
  // match, and without HEADERS.DAT the subject can only come from it.
  const Result<std::optional<BoardMessage>> cut = find(kMessages.substr(0, 0x80 + 200), {}, 7, 1);
  ASSERT_TRUE(cut.ok() && cut.value().has_value());
  EXPECT_EQ("Ferry times", cut.value()->subject);
}

// A failed read is the search's failure, wherever it comes; once the message and the start of its
// text are read, the rest of MESSAGES.DAT is not, nor HEADERS.DAT past the message's section.
TEST(BoardMessage, FailsWithAFailedReadOfWhatItNeeds) {
  const struct {
    const char* what;
    // The byte at which the source starts to fail; kNever for one that does not.
    std::size_t messagesFailAt;
    std::size_t headersFailAt;
    std::uint32_t number;
    std::uint16_t conference;
    // The error expected back, or 0 when the search should succeed because it never reaches the
    // failing byte.
    int errorNumber;
  } cases[] = {
      {"MESSAGES.DAT before the message", 200, ScriptedSource::kNever, 7, 2, 72},
      {"MESSAGES.DAT at its first byte", 0, ScriptedSource::kNever, 7, 1, 72},
      {"MESSAGES.DAT after the message", kMessages.size() - 1, ScriptedSource::kNever, 7, 1, 0},
      {"MESSAGES.DAT at its end, the message not found", kMessages.size(), ScriptedSource::kNever,
       8, 1, 72},
      {"HEADERS.DAT before the section", ScriptedSource::kNever, 10, 7, 2, 72},
      {"HEADERS.DAT after the section", ScriptedSource::kNever, kHeaders.find("[180]") + 7, 7, 1,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Portions of 100 bytes let the search stop between reads. The ferry message ends at byte 384,
    // so it is complete after the fourth read, long before a failure at the last byte.
    ScriptedSource messagesDat(kMessages, 100, c.messagesFailAt, 72);
    // In the last case the failure lies 7 bytes past the start of "[180]", just behind its line
    // end. That line closes section [80], so nothing further may be asked for.
    ScriptedSource headersDat(kHeaders, 100, c.headersFailAt, 72);
    const Result<std::optional<BoardMessage>> found =
        findBoardMessage(messagesDat, &headersDat, c.number, c.conference);
    if (c.errorNumber != 0) {
      ASSERT_FALSE(found.ok());
      // The source's own number must come through unchanged.
      EXPECT_EQ(c.errorNumber, found.errorNumber());
      continue;
    }
    ASSERT_TRUE(found.ok()) << found.errorNumber();
    EXPECT_TRUE(found.value().has_value());
  }
}

// Bytes made as they are asked for: a head, then filler up to `length`, then a tail.
class MadeSource final : public ByteSource {
 public:
  // `length` counts from the start of the source, head included, so it is also the offset of the
  // tail. It must not be less than the head's size, or the tail would lose its first bytes.
  MadeSource(std::string head, std::uint64_t length, char filler, std::string tail)
      : head_(std::move(head)), tail_(std::move(tail)), length_(length), filler_(filler) {}
  Result<std::size_t> read(std::span<char> buffer) override {
    // One piece per read: of the head, the filler or the tail.
    std::size_t count = 0;
    if (position_ < head_.size()) {
      count = std::min(buffer.size(), head_.size() - static_cast<std::size_t>(position_));
      std::memcpy(buffer.data(), head_.data() + position_, count);
    } else if (position_ < length_) {
      // Compared in 64 bits and narrowed only afterwards, when the result is no larger than the
      // buffer.
      count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length_ - position_));
      std::memset(buffer.data(), filler_, count);
    } else if (position_ < length_ + tail_.size()) {
      const auto at = static_cast<std::size_t>(position_ - length_);
      count = std::min(buffer.size(), tail_.size() - at);
      std::memcpy(buffer.data(), tail_.data() + at, count);
    }
    // Past the tail no branch applies and the count stays 0, which readers take as the end.
    position_ += count;
    return count;
  }

 private:
  std::string head_;
  std::string tail_;
  std::uint64_t length_;
  char filler_;
  std::uint64_t position_ = 0;
};

// However large the board's files, what is held of them stays small: a message of 96 MiB of text
// (a block count of 6 digits allows some 122 MiB) before the one wanted, a HEADERS.DAT line of
// 256 MiB before its section.
TEST(BoardMessage, MemoryStaysBoundedWhateverTheFilesHold) {
  constexpr std::uint64_t kText = std::uint64_t{96} << 20;
  constexpr std::uint64_t kLine = std::uint64_t{256} << 20;
  constexpr std::uint64_t kWanted = kRecordSize * 2 + kText;
  // Run in a child because the peak memory measured below belongs to a whole process and does not
  // fall again; a peak left by other tests could hide the growth looked for.
  const int status = inChild([&] {
    // The builder makes a single record of text; the source's filler supplies the rest up to the
    // wanted header.
    std::string huge = message({"1", 2, "A", "B", "Huge"}, "x");
    // The builder wrote 2 for its one record of text. The real count is 786432 records of text and
    // the header, 786433, which just fits the six digits; a wrong count would make the walk look
    // for the next header in the filler.
    huge.replace(kBlockCountField.offset, kBlockCountField.width,
                 leftField(std::to_string(kText / kRecordSize + 1), 6));
    MadeSource messagesDat(kCopyright + huge, kWanted, '@', kHarbour);
    // A single line runs up to kLine and only then comes the section, so the walk must get past a
    // line it cannot keep and still recognize what follows.
    MadeSource headersDat("[1]\r\nX: ", kLine, 'x',
                          "\r\n[" + headersSectionName(kWanted) + "]\r\nSubject: found\r\n");
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const Result<std::optional<BoardMessage>> found =
        findBoardMessage(messagesDat, &headersDat, 7, 2);
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    if (!found.ok() || !found.value()) return 1;
    if (found.value()->headerOffset != kWanted || found.value()->subject != "found") return 2;
    // 16 MiB is far above the 64 KiB portion and the 8 KiB of text the search keeps, and far below
    // the 96 MiB that holding the text would take.
    return after.ru_maxrss - before.ru_maxrss < 16 * 1024 ? 0 : 3;  // in KiB
  });
  EXPECT_EQ(0, status) << "1: not found, 2: another message, 3: held whole, 142: too slow";
}

TEST(BoardMessage, TheBoardTakesUtf8WhenASectionSaysSo) {
  // A single true value inside any section is enough; a false one in an earlier section does not
  // settle the answer.
  const struct {
    const char* what;
    std::string headers;
    bool utf8;
  } cases[] = {
      {"one section of several", "[80]\r\nUtf8 = false\r\n[180]\r\nUtf8 = true\r\n", true},
      {"any true value, any case", "[80]\nUTF8: Yes\n", true},
      {"none true", "[80]\r\nUtf8 = false\r\n[180]\r\nUtf8 = no\r\n", false},
      {"outside any section", "Utf8 = true\r\n[80]\r\nSubject: x\r\n", false},
      {"another key's value", "[80]\r\nSubject: Utf8 = true\r\n", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::size_t portion : kPortions) {
      SCOPED_TRACE(portion);
      ScriptedSource headersDat(c.headers, portion);
      const Result<bool> utf8 = boardTakesUtf8(headersDat);
      ASSERT_TRUE(utf8.ok());
      EXPECT_EQ(c.utf8, utf8.value());
    }
  }
  // Fails at byte 10, inside the Utf8 line that starts at byte 6, so no true value has been seen
  // and the failure must be reported rather than a plain false.
  ScriptedSource failing("[80]\r\nUtf8 = false\r\n", 5, 10, 72);
  EXPECT_EQ(72, boardTakesUtf8(failing).errorNumber());
}

}  // namespace
}  // namespace quorvel
