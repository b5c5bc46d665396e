// Appends one message to the reply packet of a board: a new or empty packet first gets its
// packet-ID record. The append is planned first (what the packet holds, what is refused, what
// is completed, where the message goes), then written: the whole message goes out in one write
// under an exclusive lock, and a failed write is cut back (a packet this append created is
// removed again), so a packet never holds part of a message. A damaged packet is never written
// to. A dry run makes the same plan and stops there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "packet/block_list.h"
#include "packet/message_header.h"
#include "packet/packet_walk.h"
#include "platform/file_system.h"
#include "platform/packet_store.h"
#include "text/status.h"

namespace quorvel {

// What the appends of one run verified of each packet: a packet's messages are walked by their
// block counts before a message is appended, and the next append to the same packet resumes
// where the last verified message ended, so the cost does not grow with the packet.
class VerifiedPackets {
 public:
  struct Verified {
    WalkPoint whole;  // where the last message known whole ends; {}: walk from the start
    // A dry run's packet as its planned appends would have left it: its length then, 0 for the
    // packet as it is.
    std::uint64_t plannedLength = 0;
    bool appended = false;  // a message of this run is in the packet (or planned for it)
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
    refused,      // the packet refuses writes (read-only, or its archive cannot be replaced)
    notWritten,   // opened, but the write failed: nothing of it stays
    notRead,      // the packet's messages could not be read to walk them: nothing written
    damaged,      // a record where a message header belongs is none: nothing written
    notAPacket,   // record 1 is not the packet's ID record: no packet, nothing written
    partialLeft,  // the write failed and so did cutting it back: the packet ends in part of it
    notClosed,    // written, but closing the packet failed: the disk may not hold it all
  };
  Kind kind = Kind::appended;  // a dry run: the message would be appended
  Status status;               // why it failed, with the host's reason; success when appended
  std::string fileName;        // the store's name for the packet
  // appended: where the message's header record starts in the packet, and whether it is the
  // first message this run put there.
  std::uint64_t headerOffset = 0;
  bool firstOfRun = false;
  // notOpened with 75: what the name is when it is no regular file.
  EntryKind entryKind = EntryKind::regularFile;
  // damaged: the record that is no message header, or the header of a message that claims
  // over a megabyte more than the packet holds of it.
  std::uint64_t damagedRecord = 0;
  std::uint64_t overclaimedBytes = 0;   // damaged so: what the count claims that is not there
  bool completedPartialRecord = false;  // the packet ended in a torn ID record, now blank-filled
  // The packet's last message ran past its end and was completed with blanks to its count.
  int completedMessage = 0;  // its number in the packet; 0: none
  int completedBlockCount = 0;
  std::uint64_t completedBytes = 0;  // the blanks that completed it
  // The packet ended in this many bytes of a message header cut off before its block count,
  // which no reader can use: the new message was written in their place.
  std::size_t droppedHeaderBytes = 0;
};

enum class AppendMode {
  write,  // append the message
  plan,   // a dry run: everything but the writing, nothing created, changed, locked or waited for
};

struct AppendOptions {
  AppendMode mode = AppendMode::write;
  // Where the message's bytes are built, so a run reuses one buffer for all its messages; null:
  // a buffer of the append's own.
  std::string* buffer = nullptr;
  // Hears the packet's name before a wait for another run's lock.
  std::function<void(std::string_view)> onLockWait;
};

// Appends under the packet's lock after walking what earlier appends of this run did not verify.
AppendOutcome appendToPacket(PacketStore& store, VerifiedPackets& verified,
                             std::string_view packetId, const MessageHeader& header,
                             const BlockList& blocks, const AppendOptions& options = {});
// What an append would meet, found as the append finds it but without a message: appended when
// one could go in. The walk is kept for the first append, which resumes where it ended. For a
// group run over stores that write at their commit, so that a board whose packet cannot take the
// run's messages is found before any other gets one.
AppendOutcome inspectPacket(PacketStore& store, VerifiedPackets& verified,
                            std::string_view packetId, const AppendOptions& options = {});

// The same, for a single append: the packet is walked from its start.
AppendOutcome appendToPacket(PacketStore& store, std::string_view packetId,
                             const MessageHeader& header, const BlockList& blocks);

}  // namespace quorvel
