// Byte sources for tests of the text reader and of what reads through it: a scripted text, a
// text that never ends.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_reader.h"

namespace quorvel {

struct ReadLog {
  int reads = 0;
  std::vector<std::size_t> requestedSizes;
};

// Hands out at most `portion` bytes per read, and fails with `errorNumber` once `failAt` bytes
// have been handed out. Each read is logged when a log is given.
class ScriptedSource : public ByteSource {
 public:
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

  explicit ScriptedSource(std::string data, std::size_t portion = kNever,
                          std::size_t failAt = kNever, int errorNumber = 0, ReadLog* log = nullptr)
      : data_(std::move(data)),
        portion_(portion),
        failAt_(failAt),
        errorNumber_(errorNumber),
        log_(log) {}

  Result<std::size_t> read(std::span<char> buffer) override {
    if (log_ != nullptr) {
      ++log_->reads;
      log_->requestedSizes.push_back(buffer.size());
    }
    if (position_ == failAt_) return Status::failure(errorNumber_);
    const std::size_t count =
        std::min({buffer.size(), portion_, data_.size() - position_, failAt_ - position_});
    std::memcpy(buffer.data(), data_.data() + position_, count);
    position_ += count;
    return count;
  }

 private:
  std::string data_;
  std::size_t portion_;
  std::size_t failAt_;
  int errorNumber_;
  ReadLog* log_;
  std::size_t position_ = 0;
};

// Hands out the text in one read, then either the end of the source or, when failWith is set,
// that error number on the next read.
class StringSource final : public ScriptedSource {
 public:
  explicit StringSource(std::string text, std::optional<int> failWith = std::nullopt)
      : ScriptedSource(text, kNever, failWith ? text.size() : kNever, failWith.value_or(0)) {}
};

// A text that never ends: the same CR LF line over and over, counting what it hands out.
class EndlessSource final : public ByteSource {
 public:
  static constexpr std::string_view kLine = "a line of an endless text\r\n";

  Result<std::size_t> read(std::span<char> buffer) override {
    for (char& c : buffer) c = kLine[delivered_++ % kLine.size()];
    return buffer.size();
  }
  std::size_t delivered() const { return delivered_; }

 private:
  std::size_t delivered_ = 0;
};

}  // namespace quorvel
