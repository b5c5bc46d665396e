/*
 * Keeps archives in memory as maps from member name to bytes. openPacket copies the packet's
 * member into a scratch store, the caller works on that copy, and commit carries it back. Each
 * archive opened has a record in opened_ with what was read, the version seen, the companions set
 * or removed and any refusal; openedFor finds it again. The methods here change archives_ only
 * during commit, which measures the copy and the version against the record and then clears the
 * records. Companions can therefore be read or changed only between openPacket and commit.
 */
#include "fakes/fake_archive_store.h"

#include <algorithm>
#include <utility>

#include "platform/archive_shape.h"
#include "platform/name_matching.h"
#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

// Gives both fields of an entry the same name so that matchEntry can work on plain names. The
// result is the stored spelling, or nothing when no name matches.
std::optional<std::string> matchIn(std::string_view name, const std::vector<std::string>& names) {
  std::vector<DirectoryEntry> entries;
  for (const std::string& stored : names) entries.push_back(DirectoryEntry{stored, stored});
  return matchEntry(name, entries);
}

// The packet of an archive that cannot be replaced: it says why, and takes nothing.
class RefusedPacket final : public PacketFile {
 public:
  // Takes a refusal that is not ok. Reading finds an empty packet, and locking and closing
  // succeed, so a caller learns of the refusal from writeRefusal or from its first write,
  // truncation or removal, not from a failed read.
  explicit RefusedPacket(Status refusal) : refusal_(refusal) {}
  PacketAccess access() const override { return PacketAccess::readWrite; }
  Status writeRefusal() const override { return refusal_; }
  Result<std::uint64_t> length() override { return std::uint64_t{0}; }
  Result<std::size_t> readAt(std::uint64_t, std::span<char>) override { return std::size_t{0}; }
  Status writeAt(std::uint64_t, std::string_view) override { return refusal_; }
  Status truncate(std::uint64_t) override { return refusal_; }
  using PacketFile::lockExclusive;
  Status lockExclusive(const std::function<void()>&) override { return Status::success(); }
  bool created() const override { return false; }
  Status remove() override { return refusal_; }
  Result<bool> removed() override { return false; }
  Status close() override { return Status::success(); }

 private:
  Status refusal_;
};

}  // namespace

// The run's copy of the member, kept as the real store keeps its copy: a write that fails and is
// not cut back leaves it torn.
class FakeArchiveStore::CopyPacket final : public PacketFile {
 public:
  // torn is the field in the archive's record, where commitOpen reads it, and not a copy. The
  // record has to stay in place while this packet is used for writing, so no write, truncation or
  // removal may follow commit, which clears the records.
  CopyPacket(std::unique_ptr<PacketFile> copy, Status& torn)
      : copy_(std::move(copy)), torn_(torn) {}
  PacketAccess access() const override { return copy_->access(); }
  Status writeRefusal() const override { return copy_->writeRefusal(); }
  Result<std::uint64_t> length() override { return copy_->length(); }
  Result<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) override {
    return copy_->readAt(offset, buffer);
  }
  Status writeAt(std::uint64_t offset, std::string_view bytes) override {
    const Status written = copy_->writeAt(offset, bytes);
    // Only a failure is noted. A later write that succeeds does not make the copy whole again, so
    // it leaves the mark as it is.
    if (!written.ok()) torn_ = written;
    return written;
  }
  Status truncate(std::uint64_t length) override { return cut(copy_->truncate(length)); }
  using PacketFile::lockExclusive;
  Status lockExclusive(const std::function<void()>& beforeWaiting) override {
    return copy_->lockExclusive(beforeWaiting);
  }
  bool created() const override { return copy_->created(); }
  Status remove() override { return cut(copy_->remove()); }
  Result<bool> removed() override { return copy_->removed(); }
  Status close() override { return copy_->close(); }

 private:
  // A copy cut back or removed is no longer torn, so success clears the mark. If the cut fails on
  // a torn copy, its status replaces the write's and commit reports that one; if it fails on a
  // whole copy, the mark stays clear.
  Status cut(Status status) {
    if (status.ok()) {
      torn_ = Status::success();
    } else if (!torn_.ok()) {
      torn_ = status;
    }
    return status;
  }

  std::unique_ptr<PacketFile> copy_;
  Status& torn_;
};

