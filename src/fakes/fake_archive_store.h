// Reply archives in memory, for tests of the driver's --rep paths. It keeps the real store's
// rules: the archive and its .MSG member are found without regard to case (matchEntry), the
// member is copied at the first opening and put back only by commit(), so a failure before it
// leaves every archive as it was; an archive that cannot be replaced is refused when it is opened;
// an opening for inspection copies nothing back; the files a run sets beside a packet
// (setCompanion) are found by the member's rule and land with it, in the same commit, or not at
// all; a member whose packet was removed and the files removeCompanion names go at commit, and an
// archive left with no file is removed, as libzip does. A copy that a failed write left ending in
// part of a message (its cut-back failed too) is not committed; an archive another program
// changed since the run opened it (addArchive, removeArchive) is left as that program left it,
// and a removed one is written anew with the run's messages alone only when its copy is all the
// run's; the temporary files a killed run left (leaveLeftovers) are removed by the first opening
// for appending, and said so. While a run posts, the copies are files of a FakeFileSystem of the
// store's own (scratch()), named after their archives, so failures are injected into them as into
// any packet.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_file_system.h"
#include "platform/packet_store.h"

namespace quorvel {

class FakeArchiveStore final : public PacketStore {
 public:
  using Members = std::map<std::string, std::string>;  // by stored name, in name order

  // Stores the archive under exactly this name with these members: between a run's opening and
  // its commit, as another program would change it.
  void addArchive(const std::string& name, Members members) {
    archives_[name] = std::move(members);
    versions_[name] = ++changes_;
  }
  // Takes the archive away, as an upload would.
  void removeArchive(const std::string& name) {
    archives_.erase(name);
    versions_[name] = ++changes_;
  }
  // Temporary files of a run killed while it wrote the archive, beside it.
  void leaveLeftovers(const std::string& name, std::size_t count) { leftovers_[name] = count; }
  // The archive's members as the last commit left them, the files set beside the packet among
  // them; nothing when there is no such archive.
  std::optional<Members> archive(std::string_view name) const;
  // Replacing the archive is refused: 70, as for a write-protected file.
  void makeWriteProtected(std::string name) { writeProtected_.insert(std::move(name)); }
  // The archive cannot be written anew at commit(), with this error number and cause; with
  // notSynced it is written, and its folder is not synced.
  void failCommit(std::string name, int errorNumber, Cause cause = Cause::none,
                  Failure::Left left = Failure::Left::asItWas) {
    commitFailures_[std::move(name)] = {Status::failure(errorNumber, cause), left};
  }
  // Where the member copies live while a run posts (see above).
  FakeFileSystem& scratch() { return scratch_; }

  std::string packetName(std::string_view id) const override;
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view id,
                                                 PacketOpening opening) override;
  EntryKind entryKind(std::string_view id) override;
  bool keepsArchives() const override { return true; }
  bool keepsCompanions() const override { return true; }
  Result<std::optional<std::string>> companion(std::string_view id, std::string_view name) override;
  Status setCompanion(std::string_view id, std::string_view name, std::string bytes) override;
  Status removeCompanion(std::string_view id, std::string_view name) override;
  void leaveAsItWas(std::string_view id) override;
  std::vector<Failure> commit() override;
  std::vector<Notice> takeNotices() override;

 private:
  struct Open {
    std::string runName;     // ID.REP, as the run names it
    std::string archive;     // as stored, or the name a new one gets
    std::string memberName;  // as stored, or the name a new one gets
    bool memberExisted = false;
    std::string readMember;                // the member's bytes when it was opened
    std::optional<std::uint64_t> version;  // the archive's when it was opened; none: no archive
    PacketOpening opening = PacketOpening::forAppend;
    Status refusal;
    Members companions;                       // set by the run, by stored name
    std::set<std::string> removedCompanions;  // by stored name
    bool leftAsItWas = false;
    Status torn;  // as the real store's: a failed write not cut back, the last failure
  };
  class CopyPacket;

  std::optional<std::string> storedName(std::string_view name) const;
  Open* openedFor(std::string_view id);
  // The same, opened for appending and not refused: else why its files cannot change.
  Result<Open*> openToChange(std::string_view id);
  // As the real store's: the stored name of an existing file, none for a new one, 64 for no name
  // or the member's.
  Result<std::optional<std::string>> companionName(const Open& open, std::string_view name) const;

  // The commit that lands, what it lands by.
  std::optional<Failure> commitOpen(const Open& open);

  std::map<std::string, Members> archives_;
  std::map<std::string, std::uint64_t> versions_;  // the change of each archive's last change
  std::uint64_t changes_ = 0;
  std::set<std::string> writeProtected_;
  std::map<std::string, std::size_t> leftovers_;
  struct CommitFailure {
    Status status;
    Failure::Left left;
  };
  std::map<std::string, CommitFailure> commitFailures_;
  std::deque<Open> opened_;  // in the order the run opened them; the packets refer to them
  std::vector<Notice> notices_;
  FakeFileSystem scratch_;
};

}  // namespace quorvel
