#include "driver/remove_message.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "driver/exit_status.h"
#include "driver/failure_words.h"
#include "driver/report.h"
#include "driver/show_files.h"
#include "packet/message_header.h"
#include "packet/message_removal.h"
#include "packet/packet_check.h"
#include "text/error_numbers.h"
#include "text/headers_dat.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

// Past every message a packet can hold: larger numbers are as far out of range.
constexpr std::uint64_t kNumberCeiling = std::uint64_t{1} << 40;

// Digits only, from 1; one past kNumberCeiling is kNumberCeiling.
std::optional<std::uint64_t> messageNumber(std::string_view text) {
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    value = std::min(kNumberCeiling, value * 10 + static_cast<std::uint64_t>(c - '0'));
  }
  if (value == 0) return std::nullopt;
  return value;
}

struct Target {
  std::string id;  // upper-cased, as the program forms packet names
  bool archive = false;
};

// BBSID.MSG or BBSID.REP in the current folder, the stores' names for a packet.
std::optional<Target> targetOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string extension = upperCase(name.substr(dot));
  const std::string_view id = name.substr(0, dot);
  if (!isAcceptedPacketId(id) || trimmedPacketId(id) != id) return std::nullopt;
  if (extension == kPacketExtension) return Target{upperCase(id), false};
  if (extension == kArchiveExtension) return Target{upperCase(id), true};
  return std::nullopt;
}

std::string plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

class Removal {
 public:
  Removal(const Platform& platform, const RemoveRequest& request, Target target,
          std::uint64_t number)
      : platform_(platform),
        name_(platform.codec.fromHost(request.packet)),
        target_(std::move(target)),
        number_(number),
        // As typed, so a number past the ceiling is named as it was given.
        numberText_(request.number.substr(
            std::min(request.number.find_first_not_of('0'), request.number.size()))),
        dryRun_(request.dryRun) {}

  int bare();
  int archive();

 private:
  int fail(std::string_view what, int status) {
    platform_.err.writeMessageLine(name_ + ": " + std::string(what));
    return status;
  }
  int cannotBeRead(Status why) {
    return fail("cannot be read: " + failureReason(why, FailureLine::file), exitStatus::kNoInput);
  }
  int cannotBeWritten(Status why, std::string_view unchanged) {
    return fail("cannot be written: " + failureReason(why, FailureLine::file) + "; " +
                    std::string(unchanged),
                exitStatus::kIoError);
  }
  int copyFailed(const CopyFailure& failure, std::string_view unchanged) {
    return failure.step == CopyStep::read ? cannotBeRead(failure.status)
                                          : cannotBeWritten(failure.status, unchanged);
  }
  // The refusal of a packet whose message cannot be taken out (its status), or 0.
  int refusal(const FoundMessage& found);
  // "message 2 (to ADA, subject "Notice")".
  std::string described(const FoundMessage& found) const;
  void said(const std::string& line) { platform_.out.writeMessageLine(name_ + ": " + line); }
  // The line of a dry run.
  int wouldGo(const FoundMessage& found, std::string_view beside = {});
  std::string left(const FoundMessage& found) const;
  // What the store did on its own, on standard error.
  void tellNotices(PacketStore& store);

  const Platform& platform_;
  const std::string name_;  // as typed, for every line
  const Target target_;
  const std::uint64_t number_;
  const std::string numberText_;
  const bool dryRun_;
};

int Removal::refusal(const FoundMessage& found) {
  if (const std::optional<PacketProblem> stop = stopProblem(found.walked)) {
    return fail("not a whole reply packet: " + problemText(*stop), exitStatus::kDataError);
  }
  if (!found.span) {
    const auto held = static_cast<std::uint64_t>(found.walked.whole.messages);
    return fail("no message " + numberText_ + ": it holds " +
                    (held == 0 ? std::string("none") : plural(held, "message", "messages")),
                exitStatus::kDataError);
  }
  return 0;
}

std::string Removal::described(const FoundMessage& found) const {
  const MessageHeader header{found.header};
  return "message " + numberText_ + " (to " +
         std::string(trimTrailingBlanks(fieldOf(found.header, kToField))) + ", subject \"" +
         std::string(trimTrailingBlanks(header.subjectField())) + "\")";
}

std::string Removal::left(const FoundMessage& found) const {
  const auto remaining = static_cast<std::uint64_t>(found.walked.whole.messages) - 1;
  return remaining == 0 ? "none left" : std::to_string(remaining) + " left";
}

int Removal::wouldGo(const FoundMessage& found, std::string_view beside) {
  said(described(found) + " would be removed, " + left(found) + std::string(beside) +
       "; nothing was changed");
  return exitStatus::kSuccess;
}

// Why the store's file for the ID cannot be the packet to take a message from: missing, or no
// regular file; none when it is one.
std::optional<Status> notThere(PacketStore& store, std::string_view id) {
  switch (store.entryKind(id)) {
    case EntryKind::missing:
      return Status::failure(error::kFileNotFound);
    case EntryKind::regularFile:
      return std::nullopt;
    default:
      return Status::failure(error::kPathFileAccess);
  }
}

