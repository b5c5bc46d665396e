#include "archive/commit_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <string_view>

#include "host/posix_io.h"

namespace quorvel {
namespace {

constexpr std::string_view kJournalName = ".quorvel-journal";
constexpr std::string_view kPendingWord = "pending";
constexpr std::string_view kWrittenWord = "written";
constexpr std::string_view kNoFile = "none";
// A journal names a run's archives: a larger file is no journal of ours.
constexpr off_t kLargestJournal = 1024 * 1024;

std::string journalIn(const std::string& folder) {
  return folder + "/" + std::string(kJournalName);
}

std::string identityText(const FileIdentity& identity) {
  return std::to_string(identity.inode) + " " + std::to_string(identity.size) + " " +
         std::to_string(identity.modifiedSeconds) + " " +
         std::to_string(identity.modifiedNanoseconds) + " " +
         std::to_string(identity.changedSeconds) + " " +
         std::to_string(identity.changedNanoseconds);
}

// The next blank-ended word of the line, taken off it; nothing at its end.
std::optional<std::string_view> takeWord(std::string_view& line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view word = line.substr(0, blank);
  line.remove_prefix(blank + 1);
  return word;
}

template <typename Number>
bool parsed(std::string_view word, Number& value) {
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc() && end == word.data() + word.size();
}

std::optional<FileIdentity> takeIdentity(std::string_view& line) {
  FileIdentity identity;
  const auto field = [&line](auto& value) {
    const std::optional<std::string_view> word = takeWord(line);
    return word && parsed(*word, value);
  };
  if (!field(identity.inode) || !field(identity.size) || !field(identity.modifiedSeconds) ||
      !field(identity.modifiedNanoseconds) || !field(identity.changedSeconds) ||
      !field(identity.changedNanoseconds)) {
    return std::nullopt;
  }
  return identity;
}

// An archive's name in the folder, as this program writes it: nothing that leaves the folder or
// would garble a terminal.
bool isArchiveName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         std::none_of(name.begin(), name.end(), [](char c) {
           const auto byte = static_cast<unsigned char>(c);
           return c == '/' || byte < 0x20 || byte == 0x7F;
         });
}

}  // namespace

bool hasJournal(const std::string& folder) {
  struct stat status {};
  return lstat(journalIn(folder).c_str(), &status) == 0;
}

std::optional<CutRun> readJournal(const std::string& folder) {
  FileDescriptor fd(
      open(journalIn(folder).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!fd.valid() || fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size > kLargestJournal) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  const Result<std::size_t> got = readSomeAt(fd.get(), 0, bytes);
  bytes.resize(got.ok() ? got.value() : 0);

  // name: what it was when read (none: no file), and what the cut run left, once written.
  struct Entry {
    std::optional<FileIdentity> asRead;
    std::optional<FileIdentity> written;
  };
  std::vector<std::string> order;
  std::map<std::string, Entry, std::less<>> entries;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(bytes.data() + start, end - start);
    const std::optional<std::string_view> word = takeWord(line);
    if (word == kPendingWord) {
      std::optional<FileIdentity> asRead;
      if (line.starts_with(kNoFile) && line.size() > kNoFile.size() &&
          line[kNoFile.size()] == ' ') {
        line.remove_prefix(kNoFile.size() + 1);
      } else if (!(asRead = takeIdentity(line))) {
        continue;  // a line cut short, or none of ours
      }
      if (!isArchiveName(line) || entries.contains(line)) continue;
      order.emplace_back(line);
      entries[std::string(line)] = Entry{asRead, std::nullopt};
    } else if (word == kWrittenWord) {
      const std::optional<FileIdentity> now = takeIdentity(line);
      if (const auto entry = entries.find(line); now && entry != entries.end()) {
        entry->second.written = now;
      }
    }
  }
  if (order.empty()) return std::nullopt;
  CutRun cut;
  for (const std::string& name : order) {
    const Entry& entry = entries.at(name);
    struct stat now {};
    const bool exists = lstat((folder + "/" + name).c_str(), &now) == 0;
    // Written as the cut run renamed it into place: it holds the messages while it is that file.
    if (entry.written && exists && FileIdentity::of(now).sameFileAs(*entry.written)) {
      cut.holding.push_back(name);
    } else if (entry.asRead ? exists && FileIdentity::of(now) == *entry.asRead
                            : !exists && !entry.written) {
      // As read: the rename never came (a new archive once written and gone since may have been
      // uploaded, so it is not among these).
      cut.lacking.push_back(name);
    } else {
      cut.unknown.push_back(name);
    }
  }
  return cut;
}

void removeJournal(const std::string& folder) {
  // An empty one tells of nothing: what cannot be removed is emptied.
  const std::string path = journalIn(folder);
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
  // Only a file of its own: a hard link shares its bytes with another name.
  FileDescriptor fd(open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (fd.valid() && fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_nlink == 1) {
    (void)truncateFile(fd.get(), 0);
  }
}

std::optional<CommitJournal> CommitJournal::begin(const std::string& folder, int folderFd,
                                                  const std::vector<Pending>& archives) {
  std::string lines;
  for (const Pending& archive : archives) {
    lines += std::string(kPendingWord) + " " +
             (archive.asRead ? identityText(*archive.asRead) : std::string(kNoFile)) + " " +
             archive.name + "\n";
  }
  // Made anew: whatever is under its name (a FIFO, a link, a hard link to a file elsewhere) is
  // neither waited for nor written through.
  const std::string path = journalIn(folder);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::nullopt;
  FileDescriptor fd(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.valid()) return std::nullopt;
  // Not written whole, or not on the disk, it would tell of what never happened.
  if (!writeAllAt(fd.get(), 0, lines).ok() || fdatasync(fd.get()) != 0) {
    removeJournal(folder);
    return std::nullopt;
  }
  // Its name too: some file systems cannot sync a folder, and then keep what they keep.
  (void)::fsync(folderFd);
  return CommitJournal(folder, std::move(fd), lines.size());
}

void CommitJournal::written(const std::string& name, const FileIdentity& now) {
  // One write a line, so a run killed between two leaves whole lines. A line not written leaves
  // the archive changed since, which the next run says it cannot tell.
  const std::string line = std::string(kWrittenWord) + " " + identityText(now) + " " + name + "\n";
  if (writeAllAt(fd_.get(), length_, line).ok()) length_ += line.size();
}

void CommitJournal::end() {
  removeJournal(folder_);
  fd_ = FileDescriptor();
}

}  // namespace quorvel
