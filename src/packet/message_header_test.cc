/*
 * Pins the bytes buildHeader writes and the verdicts of conferenceProblem. The field tests start
 * from publicMessage, change what a case needs and compare fields cut out of the built record with
 * fieldOf; one test spells out all 128 bytes, which ties the fields to their places. The two
 * functions draw different lines: buildHeader stores forms such as 12.5 or -1 that
 * conferenceProblem names as a problem.
 */
#include "packet/message_header.h"

#include <gtest/gtest.h>

#include <functional>

#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

SendRequest publicMessage() {
  SendRequest request;
  request.conference = "801";
  request.toName = "REVA HOLTMANN";
  request.fromName = "TOMAS PELLIGREW";
  request.subject = "Weekly meeting";  // 14 bytes
  request.statusFlag = ' ';
  return request;
}

// The order is year, month, day, hour, minute, second, hundredths. With no hundredths the time
// does not round up, so it shows as 10:14.
const LocalTime kMorning{2026, 12, 22, 10, 14, 30, 0};

std::string headerOf(const SendRequest& request, const LocalTime& now = kMorning,
                     int blockCount = 5) {
  const Result<MessageHeader> header = buildHeader(request, blockCount, now);
  // EXPECT rather than ASSERT, which gtest allows only in functions returning void; a failed build
  // therefore gives an empty string back.
  EXPECT_TRUE(header.ok()) << "error " << header.errorNumber();
  if (!header.ok()) return "";
  EXPECT_EQ(128u, header.value().bytes.size());
  return header.value().bytes;
}

TEST(BuildHeader, PublicMessageInConference801HasEveryFieldInTableOrder) {
  const Result<MessageHeader> header = buildHeader(publicMessage(), 5, kMorning);
  ASSERT_TRUE(header.ok());
  // The widths add up to 128: 1, 7, 8, 5, three of 25, 12, 8, 6, 1, 2 and 3. The conference 801 is
  // 0x0321, hence 0x21 before 0x03.
  const std::string expected = std::string(" ") +      // status
                               "801    " +             // conference as text
                               "12-22-26" + "10:14" +  // date, time
                               "REVA HOLTMANN" + blanks(12) + "TOMAS PELLIGREW" + blanks(10) +
                               "Weekly meeting" + blanks(11) + blanks(12) +  // password
                               "0" + blanks(7) +                             // reference
                               "5     " +    // records, header included
                               "\xE1" +      // active
                               "\x21\x03" +  // 801, low byte first
                               blanks(3);
  EXPECT_EQ(expected, header.value().bytes);
  EXPECT_EQ("Weekly meeting" + blanks(11), header.value().subjectField());
}

