// A console stream on a file descriptor: CP437 converted to the host's encoding (under another
// locale the bytes pass, but for 0x80 to 0x9F, the 8-bit control codes, shown as "?"), writes
// retried until complete. Write failures are dropped: there is nowhere left to report them.
#pragma once

#include "platform/byte_sink.h"
#include "platform/cp437_codec.h"

namespace quorvel {

class PosixSink final : public ByteSink {
 public:
  PosixSink(int fd, const Cp437Codec& codec);
  void writeText(std::string_view cp437) override;
  void writeControl(std::string_view raw) override;
  bool isTerminal() const override { return isTerminal_; }

 private:
  void writeAll(std::string_view bytes);

  int fd_;
  const Cp437Codec& codec_;
  bool isTerminal_;
};

}  // namespace quorvel
