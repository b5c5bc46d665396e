#include "packet/packet_writer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <span>

#include "text/error_numbers.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

constexpr int kRecordBytes = static_cast<int>(kRecordSize);

std::string_view trimmedId(std::string_view packetId) {
  return trimLeadingBlanks(trimTrailingBlanks(packetId));
}

// Blanks up to this many bytes go out with the message in its one write; more (a damaged count
// of a packet from elsewhere) in portions, so memory stays bounded.
constexpr std::uint64_t kPaddingInOneWrite = 64 * 1024;

// The whole message as it goes to disk: blanks completing the last message of the packet (or
// its torn ID record), the packet-ID record when the packet is empty, then the header and the
// text records.
// Built in bytes, whose memory serves message after message.
void messageBytes(std::uint64_t length, std::string_view fill, std::string_view packetId,
                  const MessageHeader& header, const BlockList& blocks, std::string& bytes) {
  bytes.clear();
  bytes.reserve(fill.size() + 2 * kRecordSize + blocks.records.size());
  bytes += fill;
  if (length == 0) bytes += leftField(packetId, kRecordBytes);
  assert(header.bytes.size() == kRecordSize);
  bytes += header.bytes;
  bytes += blocks.records;  // whole records already
}

// Reads up to record.size() bytes at offset, as many as the file holds.
Result<std::size_t> readFully(PacketFile& packet, std::uint64_t offset, std::span<char> record) {
  std::size_t got = 0;
  while (got < record.size()) {
    const Result<std::size_t> count = packet.readAt(offset + got, record.subspan(got));
    if (!count.ok()) return count.status();
    if (count.value() == 0) break;
    got += count.value();
  }
  return got;
}

struct Walk {
  enum class End { whole, damaged, readFailed };
  End end = End::whole;
  VerifiedPackets::Verified verified;  // the whole messages found
  std::uint64_t padding = 0;           // blanks that complete the last message
  int completedMessage = 0;            // the number of the message they complete
  int completedBlockCount = 0;         // and its records
  std::uint64_t damagedRecord = 0;
  int errorNumber = 0;
  // The packet ends in the start of a header, cut before its block count: no reader can use it,
  // and the new message takes its place.
  std::optional<std::uint64_t> headerFragmentAt;
};

// Walks the messages of a packet of length bytes by their block counts, from where the last
// verified message ended; one header read per message.
Walk walkMessages(PacketFile& packet, std::uint64_t length, VerifiedPackets::Verified from) {
  Walk walk;
  // A packet shorter than the verified end is not the one verified: walk it from its start.
  if (from.end < kRecordSize || from.end > length) from = {kRecordSize, 0};
  walk.verified = from;
  std::uint64_t position = from.end;
  std::array<char, kRecordSize> record{};
  while (position < length) {
    const Result<std::size_t> got = readFully(packet, position, record);
    if (!got.ok()) {
      walk.end = Walk::End::readFailed;
      walk.errorNumber = got.errorNumber();
      return walk;
    }
    const std::string_view header(record.data(), got.value());
    if (header.size() < kActiveFlagField.end() && position + header.size() == length) {
      walk.headerFragmentAt = position;
      return walk;
    }
    const std::optional<int> count = header.size() >= kActiveFlagField.end()
                                         ? blockCountOf(fieldOf(header, kBlockCountField))
                                         : std::nullopt;
    if (!count || *count < 1 || fieldOf(header, kActiveFlagField)[0] != kActiveFlag) {
      walk.end = Walk::End::damaged;
      walk.damagedRecord = position / kRecordSize + 1;
      return walk;
    }
    const std::uint64_t next = position + static_cast<std::uint64_t>(*count) * kRecordSize;
    if (next > length) {
      // Cut off after its header's count: blanks complete it, and nothing of it is lost.
      walk.padding = next - length;
      walk.completedMessage = walk.verified.messages + 1;
      walk.completedBlockCount = *count;
      return walk;
    }
    position = next;
    walk.verified = {position, walk.verified.messages + 1};
  }
  return walk;
}

AppendOutcome failed(AppendOutcome outcome, AppendOutcome::Kind kind, Status status) {
  outcome.kind = kind;
  outcome.errorNumber = status.errorNumber;
  return outcome;
}

