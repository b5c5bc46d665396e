// Positioned reads and writes on a descriptor, retried when a signal interrupts them, with the
// host's failures as error numbers: what every POSIX file of the program shares.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/errno_mapping.h"
#include "text/status.h"

namespace quorvel {

inline Status failureFromErrno(int errnoValue, FileOperation operation) {
  return Status::failure(errorNumberForErrno(errnoValue, operation));
}

// All of bytes at offset, or the failure: 61 when the disk took fewer bytes than given.
Status writeAllAt(int fd, std::uint64_t offset, std::string_view bytes);
// Up to buffer.size() bytes at offset; 0 at the end of the file.
Result<std::size_t> readSomeAt(int fd, std::uint64_t offset, std::span<char> buffer);

}  // namespace quorvel
