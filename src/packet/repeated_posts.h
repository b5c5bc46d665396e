// Boards that keep checksums of earlier posts (of the body, or of conference, recipient and body)
// drop a message that repeats one: a notice posted every day with the same text is lost after
// the first. What such a board compares is reduced here to one key per message, so a post can be
// told that its packet holds its twin already.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "platform/file_system.h"
#include "text/status.h"

namespace quorvel {

// The digest of a message's text records, without the blanks that pad the last one.
std::uint64_t textDigest(std::string_view text);
// The key of a message: its binary conference, its To field without trailing blanks and the
// digest of its text. A part's text digest serves every recipient of the part.
std::uint64_t postKey(std::uint16_t conference, std::string_view toField, std::uint64_t textDigest);

// textDigest of a text that arrives in portions of any size.
// The text is taken eight bytes at a time, however its portions are cut: a part's text is
// digested for every message posted.
class TextDigest {
 public:
  void add(std::string_view bytes);
  std::uint64_t value() const;

 private:
  void mix(std::string_view bytes);
  void mixWord(std::uint64_t word);

  std::uint64_t hash_ = 0x9e3779b97f4a7c15ULL;
  std::uint64_t length_ = 0;  // bytes mixed in
  char carry_[8] = {};        // the start of a word not yet whole
  std::size_t carried_ = 0;
  std::uint64_t pendingBlanks_ = 0;  // blanks not yet mixed in: they may be the padding
};

// The keys of the packet's messages, read from its start in portions; the message whose header
// starts at skipOffset (the one just appended) is left out. What follows a record where no
// message can be followed is not read.
Result<std::unordered_set<std::uint64_t>> postKeysOfPacket(PacketFile& packet,
                                                           std::uint64_t skipOffset);

}  // namespace quorvel