int Removal::bare() {
  PacketStore& store = platform_.packets;
  const std::string_view id = target_.id;
  // A removal never makes a packet: a missing one is not opened, which would create it.
  if (const std::optional<Status> absent = notThere(store, id)) return cannotBeRead(*absent);
  const PacketOpening opening = dryRun_ ? PacketOpening::forInspection : PacketOpening::forAppend;
  std::unique_ptr<PacketFile> packet;
  // As a post does: a packet renamed over or removed while this run waited for its lock is
  // opened again.
  for (int attempt = 0;; ++attempt) {
    Result<std::unique_ptr<PacketFile>> opened = store.openPacket(id, opening);
    if (!opened.ok()) return cannotBeRead(opened.status());
    packet = std::move(opened).value();
    const Status locked = packet->lockExclusive([&] {
      platform_.err.writeMessageLine("Waiting for " + name_ + ": another run is posting to it");
    });
    if (!locked.ok()) return cannotBeWritten(locked, "the packet is as it was");
    const Result<bool> removed = packet->removed();
    if (!removed.ok()) return cannotBeRead(removed.status());
    if (!removed.value()) break;
    (void)packet->close();
    if (attempt == 16) return cannotBeRead(Status::failure(error::kPathFileAccess));
  }
  if (packet->created()) {
    // Gone between the look and the opening, which made it anew: it goes again.
    (void)packet->remove();
    (void)packet->close();
    return cannotBeRead(Status::failure(error::kFileNotFound));
  }
  const Result<std::uint64_t> length = packet->length();
  if (!length.ok()) return cannotBeRead(length.status());
  const Result<FoundMessage> found = findMessage(*packet, length.value(), number_);
  if (!found.ok()) return cannotBeRead(found.status());
  if (const int refused = refusal(found.value()); refused != 0) return refused;
  constexpr std::string_view kUnchanged = "the packet is as it was";
  // A dry run is refused what the removal would be refused.
  if (const Status refused = packet->writeRefusal(); !refused.ok()) {
    return cannotBeWritten(refused, kUnchanged);
  }
  if (dryRun_) return wouldGo(found.value());
  Result<std::unique_ptr<PacketReplacement>> replacement = packet->replacement();
  if (!replacement.ok()) return cannotBeWritten(replacement.status(), kUnchanged);
  PacketReplacement& copy = *replacement.value();
  if (const std::optional<CopyFailure> failed =
          copyWithout(*packet, length.value(), *found.value().span,
                      [&copy](std::uint64_t offset, std::string_view bytes) {
                        return copy.writeAt(offset, bytes);
                      })) {
    return copyFailed(*failed, kUnchanged);
  }
  if (const Status replaced = copy.replace(); !replaced.ok()) {
    return cannotBeWritten(replaced, kUnchanged);
  }
  // Only read: what closing it says does not touch the new packet. Closing releases the lock.
  (void)packet->close();
  said(described(found.value()) + " removed, " + left(found.value()));
  if (const Status synced = copy.syncFolder(); !synced.ok()) {
    return fail("the folder cannot be synced (" + failureReason(synced, FailureLine::file) +
                    "): should the system crash now, the message may come back",
                exitStatus::kIoError);
  }
  return exitStatus::kSuccess;
}

