#include "platform/console.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "codec/cp437_codec.h"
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

// The code point of the well-formed sequence of length bytes at the start of bytes.
char32_t codePointOf(std::string_view bytes, int length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (length == 1) return byte(0);
  char32_t point = byte(0) & (0x7Fu >> length);
  for (std::size_t i = 1; i < static_cast<std::size_t>(length); ++i) {
    point = point << 6 | (byte(i) & 0x3Fu);
  }
  return point;
}

// The columns a terminal gives the character: two for the East Asian wide and full-width blocks
// (CJK, kana, hangul, full-width forms, the emoji blocks), none for combining accents, else one.
int columnsOf(char32_t point) {
  static constexpr std::array<std::pair<char32_t, char32_t>, 13> kWide = {{
      {0x1100, 0x115F},
      {0x2E80, 0x303E},
      {0x3041, 0x33FF},
      {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF},
      {0xAC00, 0xD7A3},
      {0xF900, 0xFAFF},
      {0xFE30, 0xFE4F},
      {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6},
      {0x1F300, 0x1F64F},
      {0x20000, 0x3FFFD},
  }};
  if (point >= 0x0300 && point <= 0x036F) return 0;
  for (const auto& [first, last] : kWide) {
    if (point >= first && point <= last) return 2;
  }
  return 1;
}

// The text with "?" for every control character (but TAB) and every byte of no well-formed
// character: U+0080 to U+009F are the C1 codes a UTF-8 terminal acts on as well.
std::string shownUtf8(std::string_view utf8) {
  std::string shown;
  shown.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const int length = utf8SequenceAt(utf8.substr(i));
    const std::string_view character =
        utf8.substr(i, length > 0 ? static_cast<std::size_t>(length) : 1);
    if (length <= 0 || (length == 1 && !isShownAsIs(character[0])) ||
        (length == 2 && codePointOf(character, length) < 0xA0)) {
      shown += '?';
    } else {
      shown += character;
    }
    i += character.size();
  }
  return shown;
}

// The first character of shownUtf8's text, which holds well-formed characters only.
std::string_view firstCharacter(std::string_view shown) {
  return shown.substr(0, static_cast<std::size_t>(utf8SequenceAt(shown)));
}

int columnsOfText(std::string_view shown) {
  int columns = 0;
  for (; !shown.empty(); shown.remove_prefix(firstCharacter(shown).size())) {
    const std::string_view character = firstCharacter(shown);
    columns += columnsOf(codePointOf(character, static_cast<int>(character.size())));
  }
  return columns;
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

void Console::writeUtf8LinePiece(std::string_view utf8, bool hostIsUtf8) {
  if (isPrintableAscii(utf8)) {
    writeLinePiece(utf8);
    return;
  }
  if (!hostIsUtf8) {
    // transliterate takes well-formed text only: what is none is "?" already.
    writeLinePiece(Cp437Codec::transliterate(shownUtf8(utf8)));
    return;
  }
  breakSignal_.throwIfRequested();
  const std::string text = shownUtf8(utf8);
  std::string_view shown = text;
  const int columns = columnsOfText(shown);
  if (!sink_.isTerminal() || column_ + columns <= kWidth) {
    emitShown(shown);
    column_ = std::min(column_ + columns, kWidth);
    return;
  }
  // As writePiece: a piece that fits a whole line starts one, a longer one wraps at the edge,
  // here between two characters.
  if (column_ > 0 && columns <= kWidth) endLine();
  while (!shown.empty()) {
    std::size_t take = 0;
    int used = column_;
    for (std::string_view rest = shown; !rest.empty();) {
      const std::string_view character = firstCharacter(rest);
      const int width = columnsOf(codePointOf(character, static_cast<int>(character.size())));
      if (used + width > kWidth) break;
      used += width;
      take += character.size();
      rest.remove_prefix(character.size());
    }
    if (take == 0) {
      endLine();  // a full line, or a wide character that does not fit its last column
      continue;
    }
    emitShown(shown.substr(0, take));
    column_ = used;
    shown.remove_prefix(take);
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

void Console::emitShown(std::string_view bytes) {
  // The sink's one path that converts nothing.
  if (!muted_) sink_.writeControl(bytes);
}

void Console::finish() {
  if (column_ != 0) endLine();
}

}  // namespace quorvel
