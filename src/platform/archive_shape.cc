#include "platform/archive_shape.h"

#include <string_view>
#include <unordered_set>

#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

// Unpacked as a path: one that starts at the root or a drive, or climbs out with "..", lands
// outside the folder. Both separators count, as unpackers on DOS and Windows take either.
bool leavesItsFolder(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = name.find_first_of("/\\", start);
    const std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace

Status archiveShapeRefusal(const std::vector<MemberFacts>& members) {
  const auto refused = [](Cause cause) { return Status::failure(error::kInternalError, cause); };
  std::unordered_set<std::string> seen;
  seen.reserve(members.size());
  for (const MemberFacts& member : members) {
    if (leavesItsFolder(member.name)) return refused(Cause::unsafeMember);
    if (member.name.back() == '/' || member.name.back() == '\\') {
      return refused(Cause::folderMember);
    }
    if (member.link) return refused(Cause::linkMember);
    if (member.encrypted) return refused(Cause::encryptedMember);
    if (!seen.insert(upperCaseAscii(member.name)).second) return refused(Cause::twinMembers);
  }
  return Status::success();
}

}  // namespace quorvel
