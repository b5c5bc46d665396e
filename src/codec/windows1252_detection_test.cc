#include "codec/windows1252_detection.h"

#include <gtest/gtest.h>

#include <string>

#include "codec/charset_texts.h"
#include "fakes/fake_byte_source.h"

namespace quorvel {
namespace {

using Verdict = Windows1252Detector::Verdict;

// The verdict on a text, its lines fed as the program reads them; undecided at its end means
// CP437.
Verdict verdictOn(const std::string& text) {
  TextReader reader(std::make_unique<ScriptedSource>(text));
  Windows1252Detector detector;
  for (;;) {
    const Result<std::string> line = reader.readTextLine();
    if (!line.ok()) break;
    detector.look(line.value());
  }
  return detector.verdict();
}

TEST(Windows1252Detector, TellsWindows1252TextsFromCp437Texts) {
  const struct {
    const char* file;  // under tests/charsets
    bool windows1252;
  } cases[] = {
      {"cp1252/german.txt", true},
      {"cp1252/german_sharp_s.txt", true},
      {"cp1252/german_guillemets.txt", true},  // a capital first, »« and ½
      {"cp1252/french.txt", true},
      {"cp1252/spanish.txt", true},  // ¿ first
      {"cp1252/portuguese.txt", true},
      {"cp1252/swedish.txt", true},
      {"cp1252/danish.txt", true},
      {"cp1252/english.txt", true},  // its only high bytes are ’
      {"cp437/german.txt", false},
      {"cp437/german_sharp_s.txt", false},  // ß is 0xE1, Windows-1252's á
      {"cp437/french.txt", false},
      {"cp437/spanish.txt", false},
      {"cp437/swedish.txt", false},
      {"cp437/danish.txt", false},  // æ and Æ inside words
      {"cp437/menu.txt", false},
      {"cp437/banner.txt", false},
      {"cp437/german_in_box.txt", false},
      {"cp437/table_with_omega.txt", false},  // Ω between letters, below a box
      {"cp437/greek_and_signs.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = charsetText(c.file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(c.windows1252, verdictOn(text) == Verdict::windows1252);
  }
}

TEST(Windows1252Detector, TheFirstLinesHoldingHighBytesDecide) {
  const std::string cp437Line = "K\x94ln\r\n";        // Köln in CP437
  const std::string windows1252Line = "K\xF6ln\r\n";  // Köln in Windows-1252
  std::string first;
  for (int i = 1; i < Windows1252Detector::kLinesLooked; ++i) first += "ASCII\r\n" + cp437Line;
  EXPECT_EQ(Verdict::windows1252, verdictOn(first + windows1252Line));
  EXPECT_EQ(Verdict::cp437, verdictOn(first + cp437Line + windows1252Line));
  // A box before the letters makes the text CP437, and letters before a box Windows-1252.
  const std::string box = "\xC4\xC4\xC4\r\n";
  EXPECT_EQ(Verdict::cp437, verdictOn(box + windows1252Line));
  EXPECT_EQ(Verdict::windows1252, verdictOn(windows1252Line + box));
}

}  // namespace
}  // namespace quorvel
