#include "packet/message_header.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>

#include "text/error_numbers.h"
#include "text/text_rules.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

void putTwoDigits(char* at, int v) {
  at[0] = static_cast<char>('0' + v / 10 % 10);
  at[1] = static_cast<char>('0' + v % 10);
}

// MM-DD-YY at out, 8 bytes.
void writeDate(const LocalTime& now, char* out) {
  // The year modulo 100 even past 2099: three year digits would overrun the date field.
  const int year = (now.year % 100 + 100) % 100;
  putTwoDigits(out, now.month);
  out[2] = '-';
  putTwoDigits(out + 3, now.day);
  out[5] = '-';
  putTwoDigits(out + 6, year);
}

// HH:MM at out, 5 bytes.
void writeTime(const LocalTime& now, char* out) {
  int minute = now.minute;
  int hour = now.hour;
  if (now.hundredths >= 50 && now.second + 1 >= 60) ++minute;
  if (minute >= 60) {
    minute -= 60;
    ++hour;
  }
  if (hour >= 24) hour -= 24;
  putTwoDigits(out, hour);
  out[2] = ':';
  putTwoDigits(out + 3, minute);
}

}  // namespace

// The conference's 16-bit form. Plain digits, the usual case, need no reading as a number, and
// boards number their conferences up to 65535; anything else is read as the DOS tool read it.
Result<std::uint16_t> conferenceNumberOf(std::string_view conference) {
  const std::optional<long> digits = signedDigitsValue(conference);
  if (digits && *digits >= 0 && *digits <= kLargestConference) {
    return static_cast<std::uint16_t>(*digits);
  }
  const Result<std::int16_t> number =
      wholeNumber(digits ? static_cast<long double>(*digits) : numberValue(conference));
  if (!number.ok()) return number.status();
  return static_cast<std::uint16_t>(number.value());
}

Result<MessageHeader> buildHeader(const SendRequest& request, int blockCount,
                                  const LocalTime& now) {
  // The whole conference text counts here, not only the 7 bytes the text field keeps.
  const Result<std::uint16_t> conferenceNumber = conferenceNumberOf(request.conference);
  if (!conferenceNumber.ok()) return Status::failure(error::kNumberOutOfRange);

  // Every field is written in place into a blank record: values longer than their field are
  // cut, shorter ones keep the blanks after them.
  MessageHeader header;
  std::string& b = header.bytes;
  b.assign(kRecordSize, ' ');
  const bool utf8 = request.utf8Fields;
  const auto put = [&b, utf8](Field field, std::string_view value) {
    value = utf8 ? utf8Prefix(value, field.width) : value.substr(0, field.width);
    std::copy(value.begin(), value.end(), b.begin() + static_cast<std::ptrdiff_t>(field.offset));
  };
  const auto putUpperCased = [&](Field field, std::string_view value) {
    put(field, value);
    const std::span<char> stored = std::span(b).subspan(field.offset, field.width);
    if (!utf8) {
      upperCaseInPlace(stored);
      return;
    }
    // CP437's upper-casing of bytes over 127 would break UTF-8 characters apart.
    for (char& c : stored) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  };
  b[kStatusField.offset] = request.statusFlag;
  put(kConferenceTextField, trimLeadingBlanks(request.conference));
  writeDate(now, b.data() + kDateField.offset);
  writeTime(now, b.data() + kTimeField.offset);
  putUpperCased(kToField, request.toName);
  putUpperCased(kFromField, request.fromName);
  put(kSubjectField, request.subject);
  std::array<char, 16> reference{};
  const auto referenced =
      std::to_chars(reference.data(), reference.data() + reference.size(), request.replyTo);
  put(kReferenceField, std::string_view(reference.data(), static_cast<std::size_t>(
                                                              referenced.ptr - reference.data())));
  std::array<char, 16> count{};
  const auto counted = std::to_chars(count.data(), count.data() + count.size(), blockCount);
  put(kBlockCountField,
      std::string_view(count.data(), static_cast<std::size_t>(counted.ptr - count.data())));
  b[kActiveFlagField.offset] = kActiveFlag;
  const std::uint16_t number = conferenceNumber.value();
  b[kBinaryConferenceField.offset] = static_cast<char>(number & 0xFF);
  b[kBinaryConferenceField.offset + 1] = static_cast<char>(number >> 8);
  assert(b.size() == kRecordSize);
  return header;
}

ConferenceProblem conferenceProblem(std::string_view conference) {
  const std::string_view trimmed = trimTrailingBlanks(trimLeadingBlanks(conference));
  if (trimmed.empty()) return ConferenceProblem::missing;
  const std::optional<long> value = signedDigitsValue(trimmed);
  if (!value) return ConferenceProblem::notWholeNumber;
  if (trimmed.size() > kConferenceTextField.width) return ConferenceProblem::tooLong;
  if (*value < 0) return ConferenceProblem::negative;
  if (*value > kLargestConference) return ConferenceProblem::tooLarge;
  return ConferenceProblem::none;
}

}  // namespace quorvel
