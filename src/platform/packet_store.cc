/*
 * Builds packet file names from IDs, refuses companion changes for stores without companions, and
 * detects member lists that name a packet ambiguously. The checked path, packetFileName, trims the
 * ID and tests it before adding the extension. BarePacketStore::packetName does neither, so its
 * callers must pass an ID already trimmed and accepted.
 */
#include "platform/packet_store.h"

#include <algorithm>

#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {

std::string_view trimmedPacketId(std::string_view packetId) {
  return trimLeadingBlanks(trimTrailingBlanks(packetId));
}

bool hasPacketIdCharacters(std::string_view id) {
  const auto letterOrDigit = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  // The empty test must come first, since front() on an empty view is undefined.
  return !id.empty() && letterOrDigit(id.front()) &&
         std::ranges::all_of(id, [&](char c) { return letterOrDigit(c) || c == '-' || c == '_'; });
}

bool isAcceptedPacketId(std::string_view packetId) {
  const std::string_view id = trimmedPacketId(packetId);
  // The limit applies after trimming: eight letters with a blank on each side still pass.
  return id.size() <= kPacketIdLimit && hasPacketIdCharacters(id);
}

Result<std::string> packetFileName(std::string_view packetId) {
  if (!isAcceptedPacketId(packetId)) return Status::failure(error::kBadFileName);
  std::string name(trimmedPacketId(packetId));
  name += kPacketExtension;
  return name;
}

std::string BarePacketStore::packetName(std::string_view id) const {
  std::string name(id);
  name += kPacketExtension;
  return name;
}

Status PacketStore::removeCompanion(std::string_view, std::string_view) {
  return Status::failure(error::kPathFileAccess);
}

Status BarePacketStore::setCompanion(std::string_view, std::string_view, std::string) {
  return Status::failure(error::kPathFileAccess);
}

bool namesPacketAmbiguously(std::string_view memberName, const std::vector<std::string>& names) {
  const std::string wanted = upperCaseAscii(memberName);
  int packets = 0;
  for (const std::string& name : names) {
    const std::string upper = upperCaseAscii(name);
    // Exact duplicates count too: "A.MSG" and "a.msg" make 2, hence ambiguous; one or none does
    // not.
    if (upper == wanted) ++packets;
    // "BBSID.MSG/" itself, or anything in a folder of that name.
    if (upper.size() > wanted.size() && upper.starts_with(wanted) && upper[wanted.size()] == '/') {
      // One such entry settles it, even if the packet itself is listed once or never.
      return true;
    }
  }
  return packets > 1;
}

}  // namespace quorvel
