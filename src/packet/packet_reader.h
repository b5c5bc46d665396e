// Reads a reply packet back into its packet ID and its messages, split by their block counts.
// For tests and for people who want to see what a packet holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/status.h"

namespace quorvel {

struct PacketMessage {
  char status = ' ';
  std::string conferenceText;  // 7 bytes as stored
  std::string date;            // MM-DD-YY
  std::string time;            // HH:MM
  std::string toName;          // 25 bytes as stored
  std::string fromName;
  std::string subject;
  int blockCount = 0;
  std::int16_t conferenceNumber = 0;
  std::string header;  // the whole 128-byte record
  std::string text;    // the text records as stored, blanks after the last line included
  // The text split at the byte 227; the padding dropped. Text after the last 227 is a line of
  // its own, its trailing blanks dropped, when anything is left of it.
  std::vector<std::string> lines;
};

struct ReplyPacketContents {
  std::string packetId;  // record 1, trailing blanks dropped
  std::vector<PacketMessage> messages;
};

// Fails with 51 when the bytes are no whole packet: empty or not a multiple of 128, a block
// count field that is not digits (blanks around them allowed) or counts no record, or a message
// running past the end. A block count of 1 is a message of its header alone, without text.
Result<ReplyPacketContents> readReplyPacket(std::string_view bytes);

// What keeps a packet from taking more messages, found by walking it as the writer does.
struct PacketCheck {
  enum class Problem {
    none,
    empty,
    tornIdRecord,  // shorter than one record
    notAHeader,    // record holds no block count of at least 1 and the active flag 225
    cutOff,        // the last message runs past the end: the next post completes it
    tornHeader,    // the packet ends in a header cut before its block count
  };
  Problem problem = Problem::none;
  std::size_t messages = 0;  // whole messages before the problem
  std::uint64_t record = 0;  // the record of the problem (1 for the ID record)
  int blockCount = 0;        // cutOff: the records the message counts
};
PacketCheck checkReplyPacket(std::string_view bytes);

}  // namespace quorvel
