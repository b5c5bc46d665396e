// Appends one message to the reply packet of a board: a new or empty packet first gets its
// packet-ID record. The whole message goes out in one write under an exclusive lock, and a
// failed write is cut back (a packet this append created is removed again), so a packet never
// holds part of a message. A damaged packet is never written to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "packet/block_list.h"
#include "packet/message_header.h"
#include "platform/file_system.h"
#include "text/status.h"

namespace quorvel {

// The packet's file name: the packet ID trimmed of blanks, then ".MSG". Fails with 64 when the
// ID cannot name a file in the current directory: empty, ".", "..", or holding "/", "\", "*",
// "?" or a NUL byte.
Result<std::string> packetFileName(std::string_view packetId);
// Whether packetFileName gives a name for the ID.
bool namesPacketFile(std::string_view packetId);

// What the appends of one run verified of each packet: a packet's messages are walked by their
// block counts before a message is appended, and the next append to the same packet resumes
// where the last verified message ended, so the cost does not grow with the packet.
class VerifiedPackets {
 public:
  struct Verified {
    std::uint64_t end = 0;  // the byte after the last message known whole; 0: walk from the start
    int messages = 0;       // the messages before end
  };
  // What is known of the packet, nothing at first; the append updates it in place.
  Verified& of(const std::string& fileName) { return byFile_[fileName]; }

 private:
  std::unordered_map<std::string, Verified> byFile_;
};

struct AppendOutcome {
  enum class Kind {
    appended,     // the message is in the packet
    notOpened,    // the packet could not be opened: nothing written
    notWritten,   // opened, but the write failed or the packet is read-only: nothing of it stays
    notRead,      // the packet's messages could not be read to walk them: nothing written
    damaged,      // a record where a message header belongs is none: nothing written
    partialLeft,  // the write failed and so did cutting it back: the packet ends in part of it
    notClosed,    // written, but closing the packet failed: the disk may not hold it all
  };
  Kind kind = Kind::appended;
  int errorNumber = 0;
  std::string fileName;
  // notOpened with 75: what the name is when it is no regular file.
  EntryKind entryKind = EntryKind::regularFile;
  // damaged: the record (1 for the packet-ID record) that is no message header.
  std::uint64_t damagedRecord = 0;
  bool completedPartialRecord = false;  // the packet ended in a torn ID record, now blank-filled
  // The packet's last message ran past its end and was completed with blanks to its count.
  int completedMessage = 0;  // its number in the packet; 0: none
  int completedBlockCount = 0;
  // The packet ended in this many bytes of a message header cut off before its block count,
  // which no reader can use: the new message was written in their place.
  std::size_t droppedHeaderBytes = 0;
};

// Appends under the packet's lock after walking what earlier appends of this run did not verify.
// The message's bytes are built in buffer, so a run reuses one buffer for all its messages.
// onLockWait, when given, hears the packet's file name before a wait for another run's lock.
AppendOutcome appendToPacket(FileSystem& fileSystem, VerifiedPackets& verified,
                             std::string_view packetId, const MessageHeader& header,
                             const BlockList& blocks, std::string& buffer,
                             const std::function<void(std::string_view)>& onLockWait = {});
// The same with a buffer of its own.
AppendOutcome appendToPacket(FileSystem& fileSystem, VerifiedPackets& verified,
                             std::string_view packetId, const MessageHeader& header,
                             const BlockList& blocks);
// The same, for a single append: the packet is walked from its start.
AppendOutcome appendToPacket(FileSystem& fileSystem, std::string_view packetId,
                             const MessageHeader& header, const BlockList& blocks);

}  // namespace quorvel
