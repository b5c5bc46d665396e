// The host's errno values as the program's error numbers (the DOS-era table users know).
#pragma once

namespace quorvel {

enum class FileOperation { open, read, write };

// ENOENT gives 53 here; a caller that knows a directory on the path is missing says 76 itself.
int errorNumberForErrno(int errnoValue, FileOperation operation);

}  // namespace quorvel
