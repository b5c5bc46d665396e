// Taking one message back out of a reply packet: where it lies (found by the one walk), the
// packet's other bytes copied or moved in portions so that memory stays bounded for a packet of
// any size, and HEADERS.DAT brought in step with the messages that moved.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "packet/packet_walk.h"
#include "platform/file_system.h"
#include "text/status.h"

namespace quorvel {

// Where a message lies in its packet: the offset of its header record and the bytes of all its
// records.
struct MessageSpan {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  friend bool operator==(const MessageSpan&, const MessageSpan&) = default;
};

// What the walk of a whole packet found of message `number` (from 1).
struct FoundMessage {
  WalkEnd walked;  // the walk's end: whether the packet is whole, and its message count
  // Where the message lies, and its header record; none when the packet is not whole or holds
  // fewer messages.
  std::optional<MessageSpan> span;
  std::string header;
};
// Walks the packet of length bytes from its start, reading one header record a message.
Result<FoundMessage> findMessage(PacketFile& packet, std::uint64_t length, std::uint64_t number);

// Which side of a copy failed: the packet read, or the file written.
enum class CopyStep { read, write };
struct CopyFailure {
  CopyStep step = CopyStep::read;
  Status status;
};
using ByteWriter = std::function<Status(std::uint64_t offset, std::string_view bytes)>;

// Writes the packet's bytes, without the message's, from offset 0 on.
std::optional<CopyFailure> copyWithout(PacketFile& packet, std::uint64_t length,
                                       MessageSpan removed, const ByteWriter& write);
// The packet without the message, in place: the bytes after it moved down over it, the packet
// cut short by its size. A failure leaves a packet torn: the caller keeps it from being used.
std::optional<CopyFailure> removeInPlace(PacketFile& packet, std::uint64_t length,
                                         MessageSpan removed);

// HEADERS.DAT after the message was taken out of its packet: the sections that name an offset
// inside it go (its own under any spelling, which would describe the message that moves there),
// those of later offsets are renamed down by its size, in lower-case hex as boards look them
// up, and every other byte stays as it was.
std::string headersDatWithout(std::string_view headersDat, MessageSpan removed);
// The file holds no section: it describes nothing.
bool holdsNoSection(std::string_view headersDat);

}  // namespace quorvel
