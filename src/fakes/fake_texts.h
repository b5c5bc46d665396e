// Texts that tests post: numbered DOS lines, so each line shows where it ended up.
#pragma once

#include <string>

namespace quorvel {

// "Line 1" to "Line count", each ended by CR LF.
inline std::string dosLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "Line " + std::to_string(i) + "\r\n";
  return text;
}

}  // namespace quorvel
