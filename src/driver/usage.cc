#include "driver/usage.h"

#include <array>
#include <string>

#include "text/program_info.h"
#include "text/text_rules.h"

namespace quorvel {

namespace {

void writeLine(Console& console, std::string_view line) {
  if (!line.empty()) console.writePiece(line);
  console.endLine();
}

void errorExit(Console& console, Clock& clock, std::string_view message, std::string_view reason) {
  console.clearScreen();
  writeLine(console, message);
  if (!reason.empty()) console.writeMessageLine(reason);
  clock.pauseFiveSeconds();
  showUsage(console);
}

}  // namespace

void showUsage(Console& console) {
  const std::string name(kProgramName);
  const std::array<std::string, 23> lines = {
      name + "      Version " + std::string(kVersionText) + "       Vostrane Software Inc.",
      "",
      "Usage : " + name + " TextFile BBSID From To Subject Conf Private",
      "",
      "Textfile - This is the filename for the message you want to send.",
      "",
      "BBSID - This is the QWK packet name (ex. NORVABBS)",
      "",
      "From - Who is sending the message (ex. Tomas;Pelligrew)",
      "                *** note the ; between my name, this is required",
      "",
      "To - Who you want to send the message to (ex. Reva;Holtmann)",
      "                *** note the ; between the name, this is required",
      "",
      "Subject - This is the subject of the message (ex. Sample;Message)",
      "                *** note the ; between the words, this is required",
      "",
      "Conf - This is the conference number you want the message inserted into",
      "        (ex. 801) ",
      "",
      "Private - This is an optional parameter if the message is private (ex. P)",
      "",
      "Help, group lists and exit codes: see the README that comes with " + name + ".",
  };
  console.clearScreen();
  for (const std::string& line : lines) writeLine(console, line);
}

void inputFileErrorExit(Console& console, Clock& clock, std::string_view reason) {
  errorExit(console, clock, "Input file error - Check file name and restart", reason);
}

void groupFileErrorExit(Console& console, Clock& clock, std::string_view reason) {
  errorExit(console, clock, "Group Input file error - Check file name and restart", reason);
}

void outputFileErrorExit(Console& console, Clock& clock, int errorNumber, std::string_view reason) {
  errorExit(console, clock,
            "Output file error - Check file name and restart " + numberText(errorNumber) + " ",
            reason);
}

void unknownOptionExit(Console& console, std::string_view option) {
  showUsage(console);
  console.writeMessageLine("Unknown option: " + std::string(option));
}

void stopReport(Console& console, int errorNumber, int position) {
  console.endLine();
  console.writePiece("Error" + numberText(errorNumber));
  console.writePiece(" at pgm-ctr:" + numberText(position));
}

}  // namespace quorvel
