// The host's errno values as the program's error numbers (the DOS-era table users know), and as
// the causes that keep the host's reason beside the number.
#pragma once

#include "text/status.h"

namespace quorvel {

enum class FileOperation { open, read, write };

// ENOENT gives 53 here; a caller that knows a directory on the path is missing says 76 itself.
int errorNumberForErrno(int errnoValue, FileOperation operation);
// The reason errnoValue gives, whatever the operation; none for one the user need not tell apart.
Cause causeForErrno(int errnoValue);

}  // namespace quorvel
