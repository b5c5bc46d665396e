// Where the reply packets of a run live, chosen by packet ID: bare BBSID.MSG files in the current
// directory, or the BBSID.MSG member of the reply archive BBSID.REP. Every message of a run names
// a packet by the store's own name for it (NORVABBS.REP when the run posts into the archive).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "text/status.h"

namespace quorvel {

inline constexpr std::string_view kPacketExtension = ".MSG";
inline constexpr std::string_view kArchiveExtension = ".REP";

// A board's packet ID is at most 8 characters, letters and digits, some boards allow "-" and
// "_" too; one rule for what is posted and what is checked, so no packet is written that its
// board or quorvel-show --check would refuse.
inline constexpr std::size_t kPacketIdLimit = 8;

// The largest companion file read: HEADERS.DAT of a reply archive is a few hundred bytes a message.
inline constexpr std::size_t kMaxCompanionSize = 16 * 1024 * 1024;

// The packet ID trimmed of blanks, as it names files.
std::string_view trimmedPacketId(std::string_view packetId);
// ASCII letters, digits, "-" and "_", a letter or digit first (so "-" alone is no ID). Every ID
// of such characters names a file in the current directory.
bool hasPacketIdCharacters(std::string_view id);
// After trimming: 1 to kPacketIdLimit characters that hasPacketIdCharacters accepts.
bool isAcceptedPacketId(std::string_view packetId);
// The packet's file name: the trimmed ID and ".MSG". 64 when the ID is not accepted.
Result<std::string> packetFileName(std::string_view packetId);

// An archive whose members name its packet (memberName, "BBSID.MSG") more than once without
// regard to case, or hold a folder of that name: a board that unpacks it onto a disk blind to
// case, or a reader, may take another copy than the one posted into.
bool namesPacketAmbiguously(std::string_view memberName, const std::vector<std::string>& names);

class PacketStore {
 public:
  virtual ~PacketStore() = default;

  // The store's name for the packet of a (trimmed, valid) ID: what the run's messages name.
  virtual std::string packetName(std::string_view id) const = 0;
  // The packet of a (trimmed, valid) ID, as FileSystem::openPacket opens it: forAppend may
  // create, lock and wait; forInspection never creates, changes, locks or waits, and gives what
  // an opening for appending would give (its refusals too). The packet must not outlive the
  // store. An archive member's remove() takes it out of the archive at commit, unless the run
  // writes into it again; an archive left with no file at all is removed.
  virtual Result<std::unique_ptr<PacketFile>> openPacket(std::string_view id,
                                                         PacketOpening opening) = 0;
  // What the store's file for the ID is, links followed: why it could not be opened.
  virtual EntryKind entryKind(std::string_view id) = 0;
  // Archives keep their packets for the end of the run: an archive that cannot take the run's
  // messages is refused once, as a whole, not message by message.
  virtual bool keepsArchives() const = 0;

  // Whether the store keeps files beside its packets (reply archives do, bare packets do not).
  virtual bool keepsCompanions() const = 0;
  // The file `name` (e.g. "HEADERS.DAT") kept beside the packet of the ID, found without regard
  // to case by the same rule as the packet member (matchEntry), as the run will commit it (what
  // setCompanion set, else what the archive holds); none when there is none. Only for an ID
  // whose packet this run opened (either opening), else 75; the refusal for a refused archive,
  // of which nothing is read; 64 for no name or the packet's own. 51 for a file over
  // kMaxCompanionSize or a damaged member. Bare stores: none.
  virtual Result<std::optional<std::string>> companion(std::string_view id,
                                                       std::string_view name) = 0;
  // Puts bytes in place of the file at commit, in the same new archive as the packet member (so
  // both change or neither does); a new file gets `name` as given, an existing one keeps its
  // stored name and case. Only for a packet opened forAppend in this run and not refused: 75 for
  // one opened for inspection or not at all (and in a bare store), the refusal for a refused one,
  // 64 for no name or the packet's own. Nothing is written before commit.
  virtual Status setCompanion(std::string_view id, std::string_view name, std::string bytes) = 0;
  // Takes the file out of the archive at commit, in the same new archive as the packet member
  // (what setCompanion set for it is dropped); a file the archive does not hold stays missing. As
  // setCompanion: only for a packet opened forAppend in this run and not refused, 75 otherwise
  // (and in a store that keeps no companions), 64 for no name or the packet's own.
  virtual Status removeCompanion(std::string_view id, std::string_view name);

