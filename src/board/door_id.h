// DOOR.ID, what the board's mail door says of itself: "KEY = value" lines, or a bare key such as
// RECEIPT; keys without regard to case, blanks around the "=" and the value dropped. The keys
// kept are DOOR, VERSION, SYSTEM, CONTROLNAME, CONTROLTYPE (any number, up to kMaxControlTypes),
// RECEIPT, MIXEDCASE and FIDOTAG; others are passed over. The limits of board_file_text.h hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "board/board_problem.h"

namespace quorvel {

struct DoorId {
  std::string door;  // empty when the file has no such key
  std::string version;
  std::string system;
  std::string controlName;                // where control messages go, e.g. "SBBS"
  std::vector<std::string> controlTypes;  // ADD, DROP, REQUEST, ... in the file's order
  bool receipt = false;                   // a RECEIPT line: the door sends return receipts
  bool mixedCase = false;                 // MIXEDCASE = YES (any case): names may keep theirs
  bool fidoTag = false;                   // FIDOTAG = YES
};

// Fails on a file over the size limit, a line with nothing before its "=", a key other than
// CONTROLTYPE given twice (which of two values would be the board's?), or too many CONTROLTYPE
// lines.
BoardRead<DoorId> parseDoorId(std::string_view bytes);

}  // namespace quorvel
