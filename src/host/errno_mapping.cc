/*
 * Translates an errno value into two separate answers: the error number that users see, and the
 * cause that keeps the host's own reason. Neither function keeps state, and both have a default,
 * so even 0 gives kPathFileAccess and Cause::none; they are meant for a call that has already
 * failed. The operation changes the number only for the three errors about space and size.
 */
#include "host/errno_mapping.h"

#include <cerrno>

#include "text/error_numbers.h"

namespace quorvel {

int errorNumberForErrno(int errnoValue, FileOperation operation) {
  switch (errnoValue) {
    case ENOENT:
      return error::kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return error::kTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return error::kPathFileAccess;
    case EROFS:
    case ETXTBSY:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have the same value, a second case label for it would not compile.
    case EWOULDBLOCK:
#endif
    case EBUSY:
      return error::kPermissionDenied;
    case EIO:
      return error::kDiskMediaError;
    case ENXIO:
    case ENODEV:
      return error::kDeviceUnavailable;
    case EXDEV:
      return error::kRenameAcrossDisks;
    case ENOMEM:
      return error::kOutOfMemory;
    case ENAMETOOLONG:
      return error::kBadFileName;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      // On opening, a full disk means the directory cannot take the new entry.
      return operation == FileOperation::write ? error::kDiskFull : error::kPathFileAccess;
    case EBADF:
    case EINVAL:
      return error::kInternalError;
    default:
      return error::kPathFileAccess;
  }
}

// Finer than the numbers in places: EACCES and EPERM share kPathFileAccess but have different
// causes.
Cause causeForErrno(int errnoValue) {
  switch (errnoValue) {
    case ENOSPC:
      return Cause::noSpace;
    case EDQUOT:
      return Cause::quotaExceeded;
    case EFBIG:
      return Cause::fileTooLarge;
    case EROFS:
      return Cause::readOnlyFileSystem;
    case EACCES:
      return Cause::accessDenied;
    case EPERM:
      return Cause::notPermitted;
    case EIO:
      return Cause::ioError;
    case ENAMETOOLONG:
      return Cause::nameTooLong;
    case ENOTDIR:
      return Cause::notADirectory;
    case EMFILE:
    case ENFILE:
      return Cause::tooManyOpenFiles;
    default:
      return Cause::none;
  }
}

}  // namespace quorvel
