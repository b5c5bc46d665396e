// One line of a group list: a comment, a blank line, a recipient, or a line that cannot be
// addressed. Fields are split by single blanks: packet ID, recipient, conference, private marker.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

struct GroupLine {
  enum class Kind {
    comment,  // ";" or "#" as the first byte that is no blank
    blank,    // empty, or blanks only
    recipient,
    malformed,  // fewer than two blanks, or an empty packet ID, recipient or conference
  };
  Kind kind = Kind::blank;
  std::string packetId;       // upper-cased
  std::string toName;         // upper-cased, ";" made blanks
  std::string toNameAsTyped;  // ";" made blanks, case kept
  std::string conference;     // upper-cased
  char statusFlag = ' ';      // '*' when a private marker follows the conference
};

GroupLine parseGroupLine(std::string_view line);

// The list named by the conference argument: without its "#", then ".grp".
std::string groupListName(std::string_view groupArg);

}  // namespace quorvel
