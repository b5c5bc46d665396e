// A source of bytes that is a file of known size and can be read at any offset: an archive's
// reader reads such a file in place, where another source must be copied first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "text/status.h"
#include "text/text_reader.h"

namespace quorvel {

class PositionedSource : public ByteSource {
 public:
  // The file's size now; fails for a source that is no regular file (a pipe), which can only be
  // read in order.
  virtual Result<std::uint64_t> size() = 0;
  // Up to into.size() bytes at offset, 0 past the end; where read() goes on is left as it was.
  virtual Result<std::size_t> readAt(std::uint64_t offset, std::span<char> into) = 0;
};

}  // namespace quorvel
