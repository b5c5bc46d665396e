// CONTROL.DAT, the board's description of itself in its QWK packet: CR LF lines (LF and CR are
// read too), line 1 the BBS name, 5 "serial,BBSID", 7 the account's name, 11 the number of
// conferences minus 1, then a pair of lines for each: its number, its name. Only this file says
// which conferences a board has. The limits of board_file_text.h hold; lines 2-4, 6, 8-10 and
// what follows the conferences are not kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_problem.h"

namespace quorvel {

struct ControlConference {
  std::uint16_t number = 0;
  std::string name;  // CP437 bytes as the board wrote them
  friend bool operator==(const ControlConference&, const ControlConference&) = default;
};

struct ControlDat {
  std::string bbsName;
  std::string packetId;     // after the first comma of line 5, blanks trimmed, upper-cased
  std::string accountName;  // never blank
  std::vector<ControlConference> conferences;  // in the file's order, no number twice
};

// Fails on a file over the size limit, fewer than 11 lines, no packet ID, a blank account name,
// a count or conference number that is no number or over 65535, fewer pairs than line 11
// promises, or a conference number listed twice: the file is not what we take it for, so none
// of its conferences is trusted.
BoardRead<ControlDat> parseControlDat(std::string_view bytes);

}  // namespace quorvel
