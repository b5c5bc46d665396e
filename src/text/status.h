// Failures as values: a failure carries the error number that the user may see (53, 64, ...)
// and, when the host gave one, its reason. There is no recorded global error; whoever gets a
// Status decides what the failure means.
#pragma once

#include <cassert>
#include <optional>
#include <utility>

namespace quorvel {

// The host's reason for a failure, kept beside the error number: one number stands for several
// reasons (61 for a full disk, a quota and a file-size limit), which the user must tell apart to
// mend them.
enum class Cause {
  none,                // no reason beyond the number (the program's own checks)
  noSpace,             // ENOSPC
  quotaExceeded,       // EDQUOT
  fileTooLarge,        // EFBIG: the file-size limit (ulimit -f)
  readOnlyFileSystem,  // EROFS
  accessDenied,        // EACCES
  notPermitted,        // EPERM
  ioError,             // EIO
  nameTooLong,         // ENAMETOOLONG
  notADirectory,       // ENOTDIR: a name on the way is a file
  tooManyOpenFiles,    // EMFILE, ENFILE
  zipLibraryMissing,   // libzip, loaded for the first archive, cannot be loaded
  ambiguousMember,     // an archive names its packet twice (case aside), or a folder so
  tooManyMembers,      // an archive's directory holds more members than the program reads
  unsafeMember,        // a member whose name leaves the folder it is unpacked in (/x, ../x)
  linkMember,          // a member that is a symbolic link
  encryptedMember,     // a member that is encrypted
  twinMembers,         // two members whose names differ only in case
  folderMember,        // a member that is a folder
  memberTooLarge,      // the packet member is larger than the program copies
  noRoomForMember,     // the packet member would not fit in the space left beside the archive
  notRegularFile,      // a FIFO, a device or a folder where a file is read or written
};

struct [[nodiscard]] Status {
  int errorNumber = 0;  // 0: success
  Cause cause = Cause::none;

  bool ok() const { return errorNumber == 0; }
  static Status success() { return Status{}; }
  static Status failure(int number, Cause cause = Cause::none) {
    assert(number != 0);
    return Status{number, cause};
  }
  friend bool operator==(Status, Status) = default;
};

template <typename T>
class [[nodiscard]] Result {  // a value, or the failure that kept us from it
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Status failure) : status_(failure) { assert(!failure.ok()); }

  bool ok() const { return status_.ok(); }
  Status status() const { return status_; }
  int errorNumber() const { return status_.errorNumber; }
  const T& value() const& {
    assert(ok());
    return *value_;
  }
  T& value() & {
    assert(ok());
    return *value_;
  }
  T&& value() && {
    assert(ok());
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace quorvel
