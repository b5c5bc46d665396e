#include "platform/packet_store.h"

#include <algorithm>

#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {

std::string_view trimmedPacketId(std::string_view packetId) {
  return trimLeadingBlanks(trimTrailingBlanks(packetId));
}

bool namesPacketFile(std::string_view packetId) {
  const std::string_view id = trimmedPacketId(packetId);
  const auto refused = [](char c) {
    return c == '/' || c == '\\' || c == '*' || c == '?' || c == '\0';
  };
  return !id.empty() && id != "." && id != ".." && std::ranges::none_of(id, refused);
}

Result<std::string> packetFileName(std::string_view packetId) {
  if (!namesPacketFile(packetId)) return Status::failure(error::kBadFileName);
  std::string name(trimmedPacketId(packetId));
  name += kPacketExtension;
  return name;
}

std::string BarePacketStore::packetName(std::string_view id) const {
  std::string name(id);
  name += kPacketExtension;
  return name;
}

}  // namespace quorvel
