#include "codec/text_decoding.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "codec/cp437_codec.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kRawPortion = 64 * 1024;

// iconv's name of a single-byte code page, or nullptr for the other charsets.
const char* singleByteCodePage(Charset charset) {
  switch (charset) {
    case Charset::cp1252:
      return "CP1252";
    case Charset::latin1:
      return "ISO-8859-1";
    case Charset::detect:
    case Charset::cp437:
    case Charset::utf8:
      break;
  }
  return nullptr;
}

class DecodingSource final : public ByteSource {
 public:
  DecodingSource(std::unique_ptr<ByteSource> raw, Charset charset, Charset* takenAs,
                 TextOutput output)
      : raw_(std::move(raw)), takenAs_(takenAs), utf8Output_(output == TextOutput::utf8) {
    take(charset);
  }

  Result<std::size_t> read(std::span<char> buffer) override {
    // Once the start is past, CP437 text and ASCII so far (or ASCII of a code page's text) go to
    // the reader as they were read, without a copy: most texts never take the decoding path
    // below.
    if (!atStart_ && !finished_ && pending_.empty() && taken_ == decoded_.size() &&
        charset_ != Charset::utf8) {
      const Result<std::size_t> got = raw_->read(buffer);
      if (!got.ok()) return got.status();
      if (got.value() == 0) {
        finished_ = true;
        return std::size_t{0};
      }
      if (charset_ == Charset::cp437 && !utf8Output_) return got;
      const std::size_t ascii = firstNonAscii(std::string_view(buffer.data(), got.value()));
      if (ascii == got.value()) return got;
      // From the first byte at or above 0x80 on, the decoding path decides.
      pending_.assign(buffer.data() + ascii, got.value() - ascii);
      if (ascii > 0) return ascii;
    }
    while (decoded_.size() == taken_) {
      if (finished_) return std::size_t{0};
      decoded_.clear();
      taken_ = 0;
      if (const Status filled = decodeMore(); !filled.ok()) return filled;
    }
    const std::size_t count = std::min(buffer.size(), decoded_.size() - taken_);
    std::memcpy(buffer.data(), decoded_.data() + taken_, count);
    taken_ += count;
    return count;
  }

 private:
  void take(Charset charset) {
    charset_ = charset;
    if (takenAs_ != nullptr) *takenAs_ = charset;
  }

  // Reads the next portion and decodes what of it is whole; a sequence cut by the portion's end
  // waits for the next one.
  Status decodeMore() {
    if (!atStart_ && !pending_.empty()) {
      // What the direct path left: decoded first, unless it is a sequence cut short.
      pending_.erase(0, decode(pending_, false));
      if (!decoded_.empty()) return Status::success();
    }
    // Left uninitialized and made only when needed: a short text touches only the memory its
    // bytes land in.
    if (raw_buffer_ == nullptr) raw_buffer_ = std::make_unique_for_overwrite<char[]>(kRawPortion);
    const Result<std::size_t> got = raw_->read(std::span(raw_buffer_.get(), kRawPortion));
    if (!got.ok()) return got.status();
    const bool atEnd = got.value() == 0;
    pending_.append(raw_buffer_.get(), got.value());
    if (atStart_) {
      // Whether the text begins with a byte-order mark needs its first three bytes.
      if (!atEnd && pending_.size() < kByteOrderMark.size() &&
          kByteOrderMark.starts_with(pending_)) {
        return Status::success();
      }
      atStart_ = false;
      if (std::string_view(pending_).starts_with(kByteOrderMark)) {
        pending_.erase(0, kByteOrderMark.size());
        if (charset_ == Charset::detect) take(Charset::utf8);
      }
    }
    const std::size_t used = decode(pending_, atEnd);
    pending_.erase(0, used);
    if (atEnd) finished_ = true;
    return Status::success();
  }

  // Decodes bytes into decoded_ and tells how many were used.
  std::size_t decode(std::string_view bytes, bool atEnd) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (charset_ == Charset::cp437) {
        if (utf8Output_) {
          decoded_ += Cp437Codec::cp437ToUtf8(bytes.substr(i));
        } else {
          decoded_.append(bytes.substr(i));
        }
        return bytes.size();
      }
      // One byte is one character: no portion's end cuts one.
      if (const char* codePage = singleByteCodePage(charset_); codePage != nullptr) {
        decoded_ += utf8Output_ ? Cp437Codec::codePageToUtf8(bytes.substr(i), codePage)
                                : fromCodePage(bytes.substr(i), charset_);
        return bytes.size();
      }
      // A stretch of well-formed sequences, ASCII included, goes through the converter at once.
      std::size_t end = i;
      int length = 0;
      while (end < bytes.size()) {
        if (const std::size_t ascii = firstNonAscii(bytes.substr(end)); ascii != 0) {
          end += ascii;
          length = 1;
          continue;
        }
        length = utf8SequenceAt(bytes.substr(end));
        if (length <= 0) break;
        if (charset_ == Charset::detect) take(Charset::utf8);
        end += static_cast<std::size_t>(length);
      }
      if (end > i) {
        if (charset_ == Charset::utf8 && !utf8Output_) {
          decoded_ += Cp437Codec::transliterate(bytes.substr(i, end - i));
        } else {
          decoded_.append(bytes.substr(i, end - i));  // ASCII so far: nothing decided yet
        }
        i = end;
        continue;
      }
      if (length < 0 && !atEnd) return i;  // the rest of this sequence comes with the next read
      // No well-formed sequence starts here.
      if (charset_ == Charset::detect) {
        take(Charset::cp437);
        continue;
      }
      if (utf8Output_) {
        // The run of such bytes is converted at once, not a conversion per byte.
        std::size_t stray = i + 1;
        while (stray < bytes.size() && utf8SequenceAt(bytes.substr(stray)) == 0) ++stray;
        decoded_ += Cp437Codec::cp437ToUtf8(bytes.substr(i, stray - i));
        i = stray;
      } else {
        decoded_.push_back(bytes[i]);
        ++i;
      }
    }
    return i;
  }

  std::unique_ptr<ByteSource> raw_;
  Charset* takenAs_;  // may be nullptr
  bool utf8Output_;
  Charset charset_ = Charset::detect;
  std::unique_ptr<char[]> raw_buffer_;  // kRawPortion bytes
  std::string pending_;  // read, not yet decoded: at most a cut sequence, or the start
  std::string decoded_;
  std::size_t taken_ = 0;  // bytes of decoded_ already handed out
  bool atStart_ = true;
  bool finished_ = false;
};

}  // namespace

std::string fromCodePage(std::string_view bytes, Charset charset) {
  const char* codePage = singleByteCodePage(charset);
  assert(codePage != nullptr);
  return Cp437Codec::transliterateCodePage(bytes, codePage);
}

std::unique_ptr<ByteSource> decodingSource(std::unique_ptr<ByteSource> raw, Charset charset,
                                           Charset* takenAs, TextOutput output) {
  return std::make_unique<DecodingSource>(std::move(raw), charset, takenAs, output);
}

}  // namespace quorvel
