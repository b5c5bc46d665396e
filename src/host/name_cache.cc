/*
 * Turns a name into a path on the host's disk, one component at a time. resolve answers from the
 * paths already kept and otherwise runs lookUp, which probes a component's preferred spellings
 * directly and falls back on listing for a match that ignores case. Two maps carry state between
 * calls: found paths by the exact name asked for, and listings by resolved directory path.
 */
#include "host/name_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "codec/cp437_codec.h"
#include "host/errno_mapping.h"
#include "host/posix_io.h"
#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

class DirectoryStream {
 public:
  explicit DirectoryStream(const std::string& path) : stream_(opendir(path.c_str())) {}
  ~DirectoryStream() {
    if (stream_ != nullptr) closedir(stream_);
  }
  // A copy would make two destructors call closedir on the same stream.
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  DIR* get() const { return stream_; }

 private:
  DIR* stream_;
};

// An empty directory stands for the current one, so "" and "a.msg" give "a.msg" without a leading
// "./"; the root is handled apart to avoid "//a.msg".
std::string joinPath(const std::string& directory, const std::string& entry) {
  if (directory.empty()) return entry;
  if (directory == "/") return "/" + entry;
  return directory + "/" + entry;
}

// The named entry is there, whatever it is (a dangling link counts).
Result<bool> entryExists(const std::string& path) {
  struct stat status {};
  if (fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return true;
  // Only ENOENT counts as absence. Other errors, such as ENOTDIR when a plain file stands where a
  // directory is needed, are passed on and end the lookup.
  if (errno == ENOENT) return false;
  return failureFromErrno(errno, FileOperation::open);
}

}  // namespace

Result<std::vector<std::string>> NameCache::listDirectory(const std::string& directory) {
  const DirectoryStream stream(directory);
  if (stream.get() == nullptr) return failureFromErrno(errno, FileOperation::open);
  std::vector<std::string> names;
  while (const dirent* entry = readdir(stream.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

Result<NameCache::HostPath> NameCache::resolve(std::string_view name) {
  const std::string key(name);
  if (const auto known = found_.find(key); known != found_.end()) {
    return HostPath{known->second, true, true};
  }
  Result<HostPath> resolved = lookUp(name);
  // Only what exists is kept: a missing file may be created, by this run or another, any time.
  if (resolved.ok() && resolved.value().exists) found_.emplace(key, resolved.value().path);
  return resolved;
}

void NameCache::remember(std::string_view name, std::string path) {
  found_.insert_or_assign(std::string(name), std::move(path));
}

// One path is dropped but all listings go, since any directory on the way may have changed; other
// names keep their paths.
void NameCache::forget(std::string_view name) {
  found_.erase(std::string(name));
  listings_.clear();
}

Result<const NameCache::Listing*> NameCache::listing(const std::string& directory) {
  if (const auto known = listings_.find(directory); known != listings_.end()) {
    return &known->second;
  }
  const Result<std::vector<std::string>> names = lister_(directory.empty() ? "." : directory);
  // A failed listing is not kept, so the next call reads the directory again.
  if (!names.ok()) return names.status();
  Listing listing;
  listing.byUpperName.reserve(names.value().size());
  for (const std::string& hostName : names.value()) {
    DirectoryEntry entry{hostName, Cp437Codec::fromHost(hostName)};
    // Computed before entry is moved from. Names differing only in case share a key: "a.msg" and
    // "A.msg" both land under "A.MSG".
    std::string upper = upperCase(entry.cp437Name);
    listing.byUpperName[std::move(upper)].push_back(std::move(entry));
  }
  // Rehashing an unordered_map does not move its elements, so the pointer stays good until forget
  // clears the map.
  return &listings_.emplace(directory, std::move(listing)).first->second;
}

Result<NameCache::HostPath> NameCache::lookUp(std::string_view name) {
  const std::vector<std::string> components = splitPath(name);
  std::string path;
  std::size_t first = 0;
  // An empty first component marks a name that began with "/".
  if (!components.empty() && components.front().empty()) {
    path = "/";
    first = 1;
  }
  for (std::size_t i = first; i < components.size(); ++i) {
    const std::string& component = components[i];
    const bool last = i + 1 == components.size();
    if (component == "." || component == "..") {
      path = joinPath(path, component);
      continue;
    }
    // The spellings that win need no listing: one lookup each.
    std::optional<std::string> spelled;
    for (const std::string& spelling : preferredSpellings(component)) {
      std::string spellingPath = joinPath(path, Cp437Codec::nameToHost(spelling));
      const Result<bool> exists = entryExists(spellingPath);
      if (!exists.ok()) return exists.status();
      if (exists.value()) {
        spelled = std::move(spellingPath);
        break;
      }
    }
    if (spelled) {
      path = std::move(*spelled);
      continue;
    }
    const Result<const Listing*> entries = listing(path);
    if (!entries.ok()) return entries.status();
    const auto candidates = entries.value()->byUpperName.find(upperCase(component));
    const std::optional<std::string> match = candidates == entries.value()->byUpperName.end()
                                                 ? std::nullopt
                                                 : matchEntry(component, candidates->second);
    if (match) {
      path = joinPath(path, *match);
    } else if (last) {
      // The parent is already resolved here, so "boards/new.msg" with a directory Boards gives
      // "Boards/NEW.MSG", ready to be created.
      return HostPath{joinPath(path, Cp437Codec::nameToHost(upperCase(component))), false};
    } else {
      return Status::failure(error::kPathNotFound);
    }
  }
  // Still empty only when the name had no components.
  if (path.empty()) path = ".";
  return HostPath{path, true};
}

}  // namespace quorvel
