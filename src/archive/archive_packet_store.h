// Reply packets kept in reply archives: BBSID.MSG inside the ZIP archive BBSID.REP, for runs
// given --rep. The first opening of a run for an archive locks its folder, removes what runs killed
// while they wrote it left beside it, opens the archive (the file a link leads to) and finds its
// .MSG member without regard to case, and copies the member into an unnamed temporary file beside
// the archive; the packet handed out works on that file. commit(), at the end of the run, writes
// each changed archive anew: libzip writes, through a source of ours, into a temporary file of
// ours beside the old one (.BBSID.REP.quorvel-XXXXXX), the member and the files the run set beside
// it (setCompanion) put in, every other member copied as it is; the file is synced and renamed
// over the old one only while the old one is still the file the run read, and the folder is
// synced. Until then no archive changes, so a run killed outright leaves them all as they were. An
// opening for inspection (a dry run) reads the member where it is, and locks, copies and commits
// nothing.
#pragma once

#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/open_files.h"
#include "host/file_descriptor.h"
#include "host/posix_file_system.h"
#include "platform/break_signal.h"
#include "platform/packet_store.h"

namespace quorvel {

// The host's fsync of the new archive and of its folder: a test puts one that fails in place, as
// no file system here fails them when asked.
struct ArchiveSyncs {
  int (*file)(int fd) = ::fsync;
  int (*folder)(int fd) = ::fsync;
};

class ArchivePacketStore final : public PacketStore {
 public:
  // The archives' files and the run's copies of their members held open at once.
  static constexpr std::size_t kOpenAtOnce = 8;

  ArchivePacketStore(PosixFileSystem& disk, const BreakSignal& breakSignal,
                     ArchiveSyncs syncs = {});
  // Drops what was not committed: the archives stay as they were.
  ~ArchivePacketStore() override;

  // ID.REP.
  std::string packetName(std::string_view id) const override;
  // Fails as the disk does for a name it cannot find, with 75 for an archive that is no regular
  // file and with 51 for one that libzip cannot read (or when libzip cannot be loaded). An
  // archive that cannot be replaced (write-protected, or in a folder that takes no new file)
  // opens as a packet whose writeRefusal() says why. The packets must not outlive the store.
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view id,
                                                 PacketOpening opening) override;
  EntryKind entryKind(std::string_view id) override { return disk_.entryKind(packetName(id)); }
  bool keepsArchives() const override { return true; }
  bool keepsCompanions() const override { return true; }
  // Read from the archive (the refusal for a refused one), or what the run set.
  Result<std::optional<std::string>> companion(std::string_view id, std::string_view name) override;
  // Kept in memory until commit().
  Status setCompanion(std::string_view id, std::string_view name, std::string bytes) override;
  Status removeCompanion(std::string_view id, std::string_view name) override;
  void leaveAsItWas(std::string_view id) override;
  // Writes what the run posted, and the files it set beside the packets, into the archives and
  // releases them; an archive that fails stays as it was, and one that another program changed
  // or replaced meanwhile as that program left it. An archive that was removed meanwhile is
  // written anew with the run's messages alone where all of its packet copy is the run's (a
  // writtenAnew notice), else it stays gone.
  void onLockWait(std::function<void(std::string_view)> notice) override {
    lockWaitNotice_ = std::move(notice);
  }
  std::vector<Failure> commit() override;
  std::vector<Notice> takeNotices() override;
  void noticesTold() override;

  ArchivePacketStore(const ArchivePacketStore&) = delete;
  ArchivePacketStore& operator=(const ArchivePacketStore&) = delete;

 private:
  struct Archive;
  class ArchiveFile;
  class MemberPacket;
  class InspectedMember;

  Result<Archive*> openArchive(std::string_view id, PacketOpening opening);
  // The archive of the ID this run opened; nothing when it opened none.
  Archive* openedArchive(std::string_view id);
  // The same, opened for appending and not refused: else why its files cannot change.
  Result<Archive*> archiveToChange(std::string_view id);
  // archiveName: the archive the lock is taken for, told before a wait.
  // The name the run knows the folder by, however it was reached.
  Result<std::string> lockDirectory(const std::string& directory, const std::string& archiveName);
  // The folder's lock, taken by lockDirectory, by the name it gave.
  int directoryLock(const std::string& directory) const;
  // Under the folder's lock, once: what runs killed there left (their temporary files, removed and
  // told; a cut run's journal, told as a cutRunFound notice).
  void takeFolder(const std::string& folder);
  // The archive written anew (or left, with why) at commit.
  // posted: whether the run's copy of the member goes in.
  std::optional<Failure> commitArchive(Archive& archive, bool posted);

  PosixFileSystem& disk_;
  const BreakSignal& breakSignal_;
  std::function<void(std::string_view)> lockWaitNotice_;
  ArchiveSyncs syncs_;
  std::vector<Notice> notices_;
  OpenFiles openFiles_{kOpenAtOnce};                // before the archives, whose files it lists
  std::vector<std::unique_ptr<Archive>> archives_;  // in the order they were opened
  // One exclusive lock on the folder of the archives, held from the first archive opened to
  // the end of commit(): runs that post into the same archives at once take their turns, and
  // a run that needs two archives cannot deadlock with one that takes them the other way round.
  std::map<std::string, FileDescriptor> directoryLocks_;
  std::map<std::pair<dev_t, ino_t>, std::string> folderByIdentity_;
  std::map<std::string, std::string> folderNames_;  // as reached, to the name locked under
  std::set<std::string> foldersTaken_;
  std::vector<std::string> journalsTaken_;  // folders whose journal a notice tells of
  std::vector<std::string> journalsDone_;   // folders whose journal goes at the commit
};

}  // namespace quorvel
