// A post checked against the board it goes to, before anything is written: what the board would
// refuse or drop (a conference it does not have, a read-only area, a privacy the area does not
// take, a packet that is not this board's) and what it would change without a word (the name it
// posts under). Pure: the profile and the addressing come in as values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_profile.h"

namespace quorvel {

struct PostVerdict {
  enum class Refusal {
    none,
    otherBoard,         // the profile's packet ID is not the post's
    unknownConference,  // the board lists no such conference
    readOnly,           // its area takes no post
    publicOnly,         // a private post into an area of public messages only
    privateOnly,        // a public post into an area of private messages only
  };
  Refusal refusal = Refusal::none;
  std::vector<std::uint16_t> nearest;  // unknownConference: the numbers the board has nearby
  // The board posts under another name than the From given: it replaces the sender's name.
  bool fromReplaced = false;
};

PostVerdict checkPost(const BoardProfile& board, std::string_view packetId,
                      std::uint16_t conference, bool isPrivate, std::string_view fromName);

}  // namespace quorvel
