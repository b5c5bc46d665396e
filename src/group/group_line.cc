#include "group/group_line.h"

#include <algorithm>

#include "text/text_rules.h"

namespace quorvel {
namespace {

constexpr char kBlank = ' ';

}  // namespace

GroupLine parseGroupLine(std::string_view line) {
  GroupLine parsed;
  const std::size_t start = line.find_first_not_of(kBlank);
  if (start == std::string_view::npos) {
    parsed.kind = GroupLine::Kind::blank;
    return parsed;
  }
  // A line commented out with "#" (as in shell and configuration files) is no recipient for a
  // packet named "#KILNBBS".
  if (line[start] == ';' || line[start] == '#') {
    parsed.kind = GroupLine::Kind::comment;
    return parsed;
  }
  parsed.kind = GroupLine::Kind::malformed;
  const std::size_t first = line.find(kBlank);
  if (first == std::string_view::npos) return parsed;
  const std::size_t second = line.find(kBlank, first + 1);
  if (second == std::string_view::npos) return parsed;
  // Without a third blank the conference runs to the end of the line.
  const std::size_t third = std::min(line.find(kBlank, second + 1), line.size());

  const std::string_view packetId = line.substr(0, first);
  const std::string_view toName = line.substr(first + 1, second - first - 1);
  const std::string_view conference = line.substr(second + 1, third - second - 1);
  if (packetId.empty() || toName.empty() || conference.empty()) return parsed;

  parsed.kind = GroupLine::Kind::recipient;
  parsed.packetId = upperCase(packetId);
  parsed.toNameAsTyped = toName;
  std::ranges::replace(parsed.toNameAsTyped, ';', kBlank);
  parsed.toName = upperCase(parsed.toNameAsTyped);
  parsed.conference = upperCase(conference);
  // Only whether anything follows the third blank matters, even a lone blank.
  parsed.statusFlag = third + 1 < line.size() ? '*' : ' ';
  return parsed;
}

std::string groupListName(std::string_view groupArg) {
  if (!groupArg.empty()) groupArg.remove_prefix(1);
  return std::string(groupArg) + ".grp";
}

}  // namespace quorvel
