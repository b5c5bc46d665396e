// A console stream that collects its bytes and writes them in large pieces: when its buffer is
// full, before the other stream of the run writes (so a terminal both go to shows them in the
// order they were written), before a wait (see pending_output.h), on flush() and at its end. On
// a terminal every line is written once it ends, so a person watching sees each as it comes.
// CP437 text is converted to the host's encoding on the way in (under another locale the bytes
// pass, but for 0x80 to 0x9F, the 8-bit control codes, shown as "?").
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codec/cp437_codec.h"
#include "platform/byte_sink.h"
#include "platform/pending_output.h"

namespace quorvel {

// Where the collected bytes finally go. writeAll drops what it cannot write: there is nowhere
// left to report it, and lost output must never stop the run.
class RawStream {
 public:
  virtual ~RawStream() = default;
  virtual void writeAll(std::string_view bytes) = 0;
  virtual bool isTerminal() const = 0;
};

class BufferedSink;

// The console streams of one run. Before one of them takes bytes, the one that took the last
// bytes writes what it holds; flushOutput() writes what all of them hold.
class OutputOrder final : public PendingOutput {
 public:
  OutputOrder() = default;
  OutputOrder(const OutputOrder&) = delete;
  OutputOrder& operator=(const OutputOrder&) = delete;
  void flushOutput() override;

 private:
  friend class BufferedSink;
  std::vector<BufferedSink*> sinks_;
  BufferedSink* lastWriter_ = nullptr;
};

class BufferedSink final : public ByteSink {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // stream and order must outlive the sink.
  BufferedSink(RawStream& stream, const Cp437Codec& codec, OutputOrder& order);
  ~BufferedSink() override;
  BufferedSink(const BufferedSink&) = delete;
  BufferedSink& operator=(const BufferedSink&) = delete;

  void writeText(std::string_view cp437) override;
  void writeAscii(std::string_view printable) override { take(printable); }
  void writeControl(std::string_view raw) override;
  bool isTerminal() const override { return isTerminal_; }
  void flush() override;

 private:
  void take(std::string_view bytes);
  // Room for count more bytes, writing what is held when they would not fit.
  void makeRoom(std::size_t count);

  RawStream& stream_;
  const Cp437Codec& codec_;
  OutputOrder& order_;
  const bool isTerminal_;
  std::unique_ptr<char[]> buffer_;  // kBufferSize bytes, of which held_ are taken
  std::size_t held_ = 0;
};

}  // namespace quorvel
