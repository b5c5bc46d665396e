// Reply packets kept in reply archives: BBSID.MSG inside the ZIP archive BBSID.REP. A decorator
// of the disk for runs given --rep. The first openPacket of a run for an archive locks it, finds
// it and its .MSG member without regard to case, and copies the member into an unnamed
// temporary file beside the archive; the packet handed out works on that file. commit(), at the
// end of the run, has libzip write each changed archive anew beside the old one, every other
// member copied as it is, and rename it over the old one. Until then no archive changes, so a
// run killed outright leaves them all as they were.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/file_descriptor.h"
#include "host/posix_file_system.h"
#include "platform/break_signal.h"
#include "platform/file_system.h"

namespace quorvel {

// The file system of a run that posts into reply archives.
class ArchiveFileSystem : public FileSystem {
 public:
  struct Failure {
    std::string archiveName;  // CP437, as the archive is or would have been named
    int errorNumber;
  };
  // Writes what the run posted into the archives and releases them; an archive that fails
  // stays as it was. Every failure once, in the order the archives were opened. A second call
  // has nothing left to do.
  virtual std::vector<Failure> commit() = 0;
};

class ReplyArchiveFileSystem final : public ArchiveFileSystem {
 public:
  ReplyArchiveFileSystem(PosixFileSystem& disk, const BreakSignal& breakSignal);
  // Drops what was not committed: the archives stay as they were.
  ~ReplyArchiveFileSystem() override;

  Result<std::unique_ptr<ByteSource>> openForReading(std::string_view name) override {
    return disk_.openForReading(name);
  }
  // name: "BBSID.MSG" (the packet's name); anything else goes to the disk as it is. Fails as
  // the disk does for a name it cannot find or create, and with 51 for an archive that libzip
  // cannot read. The packets handed out must not outlive this file system.
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view name) override;
  EntryKind entryKind(std::string_view name) override { return disk_.entryKind(name); }
  std::vector<Failure> commit() override;

  ReplyArchiveFileSystem(const ReplyArchiveFileSystem&) = delete;
  ReplyArchiveFileSystem& operator=(const ReplyArchiveFileSystem&) = delete;

 private:
  struct Archive;
  class MemberPacket;

  Result<Archive*> openArchive(const std::string& archiveName, const std::string& memberName);
  Status lockDirectory(const std::string& directory);

  PosixFileSystem& disk_;
  const BreakSignal& breakSignal_;
  std::vector<std::unique_ptr<Archive>> archives_;  // in the order they were opened
  // One exclusive lock on the folder of the archives, held from the first archive opened to
  // the end of commit(): runs that post into the same archives at once take their turns, and
  // a run that needs two archives cannot deadlock with one that takes them the other way round.
  std::map<std::string, FileDescriptor> directoryLocks_;
};

}  // namespace quorvel
