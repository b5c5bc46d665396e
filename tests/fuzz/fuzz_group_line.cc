// A group list line: comments are told by their first byte that is no blank, the fields of a
// recipient, put back with single blanks, give the line's start, and the privacy marker is set
// exactly when anything follows them.
#include "group/group_line.h"

#include <string>

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = quorvel::fuzz::bytesOf(data, size);
  const quorvel::GroupLine parsed = quorvel::parseGroupLine(line);
  using Kind = quorvel::GroupLine::Kind;
  // A comment is a line whose first byte that is no blank is ";" or "#".
  const std::size_t start = line.find_first_not_of(' ');
  QUORVEL_CHECK((parsed.kind == Kind::comment) ==
                (start != std::string_view::npos && (line[start] == ';' || line[start] == '#')));
  if (parsed.kind != Kind::recipient) {
    QUORVEL_CHECK(parsed.packetId.empty() && parsed.toName.empty() && parsed.conference.empty());
    return 0;
  }
  QUORVEL_CHECK(!parsed.packetId.empty() && !parsed.toName.empty() && !parsed.conference.empty());
  QUORVEL_CHECK(parsed.packetId.find(' ') == std::string::npos);
  QUORVEL_CHECK(parsed.conference.find(' ') == std::string::npos);
  QUORVEL_CHECK(parsed.toName.find(';') == std::string::npos);
  const std::string rebuilt = parsed.packetId + " " + parsed.toName + " " + parsed.conference;
  QUORVEL_CHECK(rebuilt.size() <= line.size());
  QUORVEL_CHECK(quorvel::fuzz::normalized(line.substr(0, rebuilt.size())) ==
                quorvel::fuzz::normalized(rebuilt));
  QUORVEL_CHECK(rebuilt.size() == line.size() || line[rebuilt.size()] == ' ');
  QUORVEL_CHECK((parsed.statusFlag == '*') == (line.size() > rebuilt.size() + 1));
  return 0;
}
