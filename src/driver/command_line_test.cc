/*
 * Checks how a command becomes the fields of a request, from two sides. parse takes a whole
 * command tail, in which every blank separates, and also writes the addressing report into a
 * memory sink, so one call gives both the fields and the text to compare with reportLines and
 * fullReport. The last tests go through commandText instead, where only the blanks between
 * arguments separate. The report builders spell out the expected text themselves, apart from the
 * code under test.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include "driver/report.h"
#include "fakes/fake_sink.h"

namespace quorvel {
namespace {

constexpr std::string_view kPublic = "  and is considered Public\n";
constexpr std::string_view kPrivate = " and is considered ** PRIVATE **\n";

// Builds the report as far as it gets when a field is missing: the first lines of the four, in the
// order file, packet ID, sender, receiver. lines goes from 0, which gives an empty text, to 4, the
// length of both arrays.
std::string reportLines(int lines, std::string_view file, std::string_view packet,
                        std::string_view from, std::string_view to) {
  const std::string_view labels[] = {
      "File to be sent              : ", "To BBS Packet ID             : ",
      "This message is from         : ", "This message is to           : "};
  const std::string_view values[] = {file, packet, from, to};
  std::string report;
  for (int i = 0; i < lines; ++i) {
    report += std::string(labels[i]) + std::string(values[i]) + "\n";
  }
  return report;
}

std::string fullReport(std::string_view conference, bool isPrivate,
                       std::string_view file = "MSG.TXT", std::string_view packet = "NORVABBS",
                       std::string_view from = "TOMAS PELLIGREW",
                       std::string_view to = "REVA HOLTMANN") {
  return reportLines(4, file, packet, from, to) +
         "Routing to Conference Number : " + std::string(conference) +
         std::string(isPrivate ? kPrivate : kPublic);
}

struct Parsed {
  ParsedCommand command;
  std::string report;
};

// text must not be empty or start with a blank: parseCommandLine asks for that, and commandTail,
// unlike commandText, does not remove leading blanks.
Parsed parse(std::string_view text) {
  CapturingSink sink;
  Console console(sink);
  ParsedCommand command = parseCommandLine(commandTail(text));
  writeAddressingReport(console, command.request, command.missingField);
  return {std::move(command), sink.bytes()};
}

// A field counts only when a blank closes it, so the report holds one line fewer than the number
// of the missing field. In the last case Sample;Message ends the text with no blank after it, and
// so field 5 is missing after four lines.
TEST(ParseCommandLine, ReportsAndStopsAtTheFirstFieldWithoutItsBlank) {
  const struct {
    std::string_view text;
    int missingField;
    int reportLinesBefore;
  } cases[] = {
      {"MSG.TXT", 1, 0},
      {"msg.txt norvabbs", 2, 1},
      {"msg.txt norvabbs Tomas;Pelligrew", 3, 2},
      {"msg.txt norvabbs Tomas;Pelligrew Reva;Holtmann", 4, 3},
      {"msg.txt norvabbs Tomas;Pelligrew Reva;Holtmann Sample;Message", 5, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed parsed = parse(c.text);
    EXPECT_NE(0, parsed.command.missingField);
    EXPECT_EQ(c.missingField, parsed.command.missingField);
    EXPECT_EQ(
        reportLines(c.reportLinesBefore, "MSG.TXT", "NORVABBS", "TOMAS PELLIGREW", "REVA HOLTMANN"),
        parsed.report);
  }
}

TEST(ParseCommandLine, SplitsFieldsByCountingSingleBlanks) {
  const struct {
    std::string_view text;
    std::string_view subject;
    std::string_view conference;
    // Private when the sixth blank is not the last byte. With "Hi 801 " the whole text has 54
    // bytes and the sixth blank is byte 54, so the flag stays blank; one more blank makes 55
    // bytes, 54 is less than 55 and the flag is '*'.
    char statusFlag;
    SendMode mode;
  } cases[] = {
      {"msg.txt norvabbs Tomas;Pelligrew Reva;Holtmann Sample;Message 801", "Sample Message", "801",
       ' ', SendMode::single},
      {"msg.txt norvabbs Tomas;Pelligrew Reva;Holtmann Sample;Message 801 P", "Sample Message",
       "801", '*', SendMode::single},
      // Whatever the marker says, even N, the message is private; more words change nothing.
      {"msg.txt norvabbs Tomas;Pelligrew Reva;Holtmann Hi 801 N more words", "Hi", "801", '*',
       SendMode::single},
      {"msg.txt norvabbs Tomas;Pelligrew Reva;Holtmann Hi 801 ", "Hi", "801", ' ',
       SendMode::single},
      {"msg.txt norvabbs Tomas;Pelligrew Reva;Holtmann Hi 801  ", "Hi", "801", '*',
       SendMode::single},
      {"msg.txt norvabbs Tomas;Pelligrew Reva;Holtmann Hi ", "Hi", "", ' ', SendMode::single},
      // Two blanks before the conference: it is empty, and the argument becomes the marker.
      {"msg.txt norvabbs Tomas;Pelligrew Reva;Holtmann Hi  801", "Hi", "", '*', SendMode::single},
      {"msg.txt norvabbs Tomas;Pelligrew Reva;Holtmann Hi\t2 801", "Hi\t2", "801", ' ',
       SendMode::single},
      {"msg.txt norvabbs Tomas;Pelligrew Reva;Holtmann Hi #staff", "Hi", "#STAFF", ' ',
       SendMode::group},
      {"msg.txt norvabbs Tomas;Pelligrew Reva;Holtmann a;b;c; abc", "a b c ", "ABC", ' ',
       SendMode::single},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed parsed = parse(c.text);
    ASSERT_EQ(0, parsed.command.missingField);
    const SendRequest& request = parsed.command.request;
    EXPECT_EQ("MSG.TXT", request.textFile);
    EXPECT_EQ("NORVABBS", request.packetId);
    EXPECT_EQ("TOMAS PELLIGREW", request.fromName);
    EXPECT_EQ("REVA HOLTMANN", request.toName);
    EXPECT_EQ(c.subject, request.subject);
    EXPECT_EQ(c.conference, request.conference);
    EXPECT_EQ(c.conference, request.groupArg);
    EXPECT_EQ(c.statusFlag, request.statusFlag);
    EXPECT_EQ(c.mode, request.mode);
    EXPECT_EQ(fullReport(c.conference, c.statusFlag == '*'), parsed.report);
  }
}

// The blanks at bytes 8 and 9 close the first two fields. The packet ID then runs from byte 9 to
// byte 8, which is empty but closed, so missingField stays 0.
TEST(ParseCommandLine, TwoBlanksMakeAnEmptyFieldAndMoveTheRestAlong) {
  const Parsed parsed = parse("msg.txt  Tomas;Pelligrew Reva;Holtmann Hi 801");
  ASSERT_EQ(0, parsed.command.missingField);
  const SendRequest& request = parsed.command.request;
  EXPECT_EQ("", request.packetId);
  EXPECT_EQ("TOMAS PELLIGREW", request.fromName);
  EXPECT_EQ("REVA HOLTMANN", request.toName);
  EXPECT_EQ("Hi", request.subject);
  EXPECT_EQ("801", request.conference);
  EXPECT_EQ(fullReport("801", false, "MSG.TXT", ""), parsed.report);
}

// parse leaves utf8 at false, so the names pass through upperCase and not through upperCaseAscii,
// which changes ASCII letters only.
TEST(ParseCommandLine, UpperCasesCp437LettersOfNames) {
  // J\x84ger is "Jäger" in CP437; its capital Ä is 0x8E. The subject keeps its case.
  const Parsed parsed = parse("msg.txt norvabbs J\x84ger Reva J\x84ger 801");
  ASSERT_EQ(0, parsed.command.missingField);
  EXPECT_EQ(
      "J\x8E"
      "GER",
      parsed.command.request.fromName);
  EXPECT_EQ("J\x84ger", parsed.command.request.subject);
}

// The label takes 31 characters, so with 60 more the line would have 91. The name is already in
// upper case and can be looked for as typed.
TEST(ParseCommandLine, LongValuesStartOnANewLineWhenTheyFitOne) {
  const std::string longName(60, 'A');
  const Parsed parsed = parse("msg.txt " + longName + " from to subject 1");
  ASSERT_EQ(0, parsed.command.missingField);
  EXPECT_NE(std::string::npos,
            parsed.report.find("To BBS Packet ID             : \n" + longName + "\n"));
}

// An empty argument still adds its joining blank: b, an empty one and c give two blanks in a row,
// which parseCommandLine reads as an empty field. Where blanks are all there is, the whole text
// goes.
TEST(CommandText, JoinsArgumentsBySingleBlanksAndDropsLeadingOnes) {
  EXPECT_EQ("a b  c", commandText({"a", "b", "", "c"}).text);
  EXPECT_EQ("a b", commandText({"  a", "b"}).text);
  EXPECT_EQ("", commandText({"  ", ""}).text);
  EXPECT_EQ("", commandText({}).text);
}

TEST(CommandText, BlanksInsideAnArgumentStayInsideItsField) {
  const struct {
    std::vector<std::string> arguments;
    std::string textFile, fromName, toName, subject, conference;
    // In the last case the blanks typed before n.txt go, as they lead the text, but the one in "
    // b" stays. The one after 1 closes no field, so the conference is "1 " and the post is public.
    char statusFlag;
  } cases[] = {
      {{"My Notes.txt", "mybbs", "Jo Sysop", "All", "Hello world", "1"},
       "MY NOTES.TXT",
       "JO SYSOP",
       "ALL",
       "Hello world",
       "1",
       ' '},
      // The same fields as the ";" spelling, and a marker of several words is still one marker.
      {{"n.txt", "mybbs", "Jo;Sysop", "Ann Lee", "Hello;world", "1", "P now"},
       "N.TXT",
       "JO SYSOP",
       "ANN LEE",
       "Hello world",
       "1",
       '*'},
      // An empty argument is still an empty field that moves the later ones along.
      {{"n.txt", "mybbs", "Jo Sysop", "All", "Hi there", "", "1"},
       "N.TXT",
       "JO SYSOP",
       "ALL",
       "Hi there",
       "",
       '*'},
      {{"  n.txt", "mybbs", "a", " b", "c  d", "1 "}, "N.TXT", "A", " B", "c  d", "1 ", ' '},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + "|" + c.arguments[4]);
    // Goes through commandText, not parse: there every blank separates, so "My Notes.txt" would
    // end the file name at My and make NOTES.TXT the packet ID.
    const ParsedCommand parsed = parseCommandLine(commandText(c.arguments));
    ASSERT_EQ(0, parsed.missingField);
    EXPECT_EQ(c.textFile, parsed.request.textFile);
    EXPECT_EQ("MYBBS", parsed.request.packetId);
    EXPECT_EQ(c.fromName, parsed.request.fromName);
    EXPECT_EQ(c.toName, parsed.request.toName);
    EXPECT_EQ(c.subject, parsed.request.subject);
    EXPECT_EQ(c.conference, parsed.request.conference);
    EXPECT_EQ(c.statusFlag, parsed.request.statusFlag);
  }
  // Five arguments still lack the blank that closes the subject, whatever blanks they hold.
  EXPECT_EQ(5, parseCommandLine(commandText({"a b", "c", "d e", "f", "g h"})).missingField);
}

}  // namespace
}  // namespace quorvel
