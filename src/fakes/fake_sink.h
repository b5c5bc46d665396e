// A console stream for tests: keeps the CP437 bytes and control codes as written.
#pragma once

#include <string>

#include "platform/byte_sink.h"

namespace quorvel {

class CapturingSink final : public ByteSink {
 public:
  explicit CapturingSink(bool terminal = false) : terminal_(terminal) {}
  void writeText(std::string_view cp437) override { bytes_.append(cp437); }
  void writeControl(std::string_view raw) override { bytes_.append(raw); }
  bool isTerminal() const override { return terminal_; }

  const std::string& bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }

 private:
  bool terminal_;
  std::string bytes_;
};

}  // namespace quorvel
