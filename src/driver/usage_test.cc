/*
 * Checks what the early exits and the help write, by running them on a Console over a capturing
 * sink that is told whether it is a terminal. The usage screen is held as one full text and reused
 * by the error-exit tests, so a change to that screen shows in several tests at once. The help is
 * checked by its properties instead: line width, plain characters, named facts, and an option list
 * compared with parseOptions in both directions. FakeClock stands in for the five-second pause and
 * counts it.
 */
#include "driver/usage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "driver/options.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_sink.h"

namespace quorvel {
namespace {

// ANSI escape codes: the cursor goes to the top left corner, then the whole screen is erased. They
// are expected only where the sink is a terminal.
constexpr std::string_view kClear = "\x1b[H\x1b[2J";

// The usage screen as a user reads it; line 23 points to the README.
const std::string kUsageScreen =
    "QUORVEL      Version 1.2b       Vostrane Software Inc.\n"
    "\n"
    "Usage : QUORVEL TextFile BBSID From To Subject Conf Private\n"
    "\n"
    "Textfile - This is the filename for the message you want to send.\n"
    "\n"
    "BBSID - This is the QWK packet name (ex. NORVABBS)\n"
    "\n"
    "From - Who is sending the message (ex. Tomas;Pelligrew)\n"
    "                *** note the ; between my name, this is required\n"
    "\n"
    "To - Who you want to send the message to (ex. Reva;Holtmann)\n"
    "                *** note the ; between the name, this is required\n"
    "\n"
    "Subject - This is the subject of the message (ex. Sample;Message)\n"
    "                *** note the ; between the words, this is required\n"
    "\n"
    "Conf - This is the conference number you want the message inserted into\n"
    "        (ex. 801) \n"
    "\n"
    "Private - This is an optional parameter if the message is private (ex. P)\n"
    "\n"
    "Help, group lists and exit codes: see the README that comes with QUORVEL.\n";

// The clear must follow the text already on the line directly, with no line end between them, so
// the whole output is compared and not only its last part.
TEST(ShowUsage, WritesTheTwentyThreeLinesFromACleanScreen) {
  CapturingSink terminal(/*terminal=*/true);
  Console console(terminal);
  console.writePiece("left over");
  showUsage(console);
  EXPECT_EQ("left over" + std::string(kClear) + kUsageScreen, terminal.bytes());
  EXPECT_EQ(0, console.column());  // the cursor rests at the start of line 24
}

// Splits the help at its line ends, which getline drops. The flag goes to the sink, so the help
// can be taken as a terminal or as a pipe gets it.
std::vector<std::string> helpLines(bool terminal = false) {
  CapturingSink sink(terminal);
  Console console(sink);
  showHelp(console);
  std::vector<std::string> lines;
  std::istringstream in(sink.bytes());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each line gets its line end back, so a search can ask for text that ends a line, such as "man
// quorvel\n".
std::string helpText() {
  std::string text;
  for (const std::string& line : helpLines()) text += line + "\n";
  return text;
}

// showHelp writes no line end before its first line; the break expected after "left over" comes
// from the Console.
TEST(ShowHelp, StartsWithTheSynopsisAndFitsTheScreenWithoutClearingIt) {
  CapturingSink terminal(/*terminal=*/true);
  Console console(terminal);
  console.writePiece("left over");
  showHelp(console);
  // Starts on a line of its own, and no escape code: the help can be paged or piped.
  EXPECT_EQ(0u, terminal.bytes().find(
                    "left over\n"
                    "Usage: quorvel [OPTION]... TextFile BBSID From To Subject Conf [Private]\n"));
  EXPECT_EQ(std::string::npos, terminal.bytes().find('\x1b'));
  EXPECT_EQ(0, console.column());
  for (const std::string& line : helpLines(/*terminal=*/true)) {
    SCOPED_TRACE(line);
    EXPECT_LT(line.size(), 80u);  // a full line would wrap on an 80-column screen
    // From blank to tilde: a tab, an escape or a byte at or above 0x80 fails, whether char is
    // signed or not.
    for (const char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
  }
}

// Every option the parser takes is in the help, and every option the help lists is taken.
TEST(ShowHelp, ListsExactlyTheOptionsThatAreAccepted) {
  const std::string text = helpText();
  for (const std::string option :
       {"-q", "--quiet", "-n", "--dry-run", "--no-qwke", "--charset=cp437", "--charset=utf-8",
        "--charset=cp1252", "--charset=windows-1252", "--charset=latin1", "--charset=iso-8859-1",
        "--rep", "--no-board", "-h", "--help", "--version"}) {
    SCOPED_TRACE(option);
    // The blank before and the blank, comma or line end after make this a whole-word match.
    // Without them "-n" would be found in "--no-qwke" and "--rep" in "--reply-to=N".
    const bool listed = text.find(" " + option + " ") != std::string::npos ||
                        text.find(" " + option + ",") != std::string::npos ||
                        text.find(" " + option + "\n") != std::string::npos;
    EXPECT_TRUE(listed) << "not in the help";
    EXPECT_FALSE(parseOptions({option, "x"}).unknownOption.has_value());
  }
  EXPECT_NE(std::string::npos, text.find("      --   "));

  const std::vector<std::string> lines = helpLines();
  const auto begin = std::find(lines.begin(), lines.end(), "Options:");
  // Stops the test when the heading is missing, since begin + 1 would then step past the end.
  ASSERT_NE(lines.end(), begin);
  int listed = 0;
  for (auto line = begin + 1; line != lines.end() && !line->empty(); ++line) {
    std::istringstream words(*line);
    // The option column: the words before the first that is no option.
    for (std::string word; words >> word && word.starts_with('-');) {
      if (word.ends_with(',')) word.pop_back();
      SCOPED_TRACE(word);
      ++listed;
      if (word != "--") {
        // Only unknownOption is asked about, so "--reply-to=N" passes if the option is known,
        // whatever the parser makes of the value N.
        EXPECT_FALSE(parseOptions({word, "x"}).unknownOption.has_value());
      }
    }
  }
  // The 16 options named above plus --headers, --utf8, --reply-to=N, --board=FILE and --. A
  // description line that began with a hyphen would be counted too.
  EXPECT_EQ(21, listed);
}

TEST(ShowHelp, NamesTheFieldsRulesEnvironmentExitStatusesAndManualPage) {
  const std::string text = helpText();
  for (const std::string_view fact : {"  TextFile  ",
                                      "  BBSID     ",
                                      "  From      ",
                                      "  To        ",
                                      "  Subject   ",
                                      "  Conf      ",
                                      "  Private   ",
                                      "'Jo Sysop' equals Jo;Sysop",
                                      "An empty argument \"\" is an empty field",
                                      "Conf #staff reads staff.grp",
                                      "  norvabbs Ada;Lindqvist 801 P\n",
                                      "  QUORVEL_TAGLINE  ",
                                      "62 characters",
                                      "  0    ",
                                      "  64   ",
                                      "  65   ",
                                      "  66   ",
                                      "  73   ",
                                      "  74   ",
                                      "  130  ",
                                      "man quorvel\n"}) {
    EXPECT_NE(std::string::npos, text.find(fact)) << fact;
  }
}

TEST(ErrorExits, ShowTheMessageAloneDuringThePauseThenTheUsageScreen) {
  const struct {
    // A function pointer carries no default arguments, and outputFileErrorExit takes a number
    // besides, so each case wraps its call in a lambda that captures nothing and converts to this
    // type.
    void (*exit)(Console&, Clock&);
    std::string_view message;
  } cases[] = {
      {[](Console& console, Clock& clock) { inputFileErrorExit(console, clock); },
       "Input file error - Check file name and restart"},
      {[](Console& console, Clock& clock) { groupFileErrorExit(console, clock); },
       "Group Input file error - Check file name and restart"},
      {[](Console& console, Clock& clock) { outputFileErrorExit(console, clock, 76); },
       "Output file error - Check file name and restart  76 "},
      {[](Console& console, Clock& clock) {
         inputFileErrorExit(console, clock, "MSG.TXT: no such file");
       },
       "Input file error - Check file name and restart\nMSG.TXT: no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    CapturingSink terminal(/*terminal=*/true);
    Console console(terminal);
    FakeClock clock;
    c.exit(console, clock);
    // Two clears are expected: errorExit's own before the message and showUsage's after the pause.
    // In the last case the message holds the reason as its second line.
    EXPECT_EQ(
        std::string(kClear) + std::string(c.message) + "\n" + std::string(kClear) + kUsageScreen,
        terminal.bytes());
    EXPECT_EQ(1, clock.pauses);
  }
}

TEST(ErrorExits, SendNoEscapeCodesWhenNotATerminal) {
  CapturingSink pipe;
  Console console(pipe);
  FakeClock clock;
  inputFileErrorExit(console, clock);
  EXPECT_EQ("Input file error - Check file name and restart\n" + kUsageScreen, pipe.bytes());
}

// One line end is expected both on an untouched console and after an open line, so the report does
// not depend on the column it starts from.
TEST(StopReport, StartsOnANewLineAndLeavesItOpen) {
  CapturingSink pipe;
  Console console(pipe);
  stopReport(console, 5, 1);
  EXPECT_EQ("\nError 5 at pgm-ctr: 1", pipe.bytes());

  CapturingSink afterText;
  Console reported(afterText);
  reported.writePiece("File to be sent              : MSG.TXT");
  stopReport(reported, 5, 2);
  EXPECT_EQ("File to be sent              : MSG.TXT\nError 5 at pgm-ctr: 2", afterText.bytes());
}

}  // namespace
}  // namespace quorvel
