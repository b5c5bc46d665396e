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
  std::uint16_t conferenceNumber = 0;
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

// Fails with 51 when the walk (packet_walk.h) finds the bytes no whole packet: empty, cut inside
// a record or a message, a block count that is no number or counts no record, an active flag that
// is not 225. A block count of 1 is a message of its header alone, without text.
Result<ReplyPacketContents> readReplyPacket(std::string_view bytes);

}  // namespace quorvel
