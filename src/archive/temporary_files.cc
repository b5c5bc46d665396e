/*
 * Makes uniquely named hidden files next to an archive and later finds and deletes them by the
 * same name pattern. Creation builds a prefix from the archive's path and kind, then lets a
 * callback try random endings until one is free. Cleanup parses each name in a folder back into
 * its archive, so building and parsing must agree on the leading dot, the mark and the number of
 * letters. Cleanup cannot tell a file in use from an abandoned one, so it relies on the caller
 * holding the folder's lock.
 */
#include "archive/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "host/posix_io.h"

namespace quorvel {
namespace {

constexpr std::string_view kArchiveMark = ".quorvel-";
constexpr std::string_view kCopyMark = ".quorvel-copy-";
constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kLetterCount = 6;

std::string_view markOf(TemporaryKind kind) {
  return kind == TemporaryKind::archive ? kArchiveMark : kCopyMark;
}

// The archive a file of ours of that kind belongs to; nothing for another name.
std::optional<std::string_view> archiveOf(std::string_view name, TemporaryKind kind) {
  const std::string_view mark = markOf(kind);
  // The strict bound demands at least one character of archive name between the dot and the mark.
  if (name.size() <= 1 + mark.size() + kLetterCount || name.front() != '.') return std::nullopt;
  const std::string_view letters = name.substr(name.size() - kLetterCount);
  const std::string_view marked = name.substr(0, name.size() - kLetterCount);
  // The mark must touch the six letters, and '-' is not among them, so a copy's name never passes
  // as an archive's.
  if (!marked.ends_with(mark) || !std::all_of(letters.begin(), letters.end(), [](char c) {
        return kLetters.find(c) != std::string_view::npos;
      })) {
    return std::nullopt;
  }
  // ".A.REP.quorvel-abc123" leaves 15 characters in marked; dropping the dot and the 9 of the mark
  // yields "A.REP". The view points into name.
  return marked.substr(1, marked.size() - 1 - mark.size());
}

}  // namespace

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result<std::string> newTemporaryName(const std::string& archivePath, TemporaryKind kind,
                                     const std::function<bool(const std::string&)>& make) {
  const std::size_t slash = archivePath.rfind('/');
  std::string prefix = archivePath.substr(0, slash == std::string::npos ? 0 : slash + 1);
  prefix += '.';  // appended, not added up: g++ 12 at -O3 warns of a false overlap
  prefix += baseNameOf(archivePath);
  prefix += markOf(kind);
  for (int attempt = 0;; ++attempt) {
    std::array<unsigned char, kLetterCount> random{};
    if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
      // No randomness to be had: the process and the attempt still make names that differ.
      const auto seed = static_cast<unsigned>(getpid()) * 131u + static_cast<unsigned>(attempt);
      for (std::size_t i = 0; i < random.size(); ++i) {
        random[i] = static_cast<unsigned char>(seed >> (5 * i));
      }
    }
    std::string path = prefix;
    for (const unsigned char r : random) path += kLetters[r % kLetters.size()];
    if (make(path)) return path;
    // make must leave its errno intact, since only EEXIST earns another try, up to 101 in all.
    if (errno != EEXIST || attempt == 100) return failureFromErrno(errno, FileOperation::write);
  }
}

Result<TemporaryFile> temporaryFileBeside(const std::string& archivePath, TemporaryKind kind,
                                          mode_t mode) {
  FileDescriptor fd;
  Result<std::string> path = newTemporaryName(archivePath, kind, [&](const std::string& name) {
    // O_EXCL turns a taken name into EEXIST, which leads to a new name instead of opening
    // someone's file.
    fd = FileDescriptor(open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    return fd.valid();
  });
  if (!path.ok()) return path.status();
  return TemporaryFile{std::move(fd), std::move(path).value()};
}

Leftovers removeLeftovers(const std::string& folder) {
  Leftovers removed;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return removed;
  struct Found {
    std::string name;
    std::optional<std::string> archive;  // none: a copy
  };
  // Names are copied out first, because deleting while readdir runs may disturb the listing and a
  // later call may overwrite d_name.
  std::vector<Found> found;
  while (const dirent* entry = readdir(listing)) {
    if (const std::optional<std::string_view> archive =
            archiveOf(entry->d_name, TemporaryKind::archive)) {
      found.push_back({entry->d_name, std::string(*archive)});
    } else if (archiveOf(entry->d_name, TemporaryKind::copy)) {
      found.push_back({entry->d_name, std::nullopt});
    }
  }
  for (const Found& file : found) {
    struct stat status {};
    // A symbolic link is examined itself, not its target, and so stays. Only files really unlinked
    // are counted.
    if (fstatat(dirfd(listing), file.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || unlinkat(dirfd(listing), file.name.c_str(), 0) != 0) {
      continue;
    }
    if (file.archive) {
      ++removed.archives[*file.archive];
    } else {
      ++removed.copies;
    }
  }
  closedir(listing);
  return removed;
}

}  // namespace quorvel
