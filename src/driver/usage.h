// The usage screen, the help text, the three error exits and the stop report: every way the run
// ends early. They write and wait; the caller ends the run with the exit status that goes with
// them.
#pragma once

#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"

namespace quorvel {

void showUsage(Console& console);
// The --help text: synopsis, fields, options, group lists, environment, exit statuses and where
// the manual page is. Plain ASCII lines under 80 columns, written where the cursor is (the
// screen is not cleared, so the text can be paged or piped).
void showHelp(Console& console);
// Clear, the message on its own line, the pause, then the usage screen.
// reason, when given, is a line of its own after the message: which file, and why.
void inputFileErrorExit(Console& console, Clock& clock, std::string_view reason = {});
void groupFileErrorExit(Console& console, Clock& clock, std::string_view reason = {});
void outputFileErrorExit(Console& console, Clock& clock, int errorNumber,
                         std::string_view reason = {});
// The usage screen on the error stream, then a line naming the option that is not one of ours.
void unknownOptionExit(Console& console, std::string_view option);
// The usage screen on the error stream, then the line that says why the options cannot go
// together or what a value must be.
void badOptionExit(Console& console, std::string_view why);
// A new line, then "Error 5 at pgm-ctr: 3"; the line is left open.
void stopReport(Console& console, int errorNumber, int position);
// After the stop report of a command whose field missingField lacks its closing blank: the line
// that says which argument is missing, "the conference (argument 6) is missing".
void missingArgumentLine(Console& console, int missingField);
// The text is to come from standard input, which is a terminal: the line that says so.
void standardInputIsTerminalLine(Console& console);

}  // namespace quorvel