std::optional<std::string> FakeArchiveStore::storedName(std::string_view name) const {
  std::vector<std::string> names;
  for (const auto& [stored, members] : archives_) names.push_back(stored);
  return matchIn(name, names);
}

// Looks for exactly this key, unlike storedName, and returns a copy of the members, so changing
// the result does not change the store.
std::optional<FakeArchiveStore::Members> FakeArchiveStore::archive(std::string_view name) const {
  const auto found = archives_.find(std::string(name));
  if (found == archives_.end()) return std::nullopt;
  return found->second;
}

std::string FakeArchiveStore::packetName(std::string_view id) const {
  std::string name(id);
  name += kArchiveExtension;
  return name;
}

EntryKind FakeArchiveStore::entryKind(std::string_view id) {
  return storedName(packetName(id)) ? EntryKind::regularFile : EntryKind::missing;
}

// Compares by the archive's stored spelling, so two spellings of an id that match one stored
// archive share a record. An archive not stored yet is compared by its name as given. The pointer
// leads into opened_ and must not be kept past commit.
FakeArchiveStore::Open* FakeArchiveStore::openedFor(std::string_view id) {
  const std::string name = packetName(id);
  const auto open = std::find_if(opened_.begin(), opened_.end(), [&](const Open& o) {
    return o.archive == storedName(name).value_or(name);
  });
  return open == opened_.end() ? nullptr : &*open;
}

// The first opening of an archive builds its record; a later one reuses it, with the first one's
// mode and refusal, whatever opening it asks for. A refusal is not a failed result: the caller
// gets a packet that turns down writes.
Result<std::unique_ptr<PacketFile>> FakeArchiveStore::openPacket(std::string_view id,
                                                                 PacketOpening opening) {
  const std::string name = packetName(id);
  Open* open = openedFor(id);
  if (open == nullptr) {
    Open fresh;
    fresh.runName = name;
    fresh.archive = storedName(name).value_or(name);
    fresh.opening = opening;
    fresh.memberName = std::string(id) + std::string(kPacketExtension);
    std::string bytes;
    // The first opening for appending removes what killed runs left beside every archive, as
    // the real store's first lock of the folder does.
    if (opening == PacketOpening::forAppend) {
      for (const auto& [archive, count] : leftovers_) {
        notices_.push_back({archive, Notice::Kind::leftoversRemoved, count});
      }
      leftovers_.clear();
    }
    if (const auto found = archives_.find(fresh.archive); found != archives_.end()) {
      // A version left unset means the archive was not there at the opening; commitOpen uses that
      // to tell a new archive from one that has vanished.
      fresh.version = versions_[fresh.archive];
      if (writeProtected_.contains(fresh.archive)) {
        fresh.refusal = Status::failure(error::kPermissionDenied);
      }
      std::vector<std::string> memberNames;
      for (const auto& [member, contents] : found->second) memberNames.push_back(member);
      std::vector<MemberFacts> members;
      for (const std::string& member : memberNames) members.push_back({member});
      // A later finding replaces an earlier one: a write-protected archive that also names its
      // packet ambiguously is refused for the ambiguity. The shape is checked only when the name
      // is clear.
      if (namesPacketAmbiguously(fresh.memberName, memberNames)) {
        fresh.refusal = Status::failure(error::kInternalError, Cause::ambiguousMember);
      } else if (const Status shape = archiveShapeRefusal(members); !shape.ok()) {
        fresh.refusal = shape;
      }
      if (const std::optional<std::string> member = matchIn(fresh.memberName, memberNames)) {
        // Taking over the stored spelling makes commit replace this member and not add a second
        // one beside it.
        fresh.memberName = *member;
        fresh.memberExisted = true;
        bytes = found->second.at(*member);
        fresh.readMember = bytes;
      }
    }
    // The copy the run posts into; a member not there yet is a file not there yet. A copy that
    // an earlier run could not commit is emptied: that run's posts are gone, as in the real store.
    if (fresh.memberExisted || scratch_.exists(fresh.archive)) {
      scratch_.addFile(fresh.archive, bytes);
    }
    opened_.push_back(fresh);
    open = &opened_.back();
  }
  if (!open->refusal.ok()) {
    return std::unique_ptr<PacketFile>(std::make_unique<RefusedPacket>(open->refusal));
  }
  Result<std::unique_ptr<PacketFile>> copy = scratch_.openPacket(open->archive, open->opening);
  // commit passes over archives not opened for appending, so their packets need no torn mark and
  // are returned unwrapped.
  if (!copy.ok() || open->opening != PacketOpening::forAppend) return copy;
  return std::unique_ptr<PacketFile>(
      std::make_unique<CopyPacket>(std::move(copy.value()), open->torn));
}

