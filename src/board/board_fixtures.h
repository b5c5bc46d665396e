// The board's packet files for the tests, laid out line by line as boards write them.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "board/board_problem.h"

namespace quorvel {

// A failed expectation shows the problem as the user would read it.
inline void PrintTo(const BoardProblem& p, std::ostream* os) { *os << describeBoardProblem(p); }

namespace fixtures {

// (number line, name line) as they stand in the file: a test may put anything in either.
using ConferenceLines = std::vector<std::pair<std::string, std::string>>;

struct ControlDatFile {
  std::string bbsName = "Kiln BBS";
  std::string serialAndId = "30441,KILNBBS";
  std::string accountName = "TOMAS PELLIGREW";
  ConferenceLines conferences = {
      {"0", "E-mail"}, {"1", "General"}, {"2", "Pottery"}, {"10", "Glazes"}, {"11", "Firing"}};
  std::optional<std::string> countLine;  // none: the number of conferences minus 1
  std::string lineEnd = "\r\n";
  bool fileNamesAfter = true;  // the welcome, news and goodbye files' names after the pairs

  std::string bytes() const {
    const std::string count =
        countLine ? *countLine : std::to_string(static_cast<long>(conferences.size()) - 1);
    std::string file;
    for (const std::string& line :
         {bbsName, std::string("Kiln, Ohio"), std::string("555-0123"),
          std::string("Jo Hargreave, Sysop"), serialAndId, std::string("12-22-2026,10:14:30"),
          accountName, std::string(""), std::string("0"), std::string("17"), count}) {
      file += line + lineEnd;
    }
    for (const auto& [number, name] : conferences) file += number + lineEnd + name + lineEnd;
    if (!fileNamesAfter) return file;
    for (const char* name : {"WELCOME", "NEWS", "GOODBYE"}) file += name + lineEnd;
    return file;
  }
};

// Lines joined by CR LF, the last one ended too.
inline std::string crLfLines(const std::vector<std::string>& lines) {
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  return file;
}

}  // namespace fixtures
}  // namespace quorvel
