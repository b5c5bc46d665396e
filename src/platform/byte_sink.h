// Where one console stream's bytes go: a file descriptor in the program, a string in tests.
#pragma once

#include <string_view>

namespace quorvel {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // CP437 text without control bytes; the sink converts it to the host's encoding.
  virtual void writeText(std::string_view cp437) = 0;
  // Line ends and escape codes, passed on as they are.
  virtual void writeControl(std::string_view raw) = 0;
  virtual bool isTerminal() const = 0;
  // Writes out what the sink holds back, if anything.
  virtual void flush() {}
};

}  // namespace quorvel
