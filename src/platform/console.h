// One output stream seen as an 80-column screen: pieces are written at a cursor, a piece that
// does not fit the rest of the line but fits a whole one starts a new line, longer pieces wrap.
// This rule is shared by the real streams and the test sinks; only the bytes go to the sink.
#pragma once

#include <string_view>

#include "platform/break_signal.h"
#include "platform/byte_sink.h"

namespace quorvel {

class Console {
 public:
  static constexpr int kWidth = 80;

  explicit Console(ByteSink& sink, const BreakSignal& breakSignal = BreakSignal::never())
      : sink_(sink), breakSignal_(breakSignal) {}

  // Writes CP437 text; control bytes but TAB (and 0x7F) show as "?". Each byte is one column.
  // Throws BreakRequested, writing nothing, when a break was requested.
  void writePiece(std::string_view piece);
  // A piece of a line of data (a packet's text) that stays one line where the stream is no
  // terminal, so that a pipe or a file gets each line whole however long; on a terminal it is
  // writePiece. Decided as writeMessageLine decides.
  void writeLinePiece(std::string_view piece);
  // A piece of a line of UTF-8 data (a message HEADERS.DAT marks Utf8), as writeLinePiece
  // writes CP437: on a UTF-8 host its characters go as they are, so a text comes back byte for
  // byte; control characters (C1 among them) and bytes of no well-formed character show as "?".
  // Columns count characters, East Asian wide ones two, and a terminal wraps between them. On any
  // other host the text is transliterated to CP437 and written as all other text: the listing
  // keeps the locale's one encoding, and no UTF-8 byte reaches an 8-bit terminal as a C1 code.
  void writeUtf8LinePiece(std::string_view utf8, bool hostIsUtf8);
  // Writes the text word by word (each with its following blank), so that a message of the
  // program's own that is wider than the screen breaks between words, not inside one.
  void writeWords(std::string_view text);
  // A warning or failure line of the program's own. On a terminal it breaks between words like
  // writeWords; elsewhere (a pipe, a log file) it stays one line, so scripts can grep for it.
  void writeMessageLine(std::string_view text);
  void endLine();
  // Home and clear on a terminal; elsewhere only a line end when the cursor is not at column 0.
  void clearScreen();
  // A line end when the cursor is not at column 0, so a shell prompt starts on its own line.
  void finish();
  // Writes out what the stream holds back (see buffered_sink.h): at the end of the run.
  void flush() { sink_.flush(); }

  // From now on nothing reaches the sink (quiet runs), while a break still ends the run at the
  // next piece.
  void mute() { muted_ = true; }

  // Characters on the current line, 0 to 80; 80 means the line is full and the next character
  // starts a new one.
  int column() const { return column_; }
  bool isTerminal() const { return sink_.isTerminal(); }

 private:
  void emitText(std::string_view cp437);
  void emitControl(std::string_view raw);
  // Bytes made safe to show already, passed by the sink as they are.
  void emitShown(std::string_view bytes);

  ByteSink& sink_;
  const BreakSignal& breakSignal_;
  int column_ = 0;
  bool muted_ = false;
};

}  // namespace quorvel
