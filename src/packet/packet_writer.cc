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

// A message cut short is completed with blanks up to this much more than it still has.
constexpr std::uint64_t kCompletionSlack = 1024 * 1024;

// Record 1 holds the ID, then blanks; boards compare it without regard to case.
bool isIdRecordOf(std::string_view record, std::string_view id) {
  if (record.size() != kRecordSize) return false;
  return upperCaseAscii(record.substr(0, id.size())) == upperCaseAscii(id) &&
         record.find_first_not_of(' ', id.size()) == std::string_view::npos;
}

// Where the header of the message a walk stopped in begins.
std::uint64_t lastHeaderOffset(const WalkEnd& walk) { return (walk.record - 1) * kRecordSize; }

// What an append will do, found under the lock before anything is written: a dry run stops here.
struct AppendPlan {
  std::uint64_t length = 0;   // the packet's length as found
  std::uint64_t offset = 0;   // where the message's bytes go
  std::uint64_t padding = 0;  // blanks that complete the packet's last message
  std::string fill;           // or the bytes that complete its torn ID record
  // A header fragment the message is written over, to put back should the write fail.
  std::string fragment;
  // The messages known whole once this one is written; unset when the packet was not walked.
  std::optional<int> messagesAfter;
};

struct Refusal {
  AppendOutcome::Kind kind;
  Status status;
};

// Plans the append to the packet of length bytes. The outcome gains what the append completes
// or drops, and the record of a damage; known what the walk found whole.
std::optional<Refusal> planAppend(PacketFile& packet, std::uint64_t length, std::string_view id,
                                  VerifiedPackets::Verified& known, AppendPlan& plan,
                                  AppendOutcome& outcome) {
  plan.length = length;
  plan.offset = length;
  if (length < kRecordSize) {
    plan.messagesAfter = 1;
    if (length == 0) return std::nullopt;
    // A torn ID record; one this program began is completed as it was meant to be.
    std::array<char, kRecordSize> record{};
    const Result<std::size_t> got = packet.access() == PacketAccess::writeOnly
                                        ? Result<std::size_t>(std::size_t{0})
                                        : readPacketBytes(packet, 0, record);
    if (!got.ok()) return Refusal{AppendOutcome::Kind::notRead, got.status()};
    const std::string wanted = leftField(id, kRecordBytes);
    const std::string_view torn(record.data(), got.value());
    plan.fill = got.value() == length && wanted.starts_with(torn)
                    ? wanted.substr(torn.size())
                    : blanks(kRecordBytes - static_cast<int>(length));
    outcome.completedPartialRecord = true;
    return std::nullopt;
  }
  if (packet.access() == PacketAccess::writeOnly) {
    // It cannot be walked; a torn record is still completed so records stay aligned.
    if (const std::uint64_t torn = length % kRecordSize; torn != 0) {
      plan.padding = kRecordSize - torn;
      outcome.completedPartialRecord = true;
    }
    return std::nullopt;
  }
  // Walked from its start (a packet shorter than what was verified is another file): boards
  // compare record 1 with the packet's ID, and a file whose first record is no ID record (a
  // text, say, under the packet's name) is no packet, so nothing goes into it.
  const auto idRecordRefusal = [&]() -> std::optional<Refusal> {
    std::array<char, kRecordSize> record{};
    const Result<std::size_t> got = readPacketBytes(packet, 0, record);
    if (!got.ok()) return Refusal{AppendOutcome::Kind::notRead, got.status()};
    if (!isIdRecordOf(std::string_view(record.data(), got.value()), id)) {
      return Refusal{AppendOutcome::Kind::notAPacket, Status::failure(error::kInternalError)};
    }
    return std::nullopt;
  };
  const bool resumed = known.whole.offset >= kRecordSize && known.whole.offset <= length;
  if (!resumed) {
    if (std::optional<Refusal> refusal = idRecordRefusal()) return refusal;
  }
  Result<WalkEnd> walked = walkPacketFile(packet, length, known.whole);
  if (!walked.ok()) return Refusal{AppendOutcome::Kind::notRead, walked.status()};
  // Another program may have written the packet anew since this run walked it, so that the
  // point it resumes from is inside some other message: only a walk from the start may call it
  // damaged or cut short.
  if (resumed && walked.value().stop != WalkStop::whole) {
    if (std::optional<Refusal> refusal = idRecordRefusal()) return refusal;
    walked = walkPacketFile(packet, length, WalkPoint{});
    if (!walked.ok()) return Refusal{AppendOutcome::Kind::notRead, walked.status()};
  }
  const WalkEnd& walk = walked.value();
  known.whole = walk.whole;
  const bool damaged = walk.damaged();
  // A count that claims far more than is there is no message cut short: completing it would
  // grow the packet by whatever the count says.
  const bool overclaimed = walk.stop == WalkStop::pastEnd &&
                           walk.missingBytes > (length - lastHeaderOffset(walk)) + kCompletionSlack;
  if (damaged || overclaimed) {
    outcome.damagedRecord = walk.record;
    if (overclaimed) outcome.overclaimedBytes = walk.missingBytes;
    return Refusal{AppendOutcome::Kind::damaged, Status::failure(error::kInternalError)};
  }
  if (walk.stop == WalkStop::headerFragment) {
    plan.offset = walk.whole.offset;
    plan.fragment.resize(static_cast<std::size_t>(length - plan.offset));
    const Result<std::size_t> got = readPacketBytes(packet, plan.offset, plan.fragment);
    if (!got.ok()) return Refusal{AppendOutcome::Kind::notRead, got.status()};
    outcome.droppedHeaderBytes = plan.fragment.size();
  }
  if (walk.stop == WalkStop::pastEnd) {
    // Cut off after its header's count: blanks complete it, and nothing of it is lost.
    plan.padding = walk.missingBytes;
    outcome.completedMessage = walk.message;
    outcome.completedBlockCount = walk.blockCount;
    outcome.completedBytes = walk.missingBytes;
  }
  plan.messagesAfter = walk.whole.messages + (walk.stop == WalkStop::pastEnd ? 2 : 1);
  return std::nullopt;
}

