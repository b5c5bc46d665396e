// Where one console stream's bytes go: a file descriptor in the program, a string in tests.
#pragma once

#include <string_view>

namespace quorvel {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // CP437 text without control bytes; the sink converts it to the host's encoding.
  virtual void writeText(std::string_view cp437) = 0;
  // Text known to be TAB and 0x20 to 0x7E only, the same bytes in every encoding: the most
  // common piece by far, so sinks may take it without looking at it again.
  virtual void writeAscii(std::string_view printable) { writeText(printable); }
  // Line ends and escape codes, passed on as they are.
  virtual void writeControl(std::string_view raw) = 0;
  virtual bool isTerminal() const = 0;
  // Writes out what the sink holds back, if anything.
  virtual void flush() {}
};

}  // namespace quorvel
