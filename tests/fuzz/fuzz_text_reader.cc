// The text reader on arbitrary bytes, handed over in portions the input chooses: the lines,
// joined, are the text before the first Ctrl-Z without its line-end bytes, and no line is longer
// than the limit.
#include "text/text_reader.h"

#include <algorithm>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "text/error_numbers.h"

namespace {

// Feeds a text to the reader in portions of limited size, so that line ends and Ctrl-Z can fall on
// either side of a portion's edge. The source keeps only a view and a position, so the fuzz input
// must outlive it; once the bytes run out, its reads return 0. The target then collects lines
// until the reader reports the end and compares them with a simple filtering of the same text.
class PortionSource final : public quorvel::ByteSource {
 public:
  PortionSource(std::string_view bytes, std::size_t portion) : bytes_(bytes), portion_(portion) {}
  quorvel::Result<std::size_t> read(std::span<char> buffer) override {
    const std::size_t count = std::min({buffer.size(), bytes_.size() - position_, portion_});
    std::copy_n(bytes_.data() + position_, count, buffer.data());
    position_ += count;
    return count;
  }

 private:
  std::string_view bytes_;
  std::size_t portion_;
  std::size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Either 1 to 64 bytes or 1 to 64 KiB: a first byte of 130 gives 3 * 1024 = 3072.
  const std::size_t portion = (1u + data[0] % 64u) * (data[0] >= 128 ? 1024u : 1u);
  const std::string_view text = quorvel::fuzz::bytesOf(data + 1, size - 1);
  quorvel::TextReader reader(std::make_unique<PortionSource>(text, portion));
  std::string joined;
  for (;;) {
    // Asked before each read, so its answer can be held against what that read does.
    const quorvel::Result<bool> atEnd = reader.atEndOfText();
    QUORVEL_CHECK(atEnd.ok());
    const quorvel::Result<std::string> line = reader.readTextLine();
    if (!line.ok()) {
      QUORVEL_CHECK(line.errorNumber() == quorvel::error::kEndOfText);
      QUORVEL_CHECK(atEnd.value());
      break;
    }
    QUORVEL_CHECK(!atEnd.value());
    QUORVEL_CHECK(line.value().size() <= 32750);
    QUORVEL_CHECK(line.value().find_first_of("\r\n") == std::string::npos);
    joined += line.value();
    QUORVEL_CHECK(joined.size() <= text.size());
  }
  // Without a Ctrl-Z, find gives npos and min picks the whole size.
  std::string expected(text.substr(0, std::min(text.find('\x1A'), text.size())));
  expected.erase(std::remove_if(expected.begin(), expected.end(),
                                [](char c) { return c == '\r' || c == '\n'; }),
                 expected.end());
  QUORVEL_CHECK(joined == expected);
  return 0;
}
