// Checks a reply packet as a board would read it: the record structure, the packet-ID record and
// every header field. The checker is fed the packet's bytes in portions of any size, so a packet
// of any length is checked in bounded memory; it does no input or output of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packet/packet_walk.h"

namespace quorvel {

// The field a problem is in; size and packetId are about the packet as a whole.
enum class CheckedField {
  size,
  packetId,
  status,
  conferenceText,
  date,
  time,
  toName,
  fromName,
  subject,
  password,
  reference,
  blockCount,
  activeFlag,
};

enum class ProblemKind {
  empty,           // size: not one record
  partialRecord,   // size: not a whole number of records
  idEmpty,         // packet ID: blanks only
  idTooLong,       // packet ID: over 8 characters
  idCharacters,    // packet ID: not letters, digits, "-" and "_", a letter or digit first
  idMismatch,      // packet ID: not the file's name (case aside)
  notANumber,      // block count: not digits with blanks around
  belowOne,        // block count: 0
  pastEnd,         // block count: more records than the packet holds
  notActive,       // active flag: not 0xE1
  unknownStatus,   // status: neither "*" nor " "
  notWholeNumber,  // conference text: not an optional sign and digits, blanks around
  outOfRange,      // conference text: negative or over 65535
  disagrees,       // conference text: not the binary conference
  malformed,       // date (MM-DD-YY), time (HH:MM)
  controlBytes,    // a text field holds bytes below 0x20 or 0x7F
};

struct PacketProblem {
  int message = 0;           // 1 for the first message; 0: the packet as a whole
  std::uint64_t record = 0;  // 1 is the packet-ID record
  CheckedField field = CheckedField::size;
  ProblemKind kind = ProblemKind::empty;
  friend bool operator==(const PacketProblem&, const PacketProblem&) = default;
};

// The packet ID a file's name promises: its last path component without the extension.
std::string packetIdOfFileName(std::string_view fileName);

// The walk of packet_walk.h with the field checks: the problems of a header come before the
// problem that stops the walk there.
class PacketChecker final : private WalkSink {
 public:
  // expectedId: the packet ID the file is named after (packetIdOfFileName).
  explicit PacketChecker(std::string expectedId);

  // The problems found in what was fed so far that had not been handed out before.
  std::vector<PacketProblem> feed(std::string_view bytes);
  // The end of the packet: the problems only its length shows. No feed may follow.
  std::vector<PacketProblem> finish();
  // The walk met a record it cannot follow: nothing more but the size can be found.
  bool stopped() const { return walk_.stopped(); }
  // The walk's end, once finished.
  const WalkEnd& walkEnd() const { return end_; }
  // The headers met so far, and the problems handed out so far.
  int messages() const { return messages_; }
  std::uint64_t problemsFound() const { return problemsFound_; }

 private:
  void idRecord(std::string_view record) override;
  void header(int message, std::uint64_t record, std::string_view bytes) override;
  // Hands out what was found since the last call.
  std::vector<PacketProblem> takeFound();

  std::string expectedId_;
  PacketWalk walk_;
  WalkEnd end_;
  std::vector<PacketProblem> found_;
  std::uint64_t bytes_ = 0;  // fed so far
  int messages_ = 0;
  std::uint64_t problemsFound_ = 0;
};

// The whole packet at once: the problems in the order they are met.
std::vector<PacketProblem> checkPacket(std::string_view fileName, std::string_view bytes);

// The problem that a walk's end is, as a check names it; none for a whole packet. A packet cut
// inside a record is named by its size (the record that is torn).
std::optional<PacketProblem> stopProblem(const WalkEnd& end);

// True for the problems that keep the messages from being read at all: those that stop the walk
// (block counts, active flags) and the size.
bool isStructural(const PacketProblem& problem);

}  // namespace quorvel
