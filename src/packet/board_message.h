// The message a reply answers, looked up in the board's own packet: its header in MESSAGES.DAT,
// found by the board's message number and the conference, what the board's HEADERS.DAT says of
// it, and its message ID. Both files arrive as byte sources of any size; each is read once, in
// portions, and memory stays bounded whatever they hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "text/status.h"
#include "text/text_reader.h"

namespace quorvel {

struct BoardMessage {
  std::uint64_t headerOffset = 0;  // of its header record in MESSAGES.DAT
  // As the packet holds them: CP437, or UTF-8 when utf8. HEADERS.DAT's Sender (or From), To and
  // Subject where its section gives them, else the header's fields, trimmed.
  std::string from, to, subject;
  // HEADERS.DAT's Message-ID, else an @MSGID: line's among the control lines at the top of the
  // text; empty when neither is there.
  std::string messageId;
  bool utf8 = false;  // its section says Utf8 = true: fields and text are UTF-8, lines end at LF
};

// Message `number` of `conference` in MESSAGES.DAT (record 1 its copyright line, then messages in
// the reply layout, the board's number in the conference text field), and its section in
// headersDat (may be null). Killed messages are messages all the same; a record where a header
// belongs that is none ends the search with what came before it. The first of several matches.
// Nothing when the message is not there; the failure of a read.
Result<std::optional<BoardMessage>> findBoardMessage(ByteSource& messagesDat,
                                                     ByteSource* headersDat, std::uint32_t number,
                                                     std::uint16_t conference);

// A section of the board's HEADERS.DAT says Utf8 = true: the board reads UTF-8 from its users.
Result<bool> boardTakesUtf8(ByteSource& headersDat);

}  // namespace quorvel
