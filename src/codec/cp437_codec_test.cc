/*
 * Tests the conversions between CP437 and UTF-8 in both directions. The exact ones (toHost,
 * fromHost, nameToHost) must give back the input when it cannot be converted, while fromArgument
 * and transliterate settle for a near form or "?". Two of the tests switch the process's locale
 * and put it back at the end, to show that localeIsUtf8 follows it and transliteration does not.
 */
#include "codec/cp437_codec.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace quorvel {
namespace {

// Each pair is exact in both directions. A hex escape takes in every hex digit after it, so
// "\x84ger" can stand in one literal only because g is not a hex digit.
const struct {
  const char* cp437;
  const char* utf8;
} kLetters[] = {
    {"A", "A"},
    {"\x84", "\xc3\xa4"},                                      // ä
    {"\x8e", "\xc3\x84"},                                      // Ä
    {"\x82", "\xc3\xa9"},                                      // é
    {"\x81", "\xc3\xbc"},                                      // ü
    {"\xa4", "\xc3\xb1"},                                      // ñ
    {"\xe1", "\xc3\x9f"},                                      // ß
    {"\xc9\xcd\xbb", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"},  // ╔═╗
    {"\xfe", "\xe2\x96\xa0"},                                  // ■
    {"J\x84ger 1.2b", "J\xc3\xa4ger 1.2b"},
};

TEST(Cp437Codec, LettersAndBoxDrawingConvertBothWaysUnderUtf8) {
  const Cp437Codec codec(true);
  for (const auto& letter : kLetters) {
    SCOPED_TRACE(letter.utf8);
    EXPECT_EQ(letter.utf8, codec.toHost(letter.cp437));
    EXPECT_EQ(letter.cp437, codec.fromHost(letter.utf8));
    EXPECT_EQ(letter.cp437, codec.fromArgument(letter.utf8));
  }
}

TEST(Cp437Codec, EveryCp437ByteSurvivesTheRoundTrip) {
  // Control bytes below 0x20 are left out. 0xE3 is among the rest and must come back: fromHost
  // converts without the line-end removal that transliterate adds.
  const Cp437Codec codec(true);
  std::string all;
  for (int byte = 0x20; byte < 0x100; ++byte) all.push_back(static_cast<char>(byte));
  EXPECT_EQ(all, codec.fromHost(codec.toHost(all)));
}

TEST(Cp437Codec, ArgumentsWithoutACp437FormAreTransliterated) {
  const Cp437Codec codec(true);
  // One "?" stands for the whole character, not for each of its three bytes: where iconv refuses a
  // sequence, convert skips the length its lead byte calls for, 3 for 0xE6, and goes on at "y".
  EXPECT_EQ("x?y", codec.fromArgument("x\xe6\xbc\xa2y"));                               // 漢
  EXPECT_EQ("?\x82?", codec.fromArgument("\xe2\x98\x83\xc3\xa9\xe2\x98\x83"));          // ☃é☃
  EXPECT_EQ("5EUR", codec.fromArgument("5\xe2\x82\xac"));                               // 5€
  EXPECT_EQ("\"q\" fi", codec.fromArgument("\xe2\x80\x9cq\xe2\x80\x9d \xef\xac\x81"));  // “q” ﬁ
}

TEST(Cp437Codec, HostNamesWithoutAnExactCp437FormStayAsTheyAre) {
  // fromHost is all or nothing: one character without an exact form makes convert give up, and the
  // name comes back whole, not partly converted.
  const Cp437Codec codec(true);
  EXPECT_EQ("x\xe6\xbc\xa2y", codec.fromHost("x\xe6\xbc\xa2y"));
  EXPECT_EQ("5\xe2\x82\xac", codec.fromHost("5\xe2\x82\xac"));
}

TEST(Cp437Codec, BytesThatAreNotUtf8PassUnchanged) {
  const Cp437Codec codec(true);
  const char* const invalid[] = {
      "J\x84ger",      // CP437 typed on a UTF-8 terminal
      "\xff\xfe",      // no UTF-8 lead byte
      "\xc0\xaf",      // overlong "/"
      "\xed\xa0\x80",  // a surrogate
      "ab\xc3",        // cut short
  };
  for (const char* bytes : invalid) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_EQ(bytes, codec.fromArgument(bytes));
    EXPECT_EQ(bytes, codec.fromHost(bytes));
  }
}

TEST(Cp437Codec, OnlyTheConsoleFollowsTheLocale) {
  // The flag given here is consulted by toHost alone; the other conversions are static and cannot
  // see it.
  const Cp437Codec codec(false);
  EXPECT_FALSE(codec.hostIsUtf8());
  EXPECT_EQ("J\x84ger", codec.toHost("J\x84ger"));
  // What the user gives is read by its content under any locale.
  EXPECT_EQ("J\x84ger", codec.fromHost("J\xc3\xa4ger"));
  EXPECT_EQ("J\x84ger", codec.fromArgument("J\xc3\xa4ger"));
  EXPECT_EQ("J\xc3\xa4ger", codec.nameToHost("J\x84ger"));
}

TEST(Cp437Codec, TransliterationIsTheSameUnderEveryLocale) {
  // Copied into a string, since the buffer setlocale returns may be overwritten by the next call.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  const std::string text = "\xc5\x91 \xe2\x98\xba \xe2\x82\xac";  // ő ☺ €
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "C"));
  const std::string underC = Cp437Codec::transliterate(text);
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "C.UTF-8"));
  EXPECT_EQ(underC, Cp437Codec::transliterate(text));
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_EQ(std::string::npos, underC.find('?')) << underC;
}

TEST(Cp437Codec, NoConversionMakesTheLineEndByte) {
  // π and the other characters whose CP437 form is 0xE3 are written "pi".
  EXPECT_EQ("2pi r", Cp437Codec::transliterate("2\xcf\x80 r"));
  EXPECT_EQ("pi", Cp437Codec::fromArgument("\xcf\x80"));
  // Only the absence of 0xE3 is checked here, not how the product sign before the pi is spelled.
  EXPECT_EQ(std::string::npos, Cp437Codec::transliterate("\xe2\x88\x8f\xcf\x80").find('\xe3'));
}

TEST(Cp437Codec, TheLocaleCodesetDecidesWhetherTheHostIsUtf8) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  // localeIsUtf8 asks nl_langinfo anew at each call, so it sees the locale set just before.
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "C.UTF-8"));
  EXPECT_TRUE(Cp437Codec::localeIsUtf8());
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "C"));
  EXPECT_FALSE(Cp437Codec::localeIsUtf8());
  std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
}  // namespace quorvel