// A packet this append created and cannot write goes again, so a failure leaves no trace; the
// failure is what is told.
Status withoutTrace(PacketFile& packet, Status failure) {
  if (packet.created()) (void)packet.remove();
  return failure;
}

AppendOutcome failed(AppendOutcome outcome, AppendOutcome::Kind kind, Status status) {
  outcome.kind = kind;
  outcome.status = status;
  return outcome;
}

// Writes the planned message; the status of the write, which a failure has cut back already.
AppendOutcome writePlan(PacketFile& packet, const AppendPlan& plan, std::string_view id,
                        const MessageHeader& header, const BlockList& blocks, std::string& buffer,
                        AppendOutcome outcome, std::uint64_t& end) {
  std::uint64_t offset = plan.offset;
  std::uint64_t padding = plan.padding;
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
    const std::string fill =
        padding != 0 ? std::string(static_cast<std::size_t>(padding), ' ') : plan.fill;
    messageBytes(plan.length, fill, id, header, blocks, buffer);
    written = packet.writeAt(offset, buffer);
    offset += buffer.size();
  }
  if (!written.ok()) {
    // Cut back before reporting: a reader misreads every message after a torn one. A packet
    // this append created goes again, so a failure leaves no trace.
    Status cut = written;
    if (packet.created() && plan.length == 0) cut = packet.remove();
    if (!cut.ok()) cut = packet.truncate(plan.length);
    if (cut.ok() && !plan.fragment.empty()) {
      cut = packet.writeAt(plan.length - plan.fragment.size(), plan.fragment);
    }
    (void)packet.close();
    outcome.completedPartialRecord = false;
    outcome.completedMessage = 0;
    outcome.completedBlockCount = 0;
    outcome.completedBytes = 0;
    outcome.droppedHeaderBytes = 0;
    return failed(outcome,
                  cut.ok() ? AppendOutcome::Kind::notWritten : AppendOutcome::Kind::partialLeft,
                  written);
  }
  // Some file systems report a failed write only here: the message may not be on the disk.
  if (const Status closed = packet.close(); !closed.ok()) {
    return failed(outcome, AppendOutcome::Kind::notClosed, closed);
  }
  end = offset;
  return outcome;
}

// The bytes the planned message takes: its fill, the ID record of an empty packet, its records.
std::uint64_t plannedBytes(const AppendPlan& plan, const BlockList& blocks) {
  return plan.padding + plan.fill.size() + (plan.length == 0 ? kRecordSize : 0) + kRecordSize +
         blocks.records.size();
}

