// A console stream on a file descriptor: buffered (see buffered_sink.h), writes retried until
// complete. Write failures are dropped: there is nowhere left to report them.
#pragma once

#include "codec/cp437_codec.h"
#include "platform/break_signal.h"
#include "platform/buffered_sink.h"

namespace quorvel {

// The descriptor itself: a non-blocking one handed over by the caller is waited for, an
// interrupted write is retried, a closed pipe (SIGPIPE is ignored) loses the rest. Once a break
// was requested nothing waits any more: what the stream cannot take at once is dropped, so a
// reader that stopped reading cannot hold the run.
class FdStream final : public RawStream {
 public:
  FdStream(int fd, const BreakSignal& breakSignal);
  void writeAll(std::string_view bytes) override;
  bool isTerminal() const override { return isTerminal_; }

 private:
  int fd_;
  const BreakSignal& breakSignal_;
  bool isTerminal_;
};

class PosixSink final : public ByteSink {
 public:
  // order is shared by the streams of one run and must outlive the sink.
  PosixSink(int fd, const Cp437Codec& codec, OutputOrder& order,
            const BreakSignal& breakSignal = BreakSignal::never())
      : stream_(fd, breakSignal), sink_(stream_, codec, order) {}
  void writeText(std::string_view cp437) override { sink_.writeText(cp437); }
  void writeAscii(std::string_view printable) override { sink_.writeAscii(printable); }
  void writeControl(std::string_view raw) override { sink_.writeControl(raw); }
  bool isTerminal() const override { return sink_.isTerminal(); }
  void flush() override { sink_.flush(); }

 private:
  FdStream stream_;
  BufferedSink sink_;
};

}  // namespace quorvel