int Removal::archive() {
  PacketStore& store = platform_.archives;
  const std::string_view id = target_.id;
  if (const std::optional<Status> absent = notThere(store, id)) return cannotBeRead(*absent);
  const PacketOpening opening = dryRun_ ? PacketOpening::forInspection : PacketOpening::forAppend;
  // Every way out commits, which releases the archive's lock; one that changes nothing leaves
  // the archive as it was first.
  const auto unchanged = [&](int status) {
    store.leaveAsItWas(id);
    tellNotices(store);
    (void)store.commit();
    return status;
  };
  Result<std::unique_ptr<PacketFile>> opened = store.openPacket(id, opening);
  if (!opened.ok()) {
    (void)unchanged(0);
    if (opened.errorNumber() == error::kInternalError &&
        opened.status().cause != Cause::zipLibraryMissing) {
      return fail("not a readable ZIP archive", exitStatus::kDataError);
    }
    return cannotBeRead(opened.status());
  }
  PacketFile& packet = *opened.value();
  const std::string member = target_.id + std::string(kPacketExtension);
  // A dry run is refused what the removal would be refused.
  if (const Status refused = packet.writeRefusal(); !refused.ok()) {
    if (refused.errorNumber == error::kInternalError && refused.cause == Cause::none) {
      return unchanged(fail("not a readable ZIP archive", exitStatus::kDataError));
    }
    return unchanged(cannotBeWritten(refused, "the archive is as it was"));
  }
  if (packet.created()) {
    return unchanged(fail("holds no " + member + " member", exitStatus::kDataError));
  }
  const Result<std::uint64_t> length = packet.length();
  if (!length.ok()) return unchanged(cannotBeRead(length.status()));
  const Result<FoundMessage> found = findMessage(packet, length.value(), number_);
  if (!found.ok()) return unchanged(cannotBeRead(found.status()));
  if (const int refused = refusal(found.value()); refused != 0) return unchanged(refused);
  const MessageSpan span = *found.value().span;
  const Result<std::optional<std::string>> headers = store.companion(id, kHeadersDatName);
  if (!headers.ok()) {
    return unchanged(fail(std::string(kHeadersDatName) + " cannot be read: " +
                              failureReason(headers.status(), FailureLine::archive),
                          exitStatus::kNoInput));
  }
  const bool last = found.value().walked.whole.messages == 1;
  const std::optional<std::string> keptHeaders =
      headers.value() ? std::optional<std::string>(headersDatWithout(*headers.value(), span))
                      : std::nullopt;
  // Without a message left, a file that describes nothing goes with the member.
  const bool headersGo = last && keptHeaders && holdsNoSection(*keptHeaders);
  std::string beside;
  if (last) {
    beside = ": " + member + (headersGo ? " and " + std::string(kHeadersDatName) : "") +
             (dryRun_ ? " would be" : "") + " taken out of the archive";
  }
  if (dryRun_) return unchanged(wouldGo(found.value(), beside));

  constexpr std::string_view kUnchanged = "the archive is as it was";
  // The run's copy of the member only: the archive changes at commit, or not at all.
  if (last) {
    if (const Status removed = packet.remove(); !removed.ok()) {
      return unchanged(cannotBeWritten(removed, kUnchanged));
    }
  } else if (const std::optional<CopyFailure> failed =
                 removeInPlace(packet, length.value(), span)) {
    return unchanged(copyFailed(*failed, kUnchanged));
  }
  Status kept = Status::success();
  if (headersGo) {
    kept = store.removeCompanion(id, kHeadersDatName);
  } else if (keptHeaders && *keptHeaders != *headers.value()) {
    kept = store.setCompanion(id, kHeadersDatName, *keptHeaders);
  }
  if (!kept.ok()) return unchanged(cannotBeWritten(kept, kUnchanged));
  (void)packet.close();
  tellNotices(store);
  const std::vector<PacketStore::Failure> failures = store.commit();
  // An archive left without any file is removed rather than written empty. (Looked up again, a
  // name found earlier in the run may read as a link to nothing: anything but the file it was.)
  if (failures.empty() && last && store.entryKind(id) != EntryKind::regularFile) {
    beside += "; the archive, holding nothing else, is removed";
  }
  const std::string removed =
      described(found.value()) + " removed, " + left(found.value()) + beside;
  if (failures.empty()) {
    said(removed);
    return exitStatus::kSuccess;
  }
  const PacketStore::Failure& failure = failures.front();
  const std::string reason = failureReason(failure.status, FailureLine::archive);
  switch (failure.left) {
    case PacketStore::Failure::Left::notSynced:
      said(removed);
      return fail("the folder cannot be synced (" + reason +
                      "): should the system crash now, the message may come back",
                  exitStatus::kIoError);
    case PacketStore::Failure::Left::changedByAnother:
      return fail(
          "cannot be written: another program changed it meanwhile; it is as that "
          "program left it, the message still in it",
          exitStatus::kIoError);
    case PacketStore::Failure::Left::gone:
      return fail("cannot be written: it was removed meanwhile (by an upload?), and stays so",
                  exitStatus::kIoError);
    case PacketStore::Failure::Left::asItWas:
      break;
  }
  return fail("cannot be written: " + reason + "; " + std::string(kUnchanged),
              exitStatus::kIoError);
}

void Removal::tellNotices(PacketStore& store) {
  for (const PacketStore::Notice& notice : store.takeNotices()) {
    switch (notice.kind) {
      case PacketStore::Notice::Kind::leftoversRemoved:
        platform_.err.writeMessageLine(
            notice.packetName + ": " + plural(notice.count, "temporary file", "temporary files") +
            " that a run killed while writing the archive left beside it removed");
        break;
      case PacketStore::Notice::Kind::writtenAnew:
        // Only for a packet that was the run's own from the start; a removal's never is.
        break;
      case PacketStore::Notice::Kind::cutRunFound:
        platform_.err.writeMessageLine(noticeLine(notice));
        break;
    }
  }
  store.noticesTold();
}

}  // namespace

int removeMessage(const RemoveRequest& request, const Platform& platform) {
  const std::optional<std::uint64_t> number = messageNumber(request.number);
  if (!number) {
    platform.err.writeMessageLine(
        "quorvel-show: --remove takes a message's number, from 1 as "
        "the listing numbers them, not \"" +
        platform.codec.fromHost(request.number) + "\"");
    return exitStatus::kUsage;
  }
  std::optional<Target> target = targetOf(platform.codec.fromArgument(request.packet));
  if (!target) {
    platform.err.writeMessageLine(
        "quorvel-show: --remove takes a packet of the current folder, BBSID.MSG or BBSID.REP, "
        "not \"" +
        platform.codec.fromHost(request.packet) + "\"");
    return exitStatus::kUsage;
  }
  const bool archive = target->archive;
  Removal removal(platform, request, std::move(*target), *number);
  const int status = archive ? removal.archive() : removal.bare();
  platform.out.finish();
  platform.err.finish();
  return status;
}

}  // namespace quorvel
