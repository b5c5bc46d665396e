// A message of a reply packet taken apart as quorvel-show's export and JSON take it: the lines of
// its text, the QWKE lines at their top, the lines the poster adds around a user's text, and all
// of it as UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "packet/packet_walk.h"

namespace quorvel {

struct WalkedMessage {
  int number = 0;            // from 1
  std::uint64_t record = 0;  // its header's, 1 being the packet-ID record
  std::string header;        // the 128 bytes
  std::string text;          // the bytes of its text records
};

// Keeps what the walk meets: the packet-ID record and the messages (only message `only` when
// it is not 0). The header that stops a walk and the text of a message cut short are kept too:
// the walk's end tells how many messages are whole.
class MessageCollector final : public WalkSink {
 public:
  explicit MessageCollector(int only = 0) : only_(only) {}

  void idRecord(std::string_view record) override { idRecord_ = std::string(record); }
  void header(int message, std::uint64_t record, std::string_view bytes) override;
  void text(std::string_view bytes) override;

  const std::optional<std::string>& idRecordBytes() const { return idRecord_; }
  std::vector<WalkedMessage>& messages() { return messages_; }

 private:
  int only_;
  bool taking_ = false;
  std::optional<std::string> idRecord_;
  std::vector<WalkedMessage> messages_;
};

// The lines of a text as the listing shows them: split at 0xE3, or at LF for a message marked
// UTF-8; what follows the last line end is a line only when more than blanks is left of it, and
// it loses its trailing blanks (the padding of the last record).
std::vector<std::string> textLines(std::string_view text, bool utf8);

// The bytes as UTF-8: CP437 converted, or (utf8) UTF-8 whose bytes of no well-formed character
// are taken as the CP437 characters they are, as a UTF-8 text is read for posting. Never
// anything but well-formed UTF-8.
std::string asUtf8(std::string_view bytes, bool utf8);

// The fields the QWKE lines at the top of the lines carry, as the poster and QWKE readers write
// them: "From: ", "To: " and "Subject: " lines, each label once, each value over the header's 25
// bytes (they are written for longer fields only), ended by one empty line.
struct QwkeFields {
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> subject;
  std::size_t lineCount = 0;  // the lines they take, the empty one included; 0 for none
};
QwkeFields qwkeFieldsOf(std::span<const std::string> lines);

// The lines a user wrote: without the QWKE lines, the continuation banners of a part, the
// closing "---" and the tagline line. Posting them again gives the same message text.
std::span<const std::string> writtenLines(std::span<const std::string> lines);

}  // namespace quorvel
