/*
 * Checks the byte-string rules with tables of inputs and expected results, and with all 256 byte
 * values where a rule works byte by byte. Expected strings with bytes that are awkward in a
 * literal come from the helper bytes. Some tests chain functions as callers may: numberText into
 * rightField, and numberValue into wholeNumber. Comparisons are exact, for long double values too,
 * and SCOPED_TRACE names the failing row or byte in the loops.
 */
#include "text/text_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace quorvel {
namespace {

// Takes ints because values such as 0x8E do not fit a signed char without a cast. Built byte by
// byte, the string can also hold 0, where a plain literal would be taken to end.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// A one-byte string is too short for the eight-byte step of upperCaseInPlace, so this test covers
// the table alone.
TEST(UpperCase, ChangesOnlyAsciiSmallLettersAndTheSevenCodePageLetters) {
  const struct {
    int from, to;
  } changed[] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                 {0x87, 0x80}, {0x94, 0x99}, {0xA4, 0xA5}};
  // An int counter, since an unsigned char would wrap to 0 before reaching 256.
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << c);
    int expected = c;
    if (c >= 'a' && c <= 'z') expected = c - 'a' + 'A';
    for (const auto& pair : changed) {
      if (pair.from == c) expected = pair.to;
    }
    EXPECT_EQ(bytes({expected}), upperCase(bytes({c})));
  }
}

// The word step adds 0x1F to find bytes from "a" on and 5 to find those above "z". So 0x60 gives
// 0x7F and "a" gives 0x80, while "z" gives 0x7F and "{" gives 0x80; an error of one in either sum
// shows at these neighbours.
TEST(UpperCase, EveryByteChangesInsideALongTextAsItDoesAlone) {
  // Long texts are upper-cased eight bytes at a time while they are ASCII: each byte is tried at
  // each place of a word, among letters and the bytes next to 'a' and 'z'.
  const std::string around = "`az{@AZ[mM09 ~\x7f!`az{";
  for (int c = 0; c < 256; ++c) {
    // The text has 20 bytes: two whole words and four left for the table. A byte from 0x80 up
    // sends its own word and all that follows to the table, so its place decides where the change
    // happens.
    for (std::size_t at = 0; at < around.size(); ++at) {
      SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << c << " at " << at);
      std::string text = around;
      text[at] = static_cast<char>(c);
      std::string expected;
      // Single bytes go through the table, which makes it the measure for the word step.
      for (const char byte : text) expected += upperCase(std::string(1, byte));
      EXPECT_EQ(expected, upperCase(text));
    }
  }
}

TEST(UpperCase, KeepsLengthAndNulBytesAndLeavesLettersWithoutTableEntry) {
  // 0x85 (a grave), 0x91 (ae) and 0xE1 (sharp s) have no entry and stay.
  EXPECT_EQ(bytes({'J', 0x8E, 'G', 'E', 'R', 0, 0x85, 0x91, 0xE1, '1', '.'}),
            upperCase(bytes({'J', 0x84, 'g', 'e', 'r', 0, 0x85, 0x91, 0xE1, '1', '.'})));
  EXPECT_EQ("", upperCase(""));
}

TEST(UpperCaseAscii, ChangesOnlyAsciiSmallLetters) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << c);
    const int expected = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    EXPECT_EQ(bytes({expected}), upperCaseAscii(bytes({c})));
  }
  // The same 0x84 that upperCase turns into 0x8E stays here.
  EXPECT_EQ(bytes({'J', 0x84, 'G', 0, 'R'}), upperCaseAscii(bytes({'J', 0x84, 'g', 0, 'r'})));
}

