#include "text/text_reader.h"

#include <algorithm>
#include <cstdint>

#include "text/byte_words.h"
#include "text/error_numbers.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfTextMark = 0x1A;

bool isLineEndOrMark(char c) {
  return c == kCarriageReturn || c == kLineFeed || c == kEndOfTextMark;
}

// The bytes before the first CR, LF or 0x1A, or size when there is none; eight at a time, and
// the word that holds one byte by byte.
std::size_t runBeforeLineEnd(const char* bytes, std::size_t size) {
  std::size_t run = 0;
  for (; run + 8 <= size; run += 8) {
    const std::uint64_t word = wordAt(bytes + run);
    const std::uint64_t found = zeroBytes(word ^ (kEachByte * kCarriageReturn)) |
                                zeroBytes(word ^ (kEachByte * kLineFeed)) |
                                zeroBytes(word ^ (kEachByte * kEndOfTextMark));
    if (found != 0) break;
  }
  while (run < size && !isLineEndOrMark(bytes[run])) ++run;
  return run;
}

}  // namespace

TextReader::TextReader(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)), buffer_(std::make_unique_for_overwrite<char[]>(kPortionSize)) {}

Result<bool> TextReader::fill() {
  if (position_ < length_) return true;
  if (exhausted_) return false;
  const Result<std::size_t> count = source_->read(std::span<char>(buffer_.get(), kPortionSize));
  if (!count.ok()) return count.status();
  position_ = 0;
  length_ = std::min(count.value(), kPortionSize);
  if (length_ == 0) {
    // Once the source has said it is at its end, it is not asked again.
    exhausted_ = true;
    return false;
  }
  return true;
}

Result<bool> TextReader::atEndOfText() {
  if (source_ == nullptr) return Status::failure(error::kReaderNotOpen);
  const Result<bool> available = fill();
  if (!available.ok()) return available.status();
  return !available.value() || buffer_[position_] == kEndOfTextMark;
}

Result<std::string> TextReader::readTextLine() {
  const Result<std::string_view> line = readLine();
  if (!line.ok()) return line.status();
  return std::string(line.value());
}

Result<std::string_view> TextReader::readLine() {
  lastLineWasCut_ = false;
  const Result<bool> atEnd = atEndOfText();
  if (!atEnd.ok()) return atEnd.status();
  if (atEnd.value()) return Status::failure(error::kEndOfText);

  const auto limit = static_cast<std::size_t>(kMaxStringLength);
  // Most lines end inside the portion, and within the limit: a view of them is the line. A CR
  // that ends the portion must look into the next one, which replaces the bytes viewed.
  {
    const char* const begin = buffer_.get() + position_;
    const std::size_t available = length_ - position_;
    const std::size_t run = runBeforeLineEnd(begin, std::min(available, limit + 1));
    if (run < available && run <= limit && (begin[run] != kCarriageReturn || run + 1 < available)) {
      const std::string_view line(begin, run);
      position_ += run;
      if (begin[run] == kLineFeed) {
        ++position_;
      } else if (begin[run] == kCarriageReturn) {
        position_ += begin[run + 1] == kLineFeed ? 2 : 1;
      }
      return line;
    }
  }

  std::string& line = line_;
  line.clear();
  while (true) {
    const Result<bool> available = fill();
    if (!available.ok()) return available.status();
    if (!available.value()) return std::string_view(line);

    const char next = buffer_[position_];
    if (next == kLineFeed) {
      ++position_;
      return std::string_view(line);
    }
    if (next == kCarriageReturn) {
      ++position_;
      // The LF of a CR LF may sit in the next portion.
      const Result<bool> more = fill();
      if (!more.ok()) return more.status();
      if (more.value() && buffer_[position_] == kLineFeed) ++position_;
      return std::string_view(line);
    }
    // The 0x1A stays unread, so the text ends here for good.
    if (next == kEndOfTextMark) return std::string_view(line);
    // Checked only after the line ends above, so a full-length line with its line end is whole.
    if (line.size() == limit) {
      lastLineWasCut_ = true;
      return std::string_view(line);
    }

    const char* const begin = buffer_.get() + position_;
    const std::size_t room = std::min(length_ - position_, limit - line.size());
    const std::size_t run = runBeforeLineEnd(begin, room);
    line.append(begin, run);
    position_ += run;
  }
}

Status TextReader::skipRestOfLine() {
  for (;;) {
    const Result<bool> available = fill();
    if (!available.ok()) return available.status();
    if (!available.value()) return Status::success();
    const char next = buffer_[position_];
    if (next == kEndOfTextMark) return Status::success();
    ++position_;
    if (next == kLineFeed) return Status::success();
    if (next == kCarriageReturn) {
      const Result<bool> more = fill();
      if (!more.ok()) return more.status();
      if (more.value() && buffer_[position_] == kLineFeed) ++position_;
      return Status::success();
    }
  }
}

}  // namespace quorvel
