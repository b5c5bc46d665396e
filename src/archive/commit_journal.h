// A run that writes more than one archive of a folder first writes there, in .quorvel-journal, the
// list of those it is about to write, each with what it was when read, and then, as each is
// renamed into place, its new file. A run killed in between leaves the list; the next run in that
// folder (under the folder's lock, so the writer is gone) tells from it which archives hold the cut
// run's messages, which do not, and which another program changed since, so that nobody can say.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/file_identity.h"
#include "host/file_descriptor.h"

namespace quorvel {

// What a cut run's journal tells of its archives, by their names in the folder.
struct CutRun {
  std::vector<std::string> holding;  // written anew by the cut run, and as it left them
  std::vector<std::string> lacking;  // as the cut run read them
  std::vector<std::string> unknown;  // changed since, by another program
};

// Whether the folder holds a journal (or something under its name).
bool hasJournal(const std::string& folder);
// The journal the folder holds; nothing without one, or with one that names no archive. It
// stays until removeJournal().
std::optional<CutRun> readJournal(const std::string& folder);
void removeJournal(const std::string& folder);

class CommitJournal {
 public:
  struct Pending {
    std::string name;                    // in the folder
    std::optional<FileIdentity> asRead;  // none: there was no archive yet
  };
  // The journal written and on the disk before any archive is (folderFd: the folder, synced
  // after it); nothing when it cannot be (the archives are written all the same: only a cut run
  // would go untold).
  static std::optional<CommitJournal> begin(const std::string& folder, int folderFd,
                                            const std::vector<Pending>& archives);

  // The archive's new file, synced, about to be renamed into place.
  void written(const std::string& name, const FileIdentity& now);
  // Every archive written or failed: the journal goes, emptied when it cannot be removed.
  void end();

  CommitJournal(CommitJournal&&) = default;
  CommitJournal& operator=(CommitJournal&&) = default;

 private:
  CommitJournal(std::string folder, FileDescriptor fd, std::uint64_t length)
      : folder_(std::move(folder)), fd_(std::move(fd)), length_(length) {}

  std::string folder_;
  FileDescriptor fd_;
  std::uint64_t length_;
};

}  // namespace quorvel