// The append, or with no message (header and blocks null) what it would meet.
AppendOutcome appendOrInspect(PacketStore& store, VerifiedPackets& verified,
                              std::string_view packetId, const MessageHeader* header,
                              const BlockList* blocks, const AppendOptions& options) {
  AppendOutcome outcome;
  const std::string_view id = trimmedPacketId(packetId);
  outcome.fileName = store.packetName(id);
  if (!isAcceptedPacketId(id)) {
    return failed(outcome, AppendOutcome::Kind::notOpened, Status::failure(error::kBadFileName));
  }
  const bool dryRun = options.mode == AppendMode::plan;
  const PacketOpening opening = dryRun ? PacketOpening::forInspection : PacketOpening::forAppend;

  // A run that waited for the lock of a packet its creator then removed (the creator's first
  // write failed) would write into a file no directory holds: it opens the packet again.
  std::unique_ptr<PacketFile> opened;
  for (int attempt = 0;; ++attempt) {
    Result<std::unique_ptr<PacketFile>> next = store.openPacket(id, opening);
    if (!next.ok()) {
      if (next.errorNumber() == error::kPathFileAccess) outcome.entryKind = store.entryKind(id);
      return failed(outcome, AppendOutcome::Kind::notOpened, next.status());
    }
    opened = std::move(next).value();
    // Every write would fail on it: say so before trying rather than after a half-done write.
    if (const Status refusal = opened->writeRefusal(); !refusal.ok()) {
      return failed(outcome, AppendOutcome::Kind::refused, refusal);
    }
    // Held from reading the length to the end of the write, so two runs cannot both append at
    // the same offset; closing the packet releases it.
    const std::function<void()> noticeWait = [&] {
      if (options.onLockWait) options.onLockWait(outcome.fileName);
    };
    if (const Status locked = opened->lockExclusive(noticeWait); !locked.ok()) {
      return failed(outcome, AppendOutcome::Kind::notWritten, withoutTrace(*opened, locked));
    }
    const Result<bool> removed = opened->removed();
    if (!removed.ok()) {
      return failed(outcome, AppendOutcome::Kind::notWritten,
                    withoutTrace(*opened, removed.status()));
    }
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
  if (!length.ok()) {
    return failed(outcome, AppendOutcome::Kind::notWritten, withoutTrace(packet, length.status()));
  }
  AppendPlan plan;
  // A dry run's earlier messages to this packet were planned, not written: the plan goes on from
  // the packet they would have made.
  const std::uint64_t found =
      dryRun && known.plannedLength != 0 ? known.plannedLength : length.value();
  if (const std::optional<Refusal> refusal = planAppend(packet, found, id, known, plan, outcome)) {
    return failed(outcome, refusal->kind, refusal->status);
  }
  if (header == nullptr || blocks == nullptr) {
    // Looked at only: the walk is kept for the first append. A bare packet the opening made
    // goes again; a store that writes at its commit has made nothing.
    if (packet.created() && !store.keepsArchives()) (void)packet.remove();
    (void)packet.close();
    return outcome;
  }
  std::uint64_t end = plan.offset + plannedBytes(plan, *blocks);
  if (!dryRun) {
    std::string ownBuffer;
    outcome = writePlan(packet, plan, id, *header, *blocks,
                        options.buffer != nullptr ? *options.buffer : ownBuffer, outcome, end);
    if (outcome.kind != AppendOutcome::Kind::appended) return outcome;
  } else {
    known.plannedLength = end;
  }
  if (plan.messagesAfter) known.whole = {end, *plan.messagesAfter};
  outcome.headerOffset = end - kRecordSize - blocks->records.size();
  outcome.firstOfRun = !known.appended;
  known.appended = true;
  return outcome;
}

}  // namespace

AppendOutcome appendToPacket(PacketStore& store, VerifiedPackets& verified,
                             std::string_view packetId, const MessageHeader& header,
                             const BlockList& blocks, const AppendOptions& options) {
  return appendOrInspect(store, verified, packetId, &header, &blocks, options);
}

AppendOutcome inspectPacket(PacketStore& store, VerifiedPackets& verified,
                            std::string_view packetId, const AppendOptions& options) {
  return appendOrInspect(store, verified, packetId, nullptr, nullptr, options);
}

AppendOutcome appendToPacket(PacketStore& store, std::string_view packetId,
                             const MessageHeader& header, const BlockList& blocks) {
  VerifiedPackets verified;
  return appendToPacket(store, verified, packetId, header, blocks);
}

}  // namespace quorvel
