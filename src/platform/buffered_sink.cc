#include "platform/buffered_sink.h"

#include <algorithm>
#include <cstring>

#include "text/utf8.h"

namespace quorvel {

PendingOutput& PendingOutput::none() {
  class Nothing final : public PendingOutput {
   public:
    void flushOutput() override {}
  };
  static Nothing nothing;
  return nothing;
}

void OutputOrder::flushOutput() {
  for (BufferedSink* sink : sinks_) sink->flush();
}

BufferedSink::BufferedSink(RawStream& stream, const Cp437Codec& codec, OutputOrder& order)
    : stream_(stream),
      codec_(codec),
      order_(order),
      isTerminal_(stream.isTerminal()),
      buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {
  order_.sinks_.push_back(this);
}

BufferedSink::~BufferedSink() {
  flush();
  std::erase(order_.sinks_, this);
  if (order_.lastWriter_ == this) order_.lastWriter_ = nullptr;
}

void BufferedSink::writeText(std::string_view cp437) {
  if (codec_.hostIsUtf8()) {
    // ASCII reads the same in both: most pieces need no conversion and no string of their own.
    if (isAscii(cp437)) {
      take(cp437);
    } else {
      take(codec_.toHost(cp437));
    }
    return;
  }
  // Passed as they are, 0x80 to 0x9F would reach an 8-bit terminal as control codes (0x9B is
  // CSI), so data could still send escape sequences.
  while (!cp437.empty()) {
    const std::string_view chunk = cp437.substr(0, kBufferSize);
    take(chunk);  // fits the buffer whole, so the bytes just taken are its last ones
    for (std::size_t i = held_ - chunk.size(); i < held_; ++i) {
      const auto byte = static_cast<unsigned char>(buffer_[i]);
      if (byte >= 0x80 && byte <= 0x9F) buffer_[i] = '?';
    }
    cp437.remove_prefix(chunk.size());
  }
}

void BufferedSink::writeControl(std::string_view raw) {
  take(raw);
  if (isTerminal_ && raw.find('\n') != std::string_view::npos) flush();
}

void BufferedSink::flush() {
  if (held_ == 0) return;
  stream_.writeAll(std::string_view(buffer_.get(), held_));
  held_ = 0;
}

void BufferedSink::makeRoom(std::size_t count) {
  if (held_ + count > kBufferSize) flush();
}

void BufferedSink::take(std::string_view bytes) {
  if (order_.lastWriter_ != this) {
    if (order_.lastWriter_ != nullptr) order_.lastWriter_->flush();
    order_.lastWriter_ = this;
  }
  makeRoom(bytes.size());
  if (bytes.size() > kBufferSize) {
    stream_.writeAll(bytes);
    return;
  }
  if (bytes.empty()) return;
  std::memcpy(buffer_.get() + held_, bytes.data(), bytes.size());
  held_ += bytes.size();
}

}  // namespace quorvel
