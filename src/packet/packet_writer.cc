#include "packet/packet_writer.h"

#include <algorithm>
#include <cstdint>

#include "packet/record_layout.h"
#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

constexpr int kRecordBytes = static_cast<int>(kRecordSize);

std::string_view trimmedId(std::string_view packetId) {
  return trimLeadingBlanks(trimTrailingBlanks(packetId));
}

// The whole message as it goes to disk: blanks completing a torn last record, the packet-ID
// record when the packet is empty, then the header and the text records.
void messageBytes(std::uint64_t length, std::string_view packetId, const MessageHeader& header,
                  const BlockList& blocks, std::string& bytes) {
  bytes.clear();
  const std::uint64_t torn = length % kRecordSize;
  if (torn != 0) bytes.append(kRecordSize - static_cast<std::size_t>(torn), ' ');
  if (length == 0) bytes += leftField(packetId, kRecordBytes);
  bytes += std::string_view(header.bytes).substr(0, kRecordSize);
  bytes.append(kRecordSize - std::min(header.bytes.size(), kRecordSize), ' ');
  bytes += blocks.records;  // whole records already
}

AppendOutcome failed(AppendOutcome outcome, AppendOutcome::Kind kind, Status status) {
  outcome.kind = kind;
  outcome.errorNumber = status.errorNumber;
  return outcome;
}

}  // namespace

Result<std::string> packetFileName(std::string_view packetId) {
  const std::string_view id = trimmedId(packetId);
  if (id.empty() || id == "." || id == ".." ||
      id.find_first_of(std::string_view("/\\*?\0", 5)) != std::string_view::npos) {
    return Status::failure(error::kBadFileName);
  }
  return std::string(id) + ".MSG";
}

AppendOutcome appendToPacket(FileSystem& fileSystem, std::string_view packetId,
                             const MessageHeader& header, const BlockList& blocks) {
  std::string buffer;
  return appendToPacket(fileSystem, packetId, header, blocks, buffer);
}

AppendOutcome appendToPacket(FileSystem& fileSystem, std::string_view packetId,
                             const MessageHeader& header, const BlockList& blocks,
                             std::string& buffer) {
  AppendOutcome outcome;
  const Result<std::string> name = packetFileName(packetId);
  outcome.fileName = name.ok() ? name.value() : std::string(trimmedId(packetId)) + ".MSG";
  if (!name.ok()) return failed(outcome, AppendOutcome::Kind::notOpened, name.status());

  Result<std::unique_ptr<PacketFile>> opened = fileSystem.openPacket(name.value());
  if (!opened.ok()) return failed(outcome, AppendOutcome::Kind::notOpened, opened.status());
  PacketFile& packet = *opened.value();

  // Every write would fail on it: say so before trying rather than after a half-done write.
  if (packet.access() == PacketAccess::readOnly) {
    return failed(outcome, AppendOutcome::Kind::notWritten,
                  Status::failure(error::kPathFileAccess));
  }
  // Held from reading the length to the end of the write, so two runs cannot both append at
  // the same offset; the packet's destruction releases it.
  if (const Status locked = packet.lockExclusive(); !locked.ok()) {
    return failed(outcome, AppendOutcome::Kind::notWritten, locked);
  }
  const Result<std::uint64_t> length = packet.length();
  if (!length.ok()) return failed(outcome, AppendOutcome::Kind::notWritten, length.status());

  outcome.completedPartialRecord = length.value() % kRecordSize != 0;
  messageBytes(length.value(), packetId, header, blocks, buffer);
  if (const Status written = packet.writeAt(length.value(), buffer); !written.ok()) {
    // Cut back before reporting: a reader misreads every message after a torn one. A failed
    // cut changes nothing about what the user must hear, the write's error.
    (void)packet.truncate(length.value());
    outcome.completedPartialRecord = false;
    return failed(outcome, AppendOutcome::Kind::notWritten, written);
  }
  return outcome;
}

}  // namespace quorvel
