/*
 * Checks Console's cursor and wrapping rules by writing pieces into a CapturingSink, then
 * comparing the bytes it collected and the column reached. Where terminal and pipe take different
 * paths, a test feeds both the same input and expects different bytes. The column is checked
 * beside the bytes because it decides what the next piece does: a full line stays at 80, its line
 * end still owed, while a finished one is back at 0. Other tests cover control bytes, UTF-8 text
 * and a break request.
 */
#include "platform/console.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <string>
#include <vector>

#include "fakes/fake_break_signal.h"
#include "fakes/fake_sink.h"

namespace quorvel {
namespace {

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

// writePiece wraps on a pipe just as on a terminal, so the default sink will do here.
TEST(ConsoleWrapping, PiecesStartANewLineOnlyWhenTheyNeedOne) {
  const struct {
    const char* what;
    std::vector<std::string> pieces;
    std::string shown;
    int column;
  } cases[] = {
      {"a piece that fits the rest of the line", {"Hello", " world"}, "Hello world", 11},
      {"a piece that exactly fills the line",
       {repeated('a', 70), repeated('b', 10)},
       repeated('a', 70) + repeated('b', 10),
       80},
      {"a piece too long for the rest but short enough for a line",
       {repeated('a', 70), repeated('b', 11)},
       repeated('a', 70) + "\n" + repeated('b', 11),
       11},
      {"a whole line of 80 moves to a fresh line",
       {"x", repeated('b', 80)},
       "x\n" + repeated('b', 80),
       80},
      {"a piece longer than a line wraps at the right edge",
       {repeated('a', 70), repeated('b', 100)},
       repeated('a', 70) + repeated('b', 10) + "\n" + repeated('b', 80) + "\n" + repeated('b', 10),
       10},
      {"two full lines get one line end between them, none after",
       {repeated('c', 160)},
       repeated('c', 80) + "\n" + repeated('c', 80),
       80},
      {"a full line ends before the next character",
       {repeated('a', 80), "b"},
       repeated('a', 80) + "\nb",
       1},
      {"an empty piece writes nothing, even on a full line",
       {repeated('a', 80), ""},
       repeated('a', 80),
       80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CapturingSink sink;
    Console console(sink);
    // A piece over 80 is not moved to a fresh line first: 100 bytes written at column 70 split
    // into 10, 80 and 10.
    for (const std::string& piece : c.pieces) console.writePiece(piece);
    EXPECT_EQ(c.shown, sink.bytes());
    EXPECT_EQ(c.column, console.column());
  }
}

// The 80th column leaves the line end pending. endLine writes it and sets the column to 0, so the
// next piece finds nothing owed and adds no second one.
TEST(ConsoleWrapping, ALineEndingAtColumn80GetsOneLineEnd) {
  CapturingSink sink;
  Console console(sink);
  console.writePiece(repeated('a', 80));
  console.endLine();
  console.writePiece("next");
  EXPECT_EQ(repeated('a', 80) + "\nnext", sink.bytes());
  EXPECT_EQ(4, console.column());
}

TEST(ConsoleWrapping, WordsOfALongMessageAreNotCut) {
  CapturingSink sink;
  Console console(sink);
  // Each word takes its blank along, so the first ends at column 71. The next is 11 wide, and 71 +
  // 11 = 82 passes the edge, so it starts a new line.
  console.writeWords(repeated('a', 70) + " bbbbbbbbbb c");
  EXPECT_EQ(repeated('a', 70) + " \nbbbbbbbbbb c", sink.bytes());
  EXPECT_EQ(12, console.column());
}

TEST(ConsoleWrapping, AMessageLineBreaksOnATerminalAndStaysOneLineElsewhere) {
  // The final "c" is a literal of its own because it is a hex digit: written straight after \x1b
  // it would become part of the escape.
  const std::string message = repeated('a', 70) + " bbbbbbbbbb \x1b" + "c";
  CapturingSink terminal(/*terminal=*/true), pipe;
  Console onTerminal(terminal), onPipe(pipe);
  onTerminal.writeMessageLine(message);
  onPipe.writePiece("report");  // a message always starts a line of its own
  onPipe.writeMessageLine(message);
  EXPECT_EQ(repeated('a', 70) + " \nbbbbbbbbbb ?c\n", terminal.bytes());
  EXPECT_EQ("report\n" + repeated('a', 70) + " bbbbbbbbbb ?c\n", pipe.bytes());
  EXPECT_EQ(0, onPipe.column());
}

TEST(ConsoleWrapping, LinePiecesWrapOnATerminalAndStayOneLineElsewhere) {
  const std::vector<std::string> pieces = {"  | ", repeated('a', 70), repeated('b', 100)};
  CapturingSink terminal(/*terminal=*/true), pipe;
  Console onTerminal(terminal), onPipe(pipe);
  for (const std::string& piece : pieces) {
    onTerminal.writeLinePiece(piece);
    onPipe.writeLinePiece(piece);
  }
  // The first two pieces end at column 74. The 100 bytes of the third exceed a whole line, so they
  // fill the 6 columns left, then 80, then 14.
  EXPECT_EQ("  | " + repeated('a', 70) + repeated('b', 6) + "\n" + repeated('b', 80) + "\n" +
                repeated('b', 14),
            terminal.bytes());
  EXPECT_EQ("  | " + repeated('a', 70) + repeated('b', 100), pipe.bytes());
  // Past the width the line is full: a piece of the program's own starts a new one.
  EXPECT_EQ(80, onPipe.column());
  onPipe.writePiece("x");
  EXPECT_EQ("  | " + repeated('a', 70) + repeated('b', 100) + "\nx", pipe.bytes());
}

TEST(ConsoleText, AControlByteIsCaughtWhereverItStandsInAPiece) {
  // Tabs, blanks and CP437 letters around it stay as they are; plain ASCII pieces are tested
  // eight bytes at a time, so pieces of every length around a word's are tried.
  for (const std::string& filler :
       {"\t \x80\xff" + std::string(36, 'a'), "\t " + std::string(38, '~')}) {
    for (const std::size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 40u}) {
      for (const char bad : {'\x00', '\x01', '\x1b', '\x1f', '\x7f'}) {
        for (std::size_t at = 0; at < length; ++at) {
          SCOPED_TRACE(testing::Message()
                       << "byte " << int{bad} << " at " << at << " of " << length);
          // Both fillers are 40 bytes long, so the longest piece still fits one line and no line
          // end mixes with the expected bytes. In the second filler the bad byte is the only one
          // that is not plain ASCII: if the fast test missed it, it would go to the sink
          // unchanged.
          std::string piece = filler.substr(0, length);
          piece[at] = bad;
          CapturingSink sink;
          Console console(sink);
          console.writePiece(piece);
          std::string expected = piece;
          expected[at] = '?';
          EXPECT_EQ(expected, sink.bytes());
        }
      }
    }
  }
}

TEST(ConsoleText, ControlBytesShowAsQuestionMarksButTabAndCp437LettersStay) {
  CapturingSink sink;
  Console console(sink);
  console.writePiece(std::string("a\x01\tb\x7f\x1b[2J\x84\xfe", 11) + std::string(1, '\0'));
  EXPECT_EQ("a?\tb??[2J\x84\xfe?", sink.bytes());
  // Every byte counts as one column, TAB and replaced bytes included: 12 bytes, 12 columns.
  EXPECT_EQ(12, console.column());
}

TEST(ConsoleUtf8, TextGoesAsItIsOnAUtf8HostAndAsCp437OnAnyOther) {
  // "Grüße 日本", then a C1 code, a control byte and a character cut short.
  const std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE6\x97\xA5\xE6\x9C\xAC";
  const struct {
    const char* what;
    bool hostIsUtf8;
    std::string shown;
    int column;
  } cases[] = {
      {"UTF-8 host", true, text + "????", 14},
      {"other host", false, "Gr\x81\xE1" + std::string("e ??????"), 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CapturingSink sink;
    Console console(sink);
    // The tail gives four question marks: one for the two-byte C1 character, one for the escape,
    // and one for each byte of the cut sequence. On the UTF-8 host that makes 6 + 4 + 4 = 14
    // columns, the two CJK characters taking two each. Elsewhere each of those becomes a single
    // "?", so 6 + 2 + 4 = 12.
    console.writeUtf8LinePiece(text + "\xC2\x9B" + "\x1b" + "\xE6\x97", c.hostIsUtf8);
    EXPECT_EQ(c.shown, sink.bytes());
    EXPECT_EQ(c.column, console.column());
  }
}

TEST(ConsoleUtf8, ATerminalWrapsBetweenCharactersAndCountsWideOnesTwice) {
  std::string wide;  // 50 CJK characters, 100 columns
  for (int i = 0; i < 50; ++i) wide += "\xE6\x97\xA5";
  CapturingSink terminal(/*terminal=*/true), pipe;
  Console onTerminal(terminal), onPipe(pipe);
  for (Console* console : {&onTerminal, &onPipe}) {
    console->writeLinePiece("  | a");  // 5 columns, so the 38th character has one left
    console->writeUtf8LinePiece(wide, /*hostIsUtf8=*/true);
  }
  // Each character is three bytes, hence the factor. 37 of them reach column 5 + 74 = 79, and the
  // other 13 take 26 columns on the next line.
  EXPECT_EQ("  | a" + wide.substr(0, 37 * 3) + "\n" + wide.substr(37 * 3), terminal.bytes());
  EXPECT_EQ(26, onTerminal.column());
  EXPECT_EQ("  | a" + wide, pipe.bytes());
  EXPECT_EQ(80, onPipe.column());

  // A piece that fits a whole line but not the rest of this one starts a new line.
  CapturingSink again(/*terminal=*/true);
  Console console(again);
  console.writePiece(repeated('a', 70));
  // Six wide characters are 12 columns, and 70 + 12 = 82 does not fit. Counted as six single
  // columns they would have stayed on the line.
  console.writeUtf8LinePiece(wide.substr(0, 6 * 3), /*hostIsUtf8=*/true);
  EXPECT_EQ(repeated('a', 70) + "\n" + wide.substr(0, 6 * 3), again.bytes());
  EXPECT_EQ(12, console.column());
}

TEST(ConsoleScreen, ClearingSendsEscapeCodesOnlyToATerminal) {
  CapturingSink terminal(/*terminal=*/true);
  Console onTerminal(terminal);
  onTerminal.writePiece("abc");
  onTerminal.clearScreen();
  EXPECT_EQ("abc\x1b[H\x1b[2J", terminal.bytes());
  // The escape code moves the cursor home, so the column returns to 0 without a line end.
  EXPECT_EQ(0, onTerminal.column());

  CapturingSink pipe;
  Console onPipe(pipe);
  onPipe.clearScreen();
  EXPECT_EQ("", pipe.bytes());  // a fresh output starts at column 0 already
  onPipe.writePiece("abc");
  onPipe.clearScreen();
  EXPECT_EQ("abc\n", pipe.bytes());
  EXPECT_EQ(0, onPipe.column());
}

TEST(ConsoleScreen, FinishEndsAnUnfinishedLineOnly) {
  CapturingSink sink;
  Console console(sink);
  console.finish();
  EXPECT_EQ("", sink.bytes());
  console.writePiece(repeated('a', 80));
  console.finish();
  // The first call left the column at 0, so this one writes nothing.
  console.finish();
  EXPECT_EQ(repeated('a', 80) + "\n", sink.bytes());
}

TEST(ConsoleBreak, ABreakStopsTheNextPieceBeforeAnyByteIsWritten) {
  CapturingSink sink;
  SetBreak breakSignal;
  Console console(sink, breakSignal);
  console.writePiece("before");
  // The console keeps a reference to the signal, so a request made after construction is seen by
  // the next piece.
  breakSignal.request();
  // 200 bytes would wrap several times, but the break is tested before any line end or text, so
  // bytes and column both stay as they were.
  EXPECT_THROW(console.writePiece(repeated('x', 200)), BreakRequested);
  EXPECT_EQ("before", sink.bytes());
  EXPECT_EQ(6, console.column());
  // The way out still leaves the shell prompt on a line of its own.
  console.finish();
  EXPECT_EQ("before\n", sink.bytes());
}

}  // namespace
}  // namespace quorvel
