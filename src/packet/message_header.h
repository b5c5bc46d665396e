// The 128-byte header record that starts every message in a reply packet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "packet/send_request.h"
#include "platform/clock.h"
#include "text/record_layout.h"
#include "text/status.h"

namespace quorvel {

struct MessageHeader {
  std::string bytes;  // exactly 128

  // The subject field as stored, trailing blanks included.
  std::string_view subjectField() const { return fieldOf(bytes, kSubjectField); }
  // The binary conference number, stored low byte first; unsigned, as every reader reads it.
  std::uint16_t conferenceNumber() const {
    const std::string_view field = fieldOf(bytes, kBinaryConferenceField);
    return static_cast<std::uint16_t>(static_cast<unsigned char>(field[0]) |
                                      static_cast<unsigned char>(field[1]) << 8);
  }
};

// Fails with 6 when the conference, read as a number and rounded, has no 16-bit form: the
// binary conference field cannot hold it, so the message must not be posted. Plain numbers from
// 0 to 65535 are stored as they are; other forms as a signed 16-bit number, as the DOS tool did.
// The date is MM-DD-YY, the year always two digits; the time HH:MM rounded to the nearest second,
// so 23:59:59.50 gives 00:00 and the date is left alone.
Result<MessageHeader> buildHeader(const SendRequest& request, int blockCount, const LocalTime& now);

// Why boards would misfile a conference text, or none. Boards read the 7-byte text field (some
// as strtol does, stopping a whole packet at text they cannot read) and others the binary field,
// unsigned: only a plain number of at most 7 characters from 0 to 65535 means the same to all.
inline constexpr long kLargestConference = 65535;

enum class ConferenceProblem {
  none,
  missing,         // empty, or blanks only
  notWholeNumber,  // anything but an optional sign and digits, blanks around them allowed
  tooLong,         // over 7 characters: boards read its first 7
  negative,
  tooLarge,  // over 65535: no 16-bit form
};
ConferenceProblem conferenceProblem(std::string_view conference);

}  // namespace quorvel
