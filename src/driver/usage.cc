/*
 * Writes the screens and lines shown when a run stops early or help is asked for. The file-error
 * exits share one helper that shows a message, waits and then calls showUsage, while the option
 * exits call showUsage first and put their line below it. That order matters because showUsage
 * clears the screen: what has to be read comes after it, or gets the pause before it. showHelp,
 * stopReport and the single-line functions do not clear. Nothing is kept between calls; the output
 * and the cursor column belong to the Console passed in.
 */
#include "driver/usage.h"

#include <array>
#include <string>

#include "text/program_info.h"
#include "text/text_rules.h"

namespace quorvel {

namespace {

// An empty line skips writePiece and is only the line end, which is how the "" entries of the
// tables below become blank lines.
void writeLine(Console& console, std::string_view line) {
  if (!line.empty()) console.writePiece(line);
  console.endLine();
}

// Common path of the three file-error exits. An empty reason adds no line, so a caller that passes
// none gets the message followed directly by the pause.
void errorExit(Console& console, Clock& clock, std::string_view message, std::string_view reason) {
  console.clearScreen();
  writeLine(console, message);
  if (!reason.empty()) console.writeMessageLine(reason);
  // The pause has to come before showUsage, which clears the screen: on a terminal the message and
  // the reason can be read only for these five seconds. Where the output is no terminal, no clear
  // is written and both stay above the usage text.
  clock.pauseFiveSeconds();
  showUsage(console);
}

}  // namespace

void showUsage(Console& console) {
  const std::string name(kProgramName);
  // The count is part of the type: a 24th string would not compile, and a removed one would leave
  // an empty string at the end, written as one more blank line. The lines with the program name
  // are put together at run time, so the array owns strings and does not hold views.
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

// The tests read the layout of this table as well: a line must stay below 80 characters of
// printable ASCII, and the options run from the line "Options:" to the next empty line, where they
// are counted. A new option therefore needs the test's count raised, and a blank line inside the
// option list would end it early.
void showHelp(Console& console) {
  static constexpr std::string_view kLines[] = {
      "Usage: quorvel [OPTION]... TextFile BBSID From To Subject Conf [Private]",
      "Post a DOS text file as one or more messages into a QWK reply packet.",
      "",
      "Fields:",
      "  TextFile  the text to post (lines end in CR LF, CR or LF; a Ctrl-Z ends it);",
      "            the name as typed opens first, then in upper case, then in any",
      "            case; - reads the text from standard input; a name that begins",
      "            with \"-\" goes after \"--\" or as ./-x.txt",
      "  BBSID     the board's packet ID: the messages go into BBSID.MSG in the",
      "            current directory; 1 to 8 letters, digits, \"-\" or \"_\",",
      "            beginning with a letter or digit",
      "  From      who sends it; \";\" stands for a blank: Tomas;Pelligrew",
      "  To        who it is for: Reva;Holtmann",
      "  Subject   the subject, \";\" for blanks as well: Sample;Message",
      "  Conf      the conference number, a plain whole number from 0 to 65535 of",
      "            up to 7 characters (801), or #list for a group list",
      "  Private   any word here makes the message private (P); after the six",
      "            fields an argument that is exactly an option is that option",
      "The arguments are joined by single blanks and split again at them. A blank",
      "inside a quoted argument stays in its field: 'Jo Sysop' equals Jo;Sysop.",
      "An empty argument \"\" is an empty field and moves the later ones along.",
      "Quote every argument that holds \";\": a shell ends the command there.",
      "",
      "Options:",
      "  -q, --quiet          nothing on standard output (no report, no screen",
      "                       clear); warnings and failures still go to standard",
      "                       error; the exit status is unchanged",
      "  -n, --dry-run        do everything but write: show the report and, for",
      "                       every message, its packet, recipient, conference,",
      "                       privacy, stored subject, QWKE lines and record count,",
      "                       with the warnings and the exit status of a real run;",
      "                       no file is created, changed or locked",
      "      --no-qwke        do not carry long From, To and Subject values as",
      "                       \"From: \", \"To: \", \"Subject: \" lines at the top of",
      "                       the text; a cut field is warned of",
      "      --charset=cp437  read the text file and group list as CP437 bytes",
      "      --charset=utf-8  read them as UTF-8 and convert them to CP437",
      "      --charset=cp1252, --charset=windows-1252",
      "                       read them as Windows-1252 and convert them to CP437",
      "      --charset=latin1, --charset=iso-8859-1",
      "                       read them as Latin-1 (ISO 8859-1) and convert them",
      "                       (by default the first byte at or above 0x80 decides:",
      "                       well-formed UTF-8 or a UTF-8 byte-order mark means",
      "                       UTF-8, anything else CP437; a text that looks like",
      "                       Windows-1252 is posted as CP437 with a warning)",
      "      --rep            post into the reply archive BBSID.REP (a ZIP holding",
      "                       BBSID.MSG) instead of the bare packet; its other",
      "                       members stay as they are; a HEADERS.DAT there gets a",
      "                       section for every message added",
      "      --headers        with --rep: give the archive a HEADERS.DAT (whole",
      "                       Subject and To, the time with its zone) even when",
      "                       the board's packet carries none",
      "      --utf8           with --rep: post the text and fields as UTF-8 (lines",
      "                       end in LF), marked Utf8 = true in HEADERS.DAT; taken",
      "                       by itself when the board's packet marks UTF-8",
      "      --reply-to=N     answer the board's message N: its number threads the",
      "                       reply; with the board's packet at hand, To \"-\" is",
      "                       its sender and Subject \"-\" is \"Re: \" and its",
      "                       subject",
      "      --board=FILE     check every post against the board's packet FILE",
      "                       (a .QWK, or a folder of its files) instead of the",
      "                       BBSID.QWK (or BBSID.QW1 ...) found beside the replies",
      "      --no-board       check no post against the board's packet",
      "  -h, --help           show this help and exit",
      "      --version        show the version and exit",
      "      --               end the options",
      "",
      "Group lists: Conf #staff reads staff.grp (as typed, else STAFF.GRP, else in",
      "any case of letters) and sends every part to every line of it. A line holds",
      "the packet ID, the recipient (\";\" for blanks) and the conference, separated",
      "by single blanks; anything after a further blank makes that copy private.",
      "Lines that begin with \";\" or \"#\" are comments, empty lines are skipped,",
      "lines end in CR LF, CR or LF. The whole list is checked before anything is",
      "posted. Example:",
      "  ; the staff of both boards",
      "  norvabbs Reva;Holtmann 801",
      "  norvabbs Ada;Lindqvist 801 P",
      "  kilnbbs Sysop 12",
      "",
      "Environment:",
      "  QUORVEL_TAGLINE  the tagline of every message (up to 62 characters)",
      "  LC_ALL, LC_CTYPE, LANG",
      "                   the locale decides only how the console shows text",
      "",
      "Exit status:",
      "  0    every message was posted (also --help, --version, the usage screen)",
      "  64   usage error: an argument is missing (\"Error 5 at pgm-ctr: N\": only",
      "       N were given; the next line names the one missing), an unknown",
      "       option, or a text to come from standard input that is a terminal",
      "  65   a message was not posted because of bad data: a conference boards",
      "       would misfile, a group-list line that cannot be addressed or is too",
      "       long, a list naming no recipient",
      "  66   the text file or the group list cannot be opened",
      "  73   a reply packet cannot be opened, or a packet ID boards do not accept",
      "  74   a read or a write failed",
      "  130  Ctrl+C ended the run (SIGTERM and SIGHUP end it with 143 and 129)",
      "",
      "The manual page has the whole story: man quorvel",
  };
  for (const std::string_view line : kLines) writeLine(console, line);
}

void inputFileErrorExit(Console& console, Clock& clock, std::string_view reason) {
  errorExit(console, clock, "Input file error - Check file name and restart", reason);
}

void groupFileErrorExit(Console& console, Clock& clock, std::string_view reason) {
  errorExit(console, clock, "Group Input file error - Check file name and restart", reason);
}

void outputFileErrorExit(Console& console, Clock& clock, int errorNumber, std::string_view reason) {
  // numberText puts a blank before the digits, so 76 gives "restart  76 ": one blank from the
  // message, one from numberText and one added at the end.
  errorExit(console, clock,
            "Output file error - Check file name and restart " + numberText(errorNumber) + " ",
            reason);
}

// The usage screen comes first because it clears: the other way round, a terminal would lose the
// line naming the option at once. Nothing is cleared after that line, so no pause is needed.
void unknownOptionExit(Console& console, std::string_view option) {
  showUsage(console);
  console.writeMessageLine("Unknown option: " + std::string(option));
}

void badOptionExit(Console& console, std::string_view why) {
  showUsage(console);
  console.writeMessageLine(std::string(why));
}

// endLine is called whatever the column is, so a run that has written nothing yet still gets an
// empty line first. numberText brings its own blank, which is why neither literal ends in one: 5
// and 2 give "Error 5 at pgm-ctr: 2".
void stopReport(Console& console, int errorNumber, int position) {
  console.endLine();
  console.writePiece("Error" + numberText(errorNumber));
  console.writePiece(" at pgm-ctr:" + numberText(position));
}

void missingArgumentLine(Console& console, int missingField) {
  // The field without its closing blank is the last one given: the next argument is missing.
  static constexpr std::string_view kArguments[] = {"the packet ID", "the sender's name",
                                                    "the recipient's name", "the subject",
                                                    "the conference"};
  // Arguments count from 1 and the table begins with the second. A missingField of 2 makes
  // argument 3 and index 1, so the line reads "the sender's name (argument 3) is missing".
  const int argument = missingField + 1;
  // Only arguments 2 to 6 have an entry, so missingField must be 1 to 5 for a line to appear.
  // Other values write nothing, which keeps the index inside the table: field 0 would make
  // argument 1 and index -1.
  if (argument < 2 || argument > 6) return;
  console.writeMessageLine(std::string(kArguments[argument - 2]) + " (argument " +
                           std::to_string(argument) + ") is missing");
}

// No clear, no pause and no usage screen here. The two literals join into one string, so the blank
// that ends the first is the one between "redirect" and "the".
void standardInputIsTerminalLine(Console& console) {
  console.writeMessageLine(
      "quorvel: the text is to come from standard input, which is a terminal; pipe or redirect "
      "the text into it");
}

}  // namespace quorvel
