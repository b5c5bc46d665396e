// Text lines from any source of bytes: CR LF, CR or LF ends a line, so DOS, Unix and old Mac
// texts read alike; Ctrl-Z ends the text for good. Reads the source in 64 KiB portions, never a
// byte at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/status.h"

namespace quorvel {

// A raw source of bytes, as a file or a fake gives them. read() returns the count it stored,
// 0 at the end of the source, or the error number of a failed read.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Result<std::size_t> read(std::span<char> buffer) = 0;
};

class TextReader {
 public:
  static constexpr std::size_t kPortionSize = 64 * 1024;

  explicit TextReader(std::unique_ptr<ByteSource> source);

  // True when no byte is left or the next byte is 0x1A; consumes nothing. A failed read of the
  // next portion comes back as its error number.
  Result<bool> atEndOfText();

  // The next line without its line end. Fails with 62 (consuming nothing) at the end of the
  // text, or with the source's error number. A line longer than 32,750 bytes is not lost: it
  // arrives as consecutive lines of at most 32,750 bytes, and lastLineWasCut() tells so.
  Result<std::string> readTextLine();
  // The same line as readTextLine, without a string of its own: a view into the portion read,
  // or into a buffer the reader reuses when the line spans portions. Valid until the next call.
  Result<std::string_view> readLine();

  // The line just delivered ended at the length limit, not at a line end (error 15's case).
  bool lastLineWasCut() const { return lastLineWasCut_; }
  // Drops the rest of the current line and its line end, so a line that was cut can be taken as
  // one line. Stops before a Ctrl-Z.
  Status skipRestOfLine();

 private:
  // Makes sure a byte is buffered unless the source is exhausted; false at its end.
  Result<bool> fill();

  std::unique_ptr<ByteSource> source_;
  // Left uninitialized: a short text touches only the memory its bytes land in.
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  std::string line_;  // a line that spans portions collects here
  bool exhausted_ = false;
  bool lastLineWasCut_ = false;
};

}  // namespace quorvel
