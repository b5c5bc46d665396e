#include "platform/console.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace quorvel {
namespace {

bool isShownAsIs(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 0x20 || byte == '\t') && byte != 0x7F;
}

// Eight bytes at a time: a word with no byte below 0x20 and none equal to 0x7F needs no closer
// look (the test may flag a word wrongly, never miss one).
bool allShownAsIs(std::string_view bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
    const std::uint64_t del = word ^ (kOnes * 0x7F);
    if (((below | ((del - kOnes) & ~del & kHighs))) == 0) continue;
    if (!std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                     bytes.begin() + static_cast<std::ptrdiff_t>(i + 8), isShownAsIs)) {
      return false;
    }
  }
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(), isShownAsIs);
}

// Bytes from data must never reach a terminal as control codes. Most pieces hold none and go
// to the sink as they are, without a copy.
void writeVisible(ByteSink& sink, std::string_view bytes) {
  if (allShownAsIs(bytes)) {
    sink.writeText(bytes);
    return;
  }
  std::string shown(bytes);
  for (char& c : shown) {
    if (!isShownAsIs(c)) c = '?';
  }
  sink.writeText(shown);
}

}  // namespace

void Console::writePiece(std::string_view piece) {
  breakSignal_.throwIfRequested();
  const auto width = static_cast<std::size_t>(kWidth);
  const auto column = static_cast<std::size_t>(column_);
  if (column > 0 && column + piece.size() > width && piece.size() <= width) endLine();
  while (!piece.empty()) {
    // A full line gets its line end only once more text follows, so the 80th column never
    // produces an empty line on the screen.
    if (column_ == kWidth) endLine();
    const std::size_t room = width - static_cast<std::size_t>(column_);
    const std::size_t take = std::min(room, piece.size());
    emitText(piece.substr(0, take));
    column_ += static_cast<int>(take);
    piece.remove_prefix(take);
  }
}

void Console::writeWords(std::string_view text) {
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::size_t end = blank == std::string_view::npos ? text.size() : blank + 1;
    writePiece(text.substr(0, end));
    text.remove_prefix(end);
  }
}

void Console::writeMessageLine(std::string_view text) {
  if (sink_.isTerminal()) {
    writeWords(text);
  } else {
    breakSignal_.throwIfRequested();
    if (column_ != 0) endLine();
    emitText(text);
  }
  endLine();
}

void Console::endLine() {
  emitControl("\n");
  column_ = 0;
}

void Console::clearScreen() {
  if (sink_.isTerminal() && !muted_) {
    emitControl("\x1b[H\x1b[2J");
    column_ = 0;
  } else if (column_ != 0) {
    endLine();
  }
}

void Console::emitText(std::string_view cp437) {
  if (!muted_) writeVisible(sink_, cp437);
}

void Console::emitControl(std::string_view raw) {
  if (!muted_) sink_.writeControl(raw);
}

void Console::finish() {
  if (column_ != 0) endLine();
}

}  // namespace quorvel
