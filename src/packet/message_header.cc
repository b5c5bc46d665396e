#include "packet/message_header.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

int widthOf(Field field) { return static_cast<int>(field.width); }

// Callers make every value exactly as wide as its field; the record stays 128 bytes regardless.
void put(std::string& record, Field field, std::string_view value) {
  assert(value.size() == field.width);
  record.replace(field.offset, field.width, leftField(value, widthOf(field)));
}

std::string twoDigits(int v) {
  return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string conferenceTextField(std::string_view conference) {
  return leftField(trimLeadingBlanks(conference), widthOf(kConferenceTextField));
}

}  // namespace

std::string headerDate(const LocalTime& now) {
  // The year modulo 100 even past 2099: three year digits would overrun the date field.
  const int year = (now.year % 100 + 100) % 100;
  return twoDigits(now.month) + "-" + twoDigits(now.day) + "-" + twoDigits(year);
}

std::string headerTime(const LocalTime& now) {
  int minute = now.minute;
  int hour = now.hour;
  if (now.hundredths >= 50 && now.second + 1 >= 60) ++minute;
  if (minute >= 60) {
    minute -= 60;
    ++hour;
  }
  if (hour >= 24) hour -= 24;
  return twoDigits(hour) + ":" + twoDigits(minute);
}

Result<MessageHeader> buildHeader(const SendRequest& request, int blockCount,
                                  const LocalTime& now) {
  // The whole conference text counts here, not only the 7 bytes the text field keeps.
  const Result<std::int16_t> conferenceNumber = wholeNumber(numberValue(request.conference));
  if (!conferenceNumber.ok()) return Status::failure(error::kNumberOutOfRange);

  MessageHeader header;
  std::string& b = header.bytes;
  b = blanks(static_cast<int>(kRecordSize));
  put(b, kStatusField, std::string(1, request.statusFlag));
  put(b, kConferenceTextField, conferenceTextField(request.conference));
  put(b, kDateField, headerDate(now));
  put(b, kTimeField, headerTime(now));
  put(b, kToField, upperCase(leftField(request.toName, widthOf(kToField))));
  put(b, kFromField, upperCase(leftField(request.fromName, widthOf(kFromField))));
  put(b, kSubjectField, leftField(request.subject, widthOf(kSubjectField)));
  put(b, kPasswordField, blanks(widthOf(kPasswordField)));
  put(b, kReferenceField, leftField("0", widthOf(kReferenceField)));
  put(b, kBlockCountField,
      leftField(trimLeadingBlanks(numberText(blockCount)), widthOf(kBlockCountField)));
  put(b, kActiveFlagField, std::string(1, kActiveFlag));
  put(b, kBinaryConferenceField, int16Bytes(conferenceNumber.value()));
  put(b, kLogicalNumberField, blanks(widthOf(kLogicalNumberField)));
  put(b, kNetworkTagField, blanks(widthOf(kNetworkTagField)));
  assert(b.size() == kRecordSize);
  return header;
}

ConferenceProblem conferenceProblem(std::string_view conference) {
  const std::string_view trimmed = trimTrailingBlanks(trimLeadingBlanks(conference));
  if (trimmed.empty()) return ConferenceProblem::missing;
  std::size_t i = 0;
  const bool negative = trimmed[0] == '-';
  if (trimmed[0] == '+' || negative) ++i;
  const std::size_t firstDigit = i;
  long value = 0;
  for (; i < trimmed.size() && isDigit(trimmed[i]); ++i) {
    value = std::min(value * 10 + (trimmed[i] - '0'), 100000L);
  }
  if (i == firstDigit || i != trimmed.size()) return ConferenceProblem::notWholeNumber;
  if (trimmed.size() > kConferenceTextField.width) return ConferenceProblem::tooLong;
  if (negative && value != 0) return ConferenceProblem::negative;
  if (value > 32767) return ConferenceProblem::tooLarge;
  return ConferenceProblem::none;
}

}  // namespace quorvel
