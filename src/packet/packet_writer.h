// Appends one message to the reply packet of a board: a new or empty packet first gets its
// packet-ID record. The whole message goes out in one write under an exclusive lock, and a
// failed write is cut back, so a packet never holds part of a message.
#pragma once

#include <string>
#include <string_view>

#include "packet/block_list.h"
#include "packet/message_header.h"
#include "platform/file_system.h"
#include "text/status.h"

namespace quorvel {

// The packet's file name: the packet ID trimmed of blanks, then ".MSG". Fails with 64 when the
// ID cannot name a file in the current directory: empty, ".", "..", or holding "/", "\", "*",
// "?" or a NUL byte.
Result<std::string> packetFileName(std::string_view packetId);

struct AppendOutcome {
  enum class Kind {
    appended,    // the message is in the packet
    notOpened,   // the packet could not be opened: nothing written
    notWritten,  // opened, but the write failed or the packet is read-only: nothing of it stays
  };
  Kind kind = Kind::appended;
  int errorNumber = 0;
  std::string fileName;
  bool completedPartialRecord = false;  // the packet ended in a torn record, now blank-filled
};

AppendOutcome appendToPacket(FileSystem& fileSystem, std::string_view packetId,
                             const MessageHeader& header, const BlockList& blocks);
// The same, building the message's bytes in buffer, so a run that posts many messages reuses
// one buffer for all of them. What buffer held before is dropped.
AppendOutcome appendToPacket(FileSystem& fileSystem, std::string_view packetId,
                             const MessageHeader& header, const BlockList& blocks,
                             std::string& buffer);

}  // namespace quorvel