// The trimmed ID names a file in the current directory.
bool isFileId(std::string_view id) {
  const auto refused = [](char c) {
    return c == '/' || c == '\\' || c == '*' || c == '?' || c == '\0';
  };
  return !id.empty() && id != "." && id != ".." && std::ranges::none_of(id, refused);
}

}  // namespace

bool namesPacketFile(std::string_view packetId) { return isFileId(trimmedId(packetId)); }

Result<std::string> packetFileName(std::string_view packetId) {
  const std::string_view id = trimmedId(packetId);
  if (!isFileId(id)) return Status::failure(error::kBadFileName);
  std::string name;
  name.reserve(id.size() + 4);
  name.append(id).append(".MSG");
  return name;
}

AppendOutcome appendToPacket(FileSystem& fileSystem, VerifiedPackets& verified,
                             std::string_view packetId, const MessageHeader& header,
                             const BlockList& blocks, std::string& buffer,
                             const std::function<void(std::string_view)>& onLockWait) {
  AppendOutcome outcome;
  const Result<std::string> name = packetFileName(packetId);
  outcome.fileName = name.ok() ? name.value() : std::string(trimmedId(packetId)) + ".MSG";
  if (!name.ok()) return failed(outcome, AppendOutcome::Kind::notOpened, name.status());

  // A run that waited for the lock of a packet its creator then removed (the creator's first
  // write failed) would write into a file no directory holds: it opens the packet again.
  std::unique_ptr<PacketFile> opened;
  for (int attempt = 0;; ++attempt) {
    Result<std::unique_ptr<PacketFile>> next = fileSystem.openPacket(name.value());
    if (!next.ok()) {
      if (next.errorNumber() == error::kPathFileAccess) {
        outcome.entryKind = fileSystem.entryKind(name.value());
      }
      return failed(outcome, AppendOutcome::Kind::notOpened, next.status());
    }
    opened = std::move(next).value();
    // Every write would fail on it: say so before trying rather than after a half-done write.
    if (opened->access() == PacketAccess::readOnly) {
      return failed(outcome, AppendOutcome::Kind::notWritten,
                    Status::failure(error::kPathFileAccess));
    }
    // Held from reading the length to the end of the write, so two runs cannot both append at
    // the same offset; closing the packet releases it.
    const std::function<void()> noticeWait = [&] {
      if (onLockWait) onLockWait(outcome.fileName);
    };
    if (const Status locked = opened->lockExclusive(noticeWait); !locked.ok()) {
      return failed(outcome, AppendOutcome::Kind::notWritten, locked);
    }
    const Result<bool> removed = opened->removed();
    if (!removed.ok()) return failed(outcome, AppendOutcome::Kind::notWritten, removed.status());
    if (!removed.value()) break;
    (void)opened->close();
    if (attempt == 16) {
      return failed(outcome, AppendOutcome::Kind::notWritten,
                    Status::failure(error::kPathFileAccess));
    }
  }
  PacketFile& packet = *opened;
  VerifiedPackets::Verified& known = verified.of(outcome.fileName);

  const Result<std::uint64_t> length = packet.length();
  if (!length.ok()) return failed(outcome, AppendOutcome::Kind::notWritten, length.status());

  std::uint64_t padding = 0;  // blanks that complete the packet's last message
  std::string fill;           // or the bytes that complete its torn ID record
  std::uint64_t offset = length.value();
  std::string fragment;  // a header fragment the message is written over, to put back on failure
  // The messages known whole once this one is written; unset when the packet was not walked.
  std::optional<int> messagesAfter;
  if (length.value() < kRecordSize) {
    messagesAfter = 1;
    if (length.value() != 0) {
      // A torn ID record; one this program began is completed as it was meant to be.
      std::array<char, kRecordSize> record{};
      const Result<std::size_t> got = packet.access() == PacketAccess::writeOnly
                                          ? Result<std::size_t>(std::size_t{0})
                                          : readFully(packet, 0, record);
      if (!got.ok()) return failed(outcome, AppendOutcome::Kind::notRead, got.status());
      const std::string id = leftField(trimmedId(packetId), kRecordBytes);
      const std::string_view torn(record.data(), got.value());
      fill = got.value() == length.value() && id.starts_with(torn)
                 ? id.substr(torn.size())
                 : blanks(kRecordBytes - static_cast<int>(length.value()));
      outcome.completedPartialRecord = true;
    }
  } else if (packet.access() == PacketAccess::writeOnly) {
    // It cannot be walked; a torn record is still completed so records stay aligned.
    if (const std::uint64_t torn = length.value() % kRecordSize; torn != 0) {
      padding = kRecordSize - torn;
      outcome.completedPartialRecord = true;
    }
  } else {
    const Walk walk = walkMessages(packet, length.value(), known);
    known = walk.verified;
    if (walk.end == Walk::End::readFailed) {
      return failed(outcome, AppendOutcome::Kind::notRead, Status::failure(walk.errorNumber));
    }
    if (walk.end == Walk::End::damaged) {
      outcome.damagedRecord = walk.damagedRecord;
      return failed(outcome, AppendOutcome::Kind::damaged, Status::failure(error::kInternalError));
    }
    if (walk.headerFragmentAt) {
      offset = *walk.headerFragmentAt;
      fragment.resize(static_cast<std::size_t>(length.value() - offset));
      const Result<std::size_t> got = readFully(packet, offset, fragment);
      if (!got.ok()) return failed(outcome, AppendOutcome::Kind::notRead, got.status());
      outcome.droppedHeaderBytes = fragment.size();
    }
    padding = walk.padding;
    messagesAfter = walk.verified.messages + (walk.completedMessage != 0 ? 2 : 1);
    outcome.completedMessage = walk.completedMessage;
    outcome.completedBlockCount = walk.completedBlockCount;
  }

  Status written = Status::success();
  if (padding > kPaddingInOneWrite) {
    const std::string portion(static_cast<std::size_t>(kPaddingInOneWrite), ' ');
    for (; written.ok() && padding > kPaddingInOneWrite;) {
      written = packet.writeAt(offset, portion);
      offset += kPaddingInOneWrite;
      padding -= kPaddingInOneWrite;
    }
  }
  if (written.ok()) {
    if (padding != 0) fill = std::string(static_cast<std::size_t>(padding), ' ');
    messageBytes(length.value(), fill, packetId, header, blocks, buffer);
    written = packet.writeAt(offset, buffer);
    offset += buffer.size();
  }
  if (!written.ok()) {
    // Cut back before reporting: a reader misreads every message after a torn one. A packet
    // this append created goes again, so a failure leaves no trace.
    Status cut = Status::failure(written.errorNumber);
    if (packet.created() && length.value() == 0) cut = packet.remove();
    if (!cut.ok()) cut = packet.truncate(length.value());
    if (cut.ok() && !fragment.empty()) {
      cut = packet.writeAt(length.value() - fragment.size(), fragment);
    }
    (void)packet.close();
    outcome.completedPartialRecord = false;
    outcome.completedMessage = 0;
    outcome.completedBlockCount = 0;
    outcome.droppedHeaderBytes = 0;
    return failed(outcome,
                  cut.ok() ? AppendOutcome::Kind::notWritten : AppendOutcome::Kind::partialLeft,
                  written);
  }
  // Some file systems report a failed write only here: the message may not be on the disk.
  if (const Status closed = packet.close(); !closed.ok()) {
    return failed(outcome, AppendOutcome::Kind::notClosed, closed);
  }
  if (messagesAfter) known = {offset, *messagesAfter};
  return outcome;
}

AppendOutcome appendToPacket(FileSystem& fileSystem, VerifiedPackets& verified,
                             std::string_view packetId, const MessageHeader& header,
                             const BlockList& blocks) {
  std::string buffer;
  return appendToPacket(fileSystem, verified, packetId, header, blocks, buffer);
}

AppendOutcome appendToPacket(FileSystem& fileSystem, std::string_view packetId,
                             const MessageHeader& header, const BlockList& blocks) {
  VerifiedPackets verified;
  std::string buffer;
  return appendToPacket(fileSystem, verified, packetId, header, blocks, buffer);
}

}  // namespace quorvel
