/*
 * Feeds argument lists to parseOptions and compares the settings, the command words and any
 * unknown option that come back. The tables cover three stretches of a command line: leading
 * options, the six fields, and the words behind them, where an exact option is still taken. Each
 * case parses afresh and shares no state with another, so rows can be added or reordered freely. A
 * trace or message names the failing row in most of the loops.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Arguments = std::vector<std::string>;

// An option is recognised by position, not only by its dash: "-q" behind "msg.txt" is word 1 of
// the command, below the limit of six, and stays a word. Only the first "--" is consumed; in the
// fourth row the second one is already command text.
TEST(ParseOptions, LeadingDashArgumentsAreOptionsUpToTheCommand) {
  const struct {
    Arguments arguments;
    Arguments command;
  } cases[] = {
      {{"msg.txt", "-q"}, {"msg.txt", "-q"}},  // within the six fields, nothing is an option
      {{"-q", "msg.txt", "b"}, {"msg.txt", "b"}},
      {{"--", "-x.txt", "b"}, {"-x.txt", "b"}},
      {{"-q", "--", "--", "b"}, {"--", "b"}},
      {{"-", "b"}, {"-", "b"}},  // "-" alone is no option
      {{"", "-q"}, {"", "-q"}},
      {{"-q"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const ParsedArguments parsed = parseOptions(c.arguments);
    // An unknown option returns early with an empty command, which the last row alone could not
    // tell from success.
    EXPECT_FALSE(parsed.unknownOption.has_value());
    EXPECT_EQ(c.command, parsed.command);
  }
}

TEST(ParseOptions, AfterTheSixFieldsAnExactOptionIsTakenAsItAndAnyOtherWordStaysThePrivateMarker) {
  const Arguments six = {"t.txt", "norvabbs", "Sysop", "All", "Test", "801"};
  // Appends to a copy, so six itself stays usable as the expected command.
  const auto with = [&](Arguments more) {
    Arguments all = six;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const struct {
    const char* what;
    Arguments arguments;
    Arguments command;
    bool dryRun;
    bool quiet;
  } cases[] = {
      {"a trailing dry run", with({"--dry-run"}), six, true, false},
      {"a trailing -q and -n", with({"-q", "-n"}), six, true, true},
      {"the private marker, then an option", with({"P", "--quiet"}), with({"P"}), false, true},
      {"an unknown option is a private marker", with({"-x"}), with({"-x"}), false, false},
      {"after -- nothing is an option", with({"--", "-q"}), with({"-q"}), false, false},
      {"a leading -- ends the options everywhere",
       [&] {
         // With "--" at index 0 the fields start at index 1, and "-n" at index 7 is the seventh
         // word. It would count as an option there had the leading "--" not ended them.
         Arguments all = {"--"};
         for (const std::string& a : with({"-n"})) all.push_back(a);
         return all;
       }(),
       with({"-n"}), false, false},
      {"an option as the subject stays the subject",
       {"t.txt", "norvabbs", "Sysop", "All", "-n", "801"},
       {"t.txt", "norvabbs", "Sysop", "All", "-n", "801"},
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ParsedArguments parsed = parseOptions(c.arguments);
    EXPECT_FALSE(parsed.unknownOption.has_value());
    EXPECT_EQ(c.command, parsed.command);
    EXPECT_EQ(c.dryRun, parsed.options.dryRun);
    EXPECT_EQ(c.quiet, parsed.options.quiet);
  }
}

TEST(ParseOptions, EachOptionSetsItsSetting) {
  const ParsedArguments all =
      parseOptions({"-q", "--dry-run", "--no-qwke", "--charset=utf-8", "--version", "-h", "x"});
  // Parsing stops at an unknown option, so the settings after it would keep their defaults and the
  // checks below would mislead.
  ASSERT_FALSE(all.unknownOption.has_value());
  EXPECT_TRUE(all.options.quiet);
  EXPECT_TRUE(all.options.dryRun);
  EXPECT_FALSE(all.options.qwkeLines);
  EXPECT_EQ(Charset::utf8, all.options.charset);
  EXPECT_TRUE(all.options.version);
  EXPECT_TRUE(all.options.help);

  const ParsedArguments none = parseOptions({"x"});
  EXPECT_FALSE(none.options.quiet || none.options.dryRun || none.options.help);
  EXPECT_TRUE(none.options.qwkeLines);
  EXPECT_EQ(Charset::detect, none.options.charset);
  const struct {
    const char* option;
    Charset charset;
  } charsets[] = {
      {"--charset=cp437", Charset::cp437},   {"--charset=utf8", Charset::utf8},
      {"--charset=cp1252", Charset::cp1252}, {"--charset=windows-1252", Charset::cp1252},
      {"--charset=latin1", Charset::latin1}, {"--charset=iso-8859-1", Charset::latin1},
  };
  for (const auto& c : charsets) {
    EXPECT_EQ(c.charset, parseOptions({c.option, "x"}).options.charset) << c.option;
  }
  EXPECT_TRUE(parseOptions({"--quiet", "-n"}).options.dryRun);
}

TEST(ParseOptions, ReplyToTakesItsNumberEitherWayAndTheHeaderOptionsStandAlone) {
  const Arguments six = {"t.txt", "norvabbs", "Sysop", "All", "Test", "801"};
  // The separate value must be consumed with its option; otherwise "1234" would end the options
  // and become the first field.
  Arguments leading = {"--reply-to", "1234", "--utf8"};
  leading.insert(leading.end(), six.begin(), six.end());
  const ParsedArguments first = parseOptions(leading);
  EXPECT_EQ("1234", first.options.replyTo.value_or(""));
  EXPECT_TRUE(first.options.utf8);
  EXPECT_FALSE(first.options.headers);
  EXPECT_EQ(six, first.command);

  Arguments trailing = six;
  trailing.insert(trailing.end(), {"--headers", "--reply-to=77"});
  const ParsedArguments last = parseOptions(trailing);
  EXPECT_EQ("77", last.options.replyTo.value_or(""));
  EXPECT_TRUE(last.options.headers);
  EXPECT_EQ(six, last.command);  // neither is taken for the private marker

  // A value of any form is kept for the run to judge; "--reply-to" last has none.
  EXPECT_EQ("x", parseOptions({"--reply-to=x", "a"}).options.replyTo.value_or(""));
  // With no argument left to take, the bare word falls through to the exact matches, which know
  // only the form with "=", and so is reported as unknown.
  EXPECT_EQ("--reply-to", parseOptions({"--reply-to"}).unknownOption.value_or(""));
}

TEST(ParseOptions, AnUnknownOptionIsNamed) {
  const struct {
    Arguments arguments;
    std::string named;
  } cases[] = {
      {{"-x", "msg.txt"}, "-x"},
      {{"-q", "--charset=ebcdic", "msg.txt"}, "--charset=ebcdic"},
      {{"--rep0rt"}, "--rep0rt"},
  };
  // The fallback "(none)" equals no expected name, so a missing report fails the comparison.
  for (const auto& c : cases) {
    const ParsedArguments parsed = parseOptions(c.arguments);
    EXPECT_EQ(c.named, parsed.unknownOption.value_or("(none)"));
  }
}

}  // namespace
}  // namespace quorvel