// Trimming stops at the first byte that is not 0x20, so blanks behind a TAB or a 0 byte stay. A
// text of blanks alone becomes empty from either side.
TEST(Trim, RemovesOnlyBlanks) {
  const struct {
    std::string input, leading, trailing;
  } cases[] = {
      {"", "", ""},
      {"    ", "", ""},
      {"  ab c  ", "ab c  ", "  ab c"},
      {"\tab\t", "\tab\t", "\tab\t"},
      {" \t x \t ", "\t x \t ", " \t x \t"},
      {bytes({' ', 0, ' '}), bytes({0, ' '}), bytes({' ', 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input \"" + c.input + "\"");
    // The results are views into c.input, which outlives the comparison.
    EXPECT_EQ(c.leading, trimLeadingBlanks(c.input));
    EXPECT_EQ(c.trailing, trimTrailingBlanks(c.input));
  }
}

TEST(Fields, CutOrFillWithBlanks) {
  const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  EXPECT_EQ(thirty.substr(0, 25), leftField(thirty, 25));
  EXPECT_EQ("abc    ", leftField("abc", 7));
  EXPECT_EQ("", leftField("abc", 0));
  EXPECT_EQ(bytes({0, ' '}), leftField(bytes({0}), 2));

  // numberText gives " 7", two bytes with the sign byte, so one blank is added to fill three.
  EXPECT_EQ("  7", rightField(numberText(7), 3));
  EXPECT_EQ(" 12", rightField(numberText(12), 3));
  // The text is " 1234", and keeping its last three bytes drops the sign byte and the leading
  // digit without any error.
  EXPECT_EQ("234", rightField(numberText(1234), 3));
  EXPECT_EQ("   ", rightField("", 3));
  // Width 0 cuts from position 3, the very end of "abc", which substr still allows and answers
  // with an empty string.
  EXPECT_EQ("", rightField("abc", 0));

  EXPECT_EQ("", blanks(0));
  EXPECT_EQ("    ", blanks(4));
}

// Digits are gathered from the last to the first and then reversed: -120 is collected as "0", "2",
// "1", "-". Zeros at the end would show a wrong order, and 0 itself needs the loop to run once
// before its test.
TEST(NumberText, SignByteThenDigitsWithoutLeadingZeros) {
  const struct {
    long value;
    std::string expected;
  } cases[] = {{0, " 0"},
               {2, " 2"},
               {10, " 10"},
               {-7, "-7"},
               {-120, "-120"},
               {9999999, " 9999999"},
               {-9999999, "-9999999"},
               {1000, " 1000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    EXPECT_EQ(c.expected, numberText(c.value));
  }
}

TEST(NumberValue, ReadsTheNumberTheTextBeginsWith) {
  // Decimals are gathered as digits and a power of ten: "1.5E2" becomes 15 with -1 + 2, read as
  // "15e1". In "0.000123" the zeros behind the point lower the power by three and the digits by
  // three more, giving "123e-6". Radix digits stop at the first that does not fit, so "&18" is 1;
  // a value above 0xFFFF gives 0, and one from 0x8000 up turns negative.
  const struct {
    std::string text;
    long double value;
  } cases[] = {
      {"801", 801.0L},
      {"  801", 801.0L},
      {"\t\n 801", 801.0L},
      {"801A", 801.0L},
      {"", 0.0L},
      {"   ", 0.0L},
      {"A801", 0.0L},
      {"-", 0.0L},
      {"+", 0.0L},
      {".", 0.0L},
      {"8 01", 8.0L},
      {"- 8", 0.0L},
      {"\r801", 0.0L},  // only blanks, TABs and LFs are skipped
      {"801.4", 801.4L},
      {"-1", -1.0L},
      {"+12", 12.0L},
      {"0.1", 0.1L},
      {".5", 0.5L},
      {"5.", 5.0L},
      {"1.2.3", 1.2L},
      {"007", 7.0L},
      {"12.5", 12.5L},
      {"13.5", 13.5L},
      {"1.5E2", 150.0L},
      {"1.5e+2", 150.0L},
      {"15D-1", 1.5L},
      {"25d1", 250.0L},
      {"2E", 2.0L},
      {"2E+", 2.0L},
      {"2E3.5", 2000.0L},
      {"-3.25E1x", -32.5L},
      {"1E-9999", 0.0L},
      {"0.000123", 0.000123L},
      // Only 18 significant digits count; later ones just move the point.
      {"1234567890123456789", 1234567890123456780.0L},
      {"123456789012345678.9", 123456789012345678.0L},
      {"0.0001234567890123456789", 0.000123456789012345678L},
      {"&H321", 801.0L},
      {"&h321", 801.0L},
      {"  &HfF", 255.0L},
      {"&B11", 3.0L},
      {"&b102", 2.0L},
      {"&17", 15.0L},
      {"&O17", 15.0L},
      {"&Q17", 15.0L},
      {"&18", 1.0L},
      {"&8", 0.0L},
      {"&", 0.0L},
      {"&H", 0.0L},
      {"&HG", 0.0L},
      {"&HFFFF", -1.0L},
      {"&H8000", -32768.0L},
      {"&H7FFF", 32767.0L},
      {"&H0000FFFF", -1.0L},
      {"&H10000", 0.0L},
      {"&177777", -1.0L},
      {"&200000", 0.0L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    // Equality without a tolerance works because the text is rounded once, by a single strtold:
    // "801.4" is read as "8014e-1".
    EXPECT_EQ(c.value, numberValue(c.text));
  }
}

TEST(NumberValue, HugeExponentsSaturateInsteadOfWrapping) {
  // An exponent counts as 9,999 at most, which is past the 80-bit range: infinity, not a wrap.
  EXPECT_EQ(std::numeric_limits<long double>::infinity(), numberValue("1E99999999999999999999"));
  // The capped exponent leaves "1e-9999", which is too small for the type and becomes zero.
  EXPECT_EQ(0.0L, numberValue("1E-99999999999999999999"));
  EXPECT_EQ(1e4000L, numberValue("1E4000"));
  // The point lowers the power by one more, so -1 - 3,999 gives 1e-4000.
  EXPECT_EQ(1e-4000L, numberValue("0.1E-3999"));
}

// Only one sign is taken off, so "+-5" fails at its second. The ceiling acts after each digit:
// 10,000,000 times ten is brought down to 99,999,999, and the minus is applied after that.
TEST(DigitsValue, ReadsTextThatIsDigitsAloneWithTheSignWhereOneIsAllowed) {
  const struct {
    std::string text;
    std::optional<long> unsignedValue;
    std::optional<long> signedValue;
  } cases[] = {
      {"0", 0, 0},
      {"801", 801, 801},
      {"0000801", 801, 801},
      {"32768", 32768, 32768},
      {"+5", std::nullopt, 5},
      {"-5", std::nullopt, -5},
      {"-0", std::nullopt, 0},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+-5", std::nullopt, std::nullopt},
      {" 5", std::nullopt, std::nullopt},
      {"5 ", std::nullopt, std::nullopt},
      {"1A", std::nullopt, std::nullopt},
      {"12.5", std::nullopt, std::nullopt},
      {"\t8", std::nullopt, std::nullopt},
      {"99999999", 99999999, 99999999},
      // Longer runs stop growing instead of overflowing.
      {"100000000", 99999999, 99999999},
      {"99999999999999999999999", 99999999, 99999999},
      {"-99999999999999999999999", std::nullopt, -99999999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    // Comparing optionals keeps "no value" apart from a read 0.
    EXPECT_EQ(c.unsignedValue, digitsValue(c.text));
    EXPECT_EQ(c.signedValue, signedDigitsValue(c.text));
  }
}

TEST(WholeNumber, RoundsHalvesToEvenAndRefusesWhatDoesNotFit) {
  const struct {
    long double input;
    int value;
    int error;
  } cases[] = {{2.5L, 2, 0},           {3.5L, 4, 0},          {-2.5L, -2, 0},
               {-3.5L, -4, 0},         {800.5L, 800, 0},      {801.5L, 802, 0},
               {801.4L, 801, 0},       {0.5L, 0, 0},          {-0.5L, 0, 0},
               {0.49L, 0, 0},          {2.5000001L, 3, 0},    {32767.0L, 32767, 0},
               {32767.5L, 0, 6},       {32767.49L, 32767, 0}, {-32768.0L, -32768, 0},
               {-32768.5L, -32768, 0}, {-32769.0L, 0, 6},     {1e30L, 0, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "input " << c.input);
    const Result<std::int16_t> result = wholeNumber(c.input);
    EXPECT_EQ(c.error, result.errorNumber());
    // Rows with an error have no value to ask for; the 0 in their value column is not compared.
    if (result.ok()) {
      EXPECT_EQ(c.value, result.value());
    }
  }
  EXPECT_EQ(6, wholeNumber(std::numeric_limits<long double>::infinity()).errorNumber());
  // NaN fails both range comparisons, which is why the check is written as a negated "inside".
  EXPECT_EQ(6, wholeNumber(std::numeric_limits<long double>::quiet_NaN()).errorNumber());
}

// "&HFFFF" passes because numberValue already gives -1; as 65,535 it would be out of range.
TEST(WholeNumber, TakesNumberValueUnchanged) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"12.5", 12}, {"13.5", 14},   {"801.4", 801},
               {"-1", -1},   {"&HFFFF", -1}, {"1.5E2", 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, wholeNumber(numberValue(c.text)).value());
  }
  // numberValue reads 40,000 without complaint, so the refusal comes from wholeNumber alone.
  EXPECT_EQ(6, wholeNumber(numberValue("40000")).errorNumber());
}

TEST(ReplaceBytes, MapsEachByteThroughItsFirstPositionInTheSearchSet) {
  std::string v = "a;b;c d";
  EXPECT_TRUE(replaceBytes(v, ";", " ").ok());
  EXPECT_EQ("a b c d", v);

  std::string swapped = "abba";
  EXPECT_TRUE(replaceBytes(swapped, "ab", "ba").ok());  // one pass: no byte is replaced twice
  EXPECT_EQ("baab", swapped);

  std::string twice = "xx";
  // The map is filled from the back: "x" first gets "2", then position 0 overwrites it with "1".
  EXPECT_TRUE(replaceBytes(twice, "xx", "12").ok());
  EXPECT_EQ("11", twice);

  std::string unchanged = "keep";
  // The lengths are compared before the first byte is touched, so a failure cannot leave the text
  // half changed.
  EXPECT_EQ(5, replaceBytes(unchanged, "ab", "c").errorNumber);
  EXPECT_EQ("keep", unchanged);
}

}  // namespace
}  // namespace quorvel