TEST(BuildHeader, AddressingFieldsAreCutUpperCasedAndLeftJustified) {
  // Thirty bytes against fields of 25: the cut falls after y, so z and the digits are lost.
  const std::string thirty = "abcdefghijklmnopqrstuvwxyz1234";
  const struct {
    const char* what;
    std::function<void(SendRequest&)> change;
    int blockCount;
    Field field;
    std::string expected;
  } cases[] = {
      {"private", [](SendRequest& r) { r.statusFlag = '*'; }, 5, kStatusField, "*"},
      {"long to", [&](SendRequest& r) { r.toName = thirty; }, 5, kToField,
       "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"long from", [&](SendRequest& r) { r.fromName = thirty; }, 5, kFromField,
       "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"long subject keeps its case", [&](SendRequest& r) { r.subject = thirty; }, 5, kSubjectField,
       "abcdefghijklmnopqrstuvwxy"},
      {"two-digit block count", [](SendRequest&) {}, 12, kBlockCountField, "12    "},
      {"block count past 99", [](SendRequest&) {}, 150, kBlockCountField, "150   "},
      {"a reply", [](SendRequest& r) { r.replyTo = 4711; }, 5, kReferenceField, "4711    "},
      {"the largest reference", [](SendRequest& r) { r.replyTo = 99999999; }, 5, kReferenceField,
       "99999999"},
      // UTF-8 fields: cut between characters, only ASCII letters upper-cased.
      {"UTF-8 to",
       [](SendRequest& r) {
         // Five ASCII bytes and 21 more make 26. A cut at 25 would split the last character, so 23
         // bytes stay and two blanks fill the field.
         r.utf8Fields = true;
         // "sam x" and seven characters of three bytes: 26 bytes, the last one does not fit.
         r.toName =
             "sam x\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E\xE3\x81\x95\xE3\x82\x93"
             "\xE3\x81\xB8";
       },
       5, kToField,
       "SAM X\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E\xE3\x81\x95\xE3\x82\x93  "},
      {"UTF-8 accents stay as they are",
       [](SendRequest& r) {
         r.utf8Fields = true;
         // Eight bytes for six letters, so 17 blanks follow. The accented letters keep their lower
         // case.
         r.fromName = "j\xC3\xA9r\xC3\xB4me";
       },
       5, kFromField, "J\xC3\xA9R\xC3\xB4ME" + blanks(17)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SendRequest request = publicMessage();
    c.change(request);
    EXPECT_EQ(c.expected, fieldOf(headerOf(request, kMorning, c.blockCount), c.field));
  }
}

TEST(BuildHeader, LongSubjectFieldShowsTheCutSubject) {
  SendRequest request = publicMessage();
  request.subject = "A subject that runs well past twenty-five bytes";
  const Result<MessageHeader> header = buildHeader(request, 5, kMorning);
  ASSERT_TRUE(header.ok());
  // The 25th byte is the blank after "well" from the subject itself, not padding.
  EXPECT_EQ("A subject that runs well ", header.value().subjectField());
}

TEST(BuildHeader, ConferenceGoesIntoTheTextFieldAndTheBinaryField) {
  // Plain digits from 0 to 65535 keep their value; other forms are rounded to a signed 16-bit
  // number. Halves go to the even neighbour, 12.5 to 12 and 13.5 to 14. Text without a number
  // reads as 0, and -1 shares its bytes with 65535.
  const struct {
    std::string conference;
    std::string textField;
    // Values with a zero byte need an explicit length, as a literal alone would end at that byte.
    std::string binary;  // low byte first
  } cases[] = {
      {"801", "801    ", "\x21\x03"},
      {"  801", "801    ", "\x21\x03"},
      // The text field keeps 7 bytes; the number comes from all nine.
      {"000000801", "0000008", "\x21\x03"},
      {"12.5", "12.5   ", std::string("\x0C\x00", 2)},
      {"13.5", "13.5   ", std::string("\x0E\x00", 2)},
      {"-1", "-1     ", "\xFF\xFF"},
      {"ABC", "ABC    ", std::string(2, '\0')},
      {"", "       ", std::string(2, '\0')},
      {"-32768", "-32768 ", std::string("\x00\x80", 2)},
      {"32767", "32767  ", "\xFF\x7F"},
      // Boards number conferences up to 65535 and read the field unsigned.
      {"32768", "32768  ", std::string("\x00\x80", 2)},
      {"65535", "65535  ", "\xFF\xFF"},
      {"40000", "40000  ", "\x40\x9C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("conference \"" + c.conference + "\"");
    SendRequest request = publicMessage();
    request.conference = c.conference;
    const std::string header = headerOf(request);
    EXPECT_EQ(c.textField, fieldOf(header, kConferenceTextField));
    EXPECT_EQ(c.binary, fieldOf(header, kBinaryConferenceField));
  }
}

TEST(BuildHeader, ConferenceWithoutA16BitFormIsRefusedWith6) {
  // 65536 is past the plain range and -32769 past the signed one. 32767.5 is no plain number, so
  // it takes the signed path and rounds to 32768, one too many there, although a plain 32768 is
  // accepted.
  for (const char* conference : {"65536", "-32769", "32767.5", "1E9"}) {
    SCOPED_TRACE(conference);
    SendRequest request = publicMessage();
    request.conference = conference;
    EXPECT_EQ(6, buildHeader(request, 5, kMorning).errorNumber());
  }
}

TEST(BuildHeader, DateIsMonthDayAndTwoYearDigits) {
  const struct {
    // The year is taken modulo 100, so 2100 gives 00 and 2209 gives 09; a third digit would run
    // past the field.
    LocalTime now;
    std::string date;
  } cases[] = {
      {{2026, 12, 22, 10, 14, 30, 0}, "12-22-26"}, {{2000, 1, 5, 10, 14, 30, 0}, "01-05-00"},
      {{1999, 7, 31, 10, 14, 30, 0}, "07-31-99"},  {{2100, 3, 1, 10, 14, 30, 0}, "03-01-00"},
      {{2209, 10, 9, 10, 14, 30, 0}, "10-09-09"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now.year);
    EXPECT_EQ(c.date, fieldOf(headerOf(publicMessage(), c.now), kDateField));
  }
}

TEST(BuildHeader, TimeRoundsToTheSecondAndCarriesButLeavesTheDate) {
  const struct {
    // Only second 59 with 50 hundredths or more reaches the minute: 58.99 rounds to 59 and stays.
    // 9:59:59.50 makes minute 60, which carries into hour 10; 23:59:59.50 wraps to hour 0 while
    // the date remains 12-31.
    LocalTime now;
    std::string date;
    std::string time;
  } cases[] = {
      {{2026, 12, 22, 10, 14, 59, 50}, "12-22-26", "10:15"},
      {{2026, 12, 22, 10, 14, 59, 49}, "12-22-26", "10:14"},
      {{2026, 12, 22, 10, 14, 58, 99}, "12-22-26", "10:14"},
      {{2026, 12, 22, 9, 59, 59, 50}, "12-22-26", "10:00"},
      {{2026, 12, 22, 0, 5, 0, 0}, "12-22-26", "00:05"},
      {{2026, 12, 31, 23, 59, 59, 50}, "12-31-26", "00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.now.hour << ":" << c.now.minute << ":" << c.now.second
                                    << "." << c.now.hundredths);
    const std::string header = headerOf(publicMessage(), c.now);
    EXPECT_EQ(c.date, fieldOf(header, kDateField));
    EXPECT_EQ(c.time, fieldOf(header, kTimeField));
  }
}

TEST(ConferenceProblem, OnlyPlainNumbersThatEveryBoardReadsAlikePass) {
  using P = ConferenceProblem;
  const struct {
    std::string conference;
    // The first check that applies decides. Length comes before sign and range, so twenty nines
    // are tooLong while 9999999, seven characters, is tooLarge. Blanks are trimmed before
    // measuring, but a tab is no blank, and -0 passes because its value is not below zero.
    ConferenceProblem problem;
  } cases[] = {
      {"801", P::none},
      {"+5", P::none},
      {" 801 ", P::none},
      {"0", P::none},
      {"-0", P::none},
      {"32767", P::none},
      {"65535", P::none},
      {"0000801", P::none},
      {"", P::missing},
      {"   ", P::missing},
      {"12.5", P::notWholeNumber},
      {"1A", P::notWholeNumber},
      {"ABC", P::notWholeNumber},
      {"-", P::notWholeNumber},
      {"8 01", P::notWholeNumber},
      {"\t801", P::notWholeNumber},
      {"&H321", P::notWholeNumber},
      {"000000801", P::tooLong},  // boards would read 0000008
      {"-5", P::negative},
      {"65536", P::tooLarge},
      {"99999999999999999999", P::tooLong},
      {"9999999", P::tooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("conference \"" + c.conference + "\"");
    EXPECT_EQ(c.problem, conferenceProblem(c.conference));
  }
}

}  // namespace
}  // namespace quorvel
