// What tells a file from one put in its place (another inode) or changed in place (another size,
// modification or change time).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

namespace quorvel {

struct FileIdentity {
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  // The same file with the same bytes, whatever happened to its name: a rename changes the change
  // time, nothing else.
  bool sameFileAs(const FileIdentity& other) const {
    return inode == other.inode && size == other.size && modifiedSeconds == other.modifiedSeconds &&
           modifiedNanoseconds == other.modifiedNanoseconds;
  }

  static FileIdentity of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec),
            static_cast<std::int64_t>(status.st_mtim.tv_nsec),
            static_cast<std::int64_t>(status.st_ctim.tv_sec),
            static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
  }
};

}  // namespace quorvel
