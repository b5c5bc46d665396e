#include "packet/message_header.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstdint>

#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

std::string twoDigits(int v) {
  return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

// The conference's 16-bit form. Plain digits, the usual case, need no reading as a number.
Result<std::int16_t> conferenceNumberOf(std::string_view conference) {
  if (!conference.empty() && conference.size() <= 5 &&
      std::all_of(conference.begin(), conference.end(), isDigit)) {
    int value = 0;
    for (const char c : conference) value = value * 10 + (c - '0');
    if (value > 32767) return Status::failure(error::kNumberOutOfRange);
    return static_cast<std::int16_t>(value);
  }
  return wholeNumber(numberValue(conference));
}

Result<MessageHeader> buildHeader(const SendRequest& request, int blockCount,
                                  const LocalTime& now) {
  // The whole conference text counts here, not only the 7 bytes the text field keeps.
  const Result<std::int16_t> conferenceNumber = conferenceNumberOf(request.conference);
  if (!conferenceNumber.ok()) return Status::failure(error::kNumberOutOfRange);

  // Every field is written in place into a blank record: values longer than their field are
  // cut, shorter ones keep the blanks after them.
  MessageHeader header;
  std::string& b = header.bytes;
  b.assign(kRecordSize, ' ');
  const auto put = [&b](Field field, std::string_view value) {
    value = value.substr(0, field.width);
    b.replace(field.offset, value.size(), value);
  };
  b[kStatusField.offset] = request.statusFlag;
  put(kConferenceTextField, trimLeadingBlanks(request.conference));
  put(kDateField, headerDate(now));
  put(kTimeField, headerTime(now));
  put(kToField, upperCase(std::string_view(request.toName).substr(0, kToField.width)));
  put(kFromField, upperCase(std::string_view(request.fromName).substr(0, kFromField.width)));
  put(kSubjectField, request.subject);
  put(kReferenceField, "0");
  std::array<char, 16> count{};
  const auto counted = std::to_chars(count.data(), count.data() + count.size(), blockCount);
  put(kBlockCountField,
      std::string_view(count.data(), static_cast<std::size_t>(counted.ptr - count.data())));
  b[kActiveFlagField.offset] = kActiveFlag;
  const auto number = static_cast<std::uint16_t>(conferenceNumber.value());
  b[kBinaryConferenceField.offset] = static_cast<char>(number & 0xFF);
  b[kBinaryConferenceField.offset + 1] = static_cast<char>(number >> 8);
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