  // Hears the store's name of a packet before the store waits for another run's lock of its own
  // (an archive's folder); a store that takes no such lock never calls it.
  virtual void onLockWait(std::function<void(std::string_view)> /*notice*/) {}

  // Leaves the archive of the ID as it was at commit: nothing of this run goes into it (its
  // messages could not be given what its board needs beside them). A store whose appends go to
  // their files at once cannot take them back: for it, nothing happens.
  virtual void leaveAsItWas(std::string_view /*id*/) {}

  struct Failure {
    // What the archive is after the failure.
    enum class Left {
      asItWas,           // nothing of this run is in it: the status says why
      changedByAnother,  // another program replaced or changed it while the run posted (or made
                         // one where there was none): it is as that program left it, and
                         // nothing of this run is in it (status 75)
      gone,              // it was removed while the run posted and could not be written anew
                         // with only this run's messages (see Notice): it stays gone (status 53)
      notSynced,         // it holds the run's messages, but its folder could not be synced, so
                         // a crash may yet bring the old one back (the status says why)
    };
    std::string packetName;
    Status status;
    Left left = Left::asItWas;
  };
  // Puts what the run appended where the store keeps it, once the run ends, however it ends;
  // every failure once, in the order the packets were first opened. A store whose appends go to
  // their files at once has nothing to do. A second call has nothing left to do either. An
  // archive whose packet a failed write left ending in part of a message (its cut-back failed
  // too) is not written: it stays as it was, and its Failure has the last failure's status.
  virtual std::vector<Failure> commit() = 0;

  // What the store did on its own that the run's user should hear of.
  struct Notice {
    enum class Kind {
      // Temporary files of a run killed while it wrote the archive were found beside it, under
      // the folder's lock, and removed (count): that run's messages are not in the archive.
      leftoversRemoved,
      // The archive was removed while the run posted (an upload took it, say): a new one holds
      // only this run's messages and the files it set beside them, the old one's other members
      // are gone with it. Only when the packet was empty or missing in the old archive, so that
      // all of the run's copy is the run's own; else the archive's Failure is `gone`.
      writtenAnew,
      // A run stopped while it wrote its archives left its journal in the folder: its messages
      // are in the archives `holding` and not in those `lacking`; those `unknown` another program
      // changed since, so that it cannot be told.
      cutRunFound,
    };
    std::string packetName;
    Kind kind;
    std::size_t count = 0;
    std::vector<std::string> holding = {};
    std::vector<std::string> lacking = {};
    std::vector<std::string> unknown = {};
  };
  // The notices since the last call, in the order they arose (openings, then commit()).
  virtual std::vector<Notice> takeNotices() { return {}; }
  // The notices taken were told: what they were read from (a cut run's journal) may go at the
  // commit. Untold, it stays for the next run.
  virtual void noticesTold() {}
};

// The bare packets of a file system: BBSID.MSG as the disk holds it.
class BarePacketStore final : public PacketStore {
 public:
  explicit BarePacketStore(FileSystem& disk) : disk_(disk) {}

  std::string packetName(std::string_view id) const override;
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view id,
                                                 PacketOpening opening) override {
    return disk_.openPacket(packetName(id), opening);
  }
  EntryKind entryKind(std::string_view id) override { return disk_.entryKind(packetName(id)); }
  bool keepsArchives() const override { return false; }
  // Nothing beside a bare packet: a file of that name in its folder is none of the packet's.
  bool keepsCompanions() const override { return false; }
  Result<std::optional<std::string>> companion(std::string_view, std::string_view) override {
    return std::optional<std::string>();
  }
  Status setCompanion(std::string_view id, std::string_view name, std::string bytes) override;
  std::vector<Failure> commit() override { return {}; }

 private:
  FileSystem& disk_;
};

}  // namespace quorvel
