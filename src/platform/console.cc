#include "platform/console.h"

#include <algorithm>
#include <string>

#include "text/utf8.h"

namespace quorvel {
namespace {

bool isShownAsIs(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 0x20 || byte == '\t') && byte != 0x7F;
}

// Bytes from data must never reach a terminal as control codes. Most pieces are printable ASCII
// and go to the sink as they are, without a copy.
void writeVisible(ByteSink& sink, std::string_view bytes) {
  if (isPrintableAscii(bytes)) {
    sink.writeAscii(bytes);
    return;
  }
  if (std::all_of(bytes.begin(), bytes.end(), isShownAsIs)) {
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
  if (column + piece.size() <= width) {
    // The usual piece: it fits the rest of the line.
    if (!piece.empty()) emitText(piece);
    column_ += static_cast<int>(piece.size());
    return;
  }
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

void Console::writeLinePiece(std::string_view piece) {
  if (sink_.isTerminal()) {
    writePiece(piece);
    return;
  }
  breakSignal_.throwIfRequested();
  if (!piece.empty()) emitText(piece);
  // Past the screen's width the line counts as full: a later writePiece starts a new one.
  column_ = static_cast<int>(
      std::min(static_cast<std::size_t>(column_) + piece.size(), static_cast<std::size_t>(kWidth)));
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