// Finds the spelling a companion is known by, or nothing when it is new. The packet's own member
// counts as known even before it is stored, so its name is refused and a companion cannot
// overwrite the messages.
Result<std::optional<std::string>> FakeArchiveStore::companionName(const Open& open,
                                                                   std::string_view name) const {
  if (name.empty()) return Status::failure(error::kBadFileName);
  std::vector<std::string> known;
  if (const auto found = archives_.find(open.archive); found != archives_.end()) {
    for (const auto& [member, contents] : found->second) known.push_back(member);
  }
  if (!open.memberExisted) known.push_back(open.memberName);
  for (const auto& [set, bytes] : open.companions) known.push_back(set);
  std::optional<std::string> stored = matchIn(name, known);
  if (stored == open.memberName) return Status::failure(error::kBadFileName);
  return stored;
}

Result<std::optional<std::string>> FakeArchiveStore::companion(std::string_view id,
                                                               std::string_view name) {
  const Open* open = openedFor(id);
  if (open == nullptr) return Status::failure(error::kPathFileAccess);
  if (!open->refusal.ok()) return open->refusal;
  const Result<std::optional<std::string>> stored = companionName(*open, name);
  if (!stored.ok() || !stored.value()) return stored;
  // The order of these lookups decides: a removed companion is still among the stored members
  // until commit, and one set in this run hides the stored bytes.
  if (open->removedCompanions.contains(*stored.value())) return std::optional<std::string>();
  if (const auto set = open->companions.find(*stored.value()); set != open->companions.end()) {
    return std::optional<std::string>(set->second);
  }
  const std::string& bytes = archives_.at(open->archive).at(*stored.value());
  if (bytes.size() > kMaxCompanionSize) return Status::failure(error::kInternalError);
  return std::optional<std::string>(bytes);
}

Result<FakeArchiveStore::Open*> FakeArchiveStore::openToChange(std::string_view id) {
  Open* open = openedFor(id);
  if (open == nullptr || open->opening != PacketOpening::forAppend) {
    return Status::failure(error::kPathFileAccess);
  }
  if (!open->refusal.ok()) return open->refusal;
  return open;
}

Status FakeArchiveStore::setCompanion(std::string_view id, std::string_view name,
                                      std::string bytes) {
  const Result<Open*> changed = openToChange(id);
  if (!changed.ok()) return changed.status();
  Open* open = changed.value();
  const Result<std::optional<std::string>> stored = companionName(*open, name);
  if (!stored.ok()) return stored.status();
  const std::string storedName = stored.value().value_or(std::string(name));
  // A name may stand in only one of the two sets. commitOpen erases the removed names after
  // writing the set ones, so a removal left standing would delete what is set here.
  open->removedCompanions.erase(storedName);
  open->companions[storedName] = std::move(bytes);
  return Status::success();
}

Status FakeArchiveStore::removeCompanion(std::string_view id, std::string_view name) {
  const Result<Open*> changed = openToChange(id);
  if (!changed.ok()) return changed.status();
  Open* open = changed.value();
  const Result<std::optional<std::string>> stored = companionName(*open, name);
  if (!stored.ok()) return stored.status();
  if (!stored.value()) return Status::success();
  open->companions.erase(*stored.value());
  open->removedCompanions.insert(*stored.value());
  return Status::success();
}

void FakeArchiveStore::leaveAsItWas(std::string_view id) {
  if (Open* open = openedFor(id)) open->leftAsItWas = true;
}

std::optional<PacketStore::Failure> FakeArchiveStore::commitOpen(const Open& open) {
  if (!open.torn.ok()) return Failure{open.runName, open.torn};
  const std::optional<std::string> copy = scratch_.bytesOf(open.archive);
  const auto stored = archives_.find(open.archive);
  const bool present = stored != archives_.end();
  // What the run read is what a change is measured against, as the real store measures it.
  const bool changed =
      present != open.version.has_value() || (present && versions_[open.archive] != *open.version);
  // The packet removed: the member goes.
  const bool dropped = open.memberExisted && !copy;
  // Nothing posted (or every write of a new member cut back) and nothing set beside it: the
  // archive stays untouched.
  const bool posted = !dropped && (open.memberExisted ? copy.value_or("") != open.readMember
                                                      : !copy.value_or("").empty());
  // Decided before the check for changes, so a run with nothing to write reports no failure even
  // if the archive has changed meanwhile.
  if (!posted && !dropped && open.companions.empty() && open.removedCompanions.empty()) {
    return std::nullopt;
  }
  bool anew = false;
  if (changed) {
    if (present || !open.version) {
      return Failure{open.runName, Status::failure(error::kPathFileAccess),
                     Failure::Left::changedByAnother};
    }
    // The archive has vanished. It is made anew only if something was posted and the packet read
    // was empty: with 0 bytes read and 128 in the copy the commit goes on, with 256 read and 384
    // in the copy it fails as gone.
    if (!posted || !open.readMember.empty()) {
      return Failure{open.runName, Status::failure(error::kFileNotFound), Failure::Left::gone};
    }
    anew = true;
  }
  std::optional<Failure> failed;
  if (const auto failure = commitFailures_.find(open.archive); failure != commitFailures_.end()) {
    failed = Failure{open.runName, failure->second.status, failure->second.left};
    // A failure set for this archive ends the commit before anything is changed, except notSynced:
    // then the members are written and the failure is reported all the same.
    if (failure->second.left != Failure::Left::notSynced) return failed;
  }
  Members& members = archives_[open.archive];
  if (anew) members.clear();
  if (posted) members[open.memberName] = copy.value_or("");
  if (dropped) members.erase(open.memberName);
  for (const auto& [name, bytes] : open.companions) members[name] = bytes;
  for (const std::string& name : open.removedCompanions) members.erase(name);
  if (members.empty()) archives_.erase(open.archive);
  // Each commit that writes takes a new number, even one that removed the archive, so a record
  // opened on an earlier version can see the difference.
  versions_[open.archive] = ++changes_;
  if (anew) notices_.push_back({open.runName, Notice::Kind::writtenAnew});
  return failed;
}

std::vector<PacketStore::Failure> FakeArchiveStore::commit() {
  std::vector<Failure> failures;
  for (const Open& open : opened_) {
    if (open.opening != PacketOpening::forAppend || !open.refusal.ok() || open.leftAsItWas) {
      continue;
    }
    // Archives are committed independently: a failure is collected and the next one still gets its
    // turn.
    if (std::optional<Failure> failure = commitOpen(open)) failures.push_back(*failure);
  }
  // The next openPacket reads the archives afresh, also those that failed here. The scratch copies
  // stay behind, which is why openPacket has to reset them.
  opened_.clear();
  return failures;
}

std::vector<PacketStore::Notice> FakeArchiveStore::takeNotices() {
  // Hands the notices over and leaves the list empty, so each one is given out once.
  return std::exchange(notices_, {});
}

}  // namespace quorvel
