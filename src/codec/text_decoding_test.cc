/*
 * Tests the source that decodes a text while it is being read. A ScriptedSource supplies the raw
 * bytes in portions of a chosen size, and the decoded bytes are drained through small buffers, so
 * that a byte-order mark or a UTF-8 sequence is cut at different places while the result must stay
 * the same. The tests cover both outputs, CP437 and UTF-8, the moment at which the detected
 * charset is reported, and the passing on of a read error.
 */
#include "codec/text_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "codec/charset_texts.h"
#include "fakes/fake_byte_source.h"

namespace quorvel {
namespace {

// Everything the decoding source hands out, read through portions of the given size.
std::string decoded(const std::string& raw, Charset charset, std::size_t portion,
                    TextOutput output = TextOutput::cp437) {
  const std::unique_ptr<ByteSource> source =
      decodingSource(std::make_unique<ScriptedSource>(raw, portion), charset, nullptr, output);
  std::string out;
  std::array<char, 5> buffer;  // small reads, so what is handed out spans several calls
  // A read of zero bytes is the end of the text. EXPECT_TRUE does not stop the function, so a
  // failed read has to leave the loop by the return as well.
  for (;;) {
    const Result<std::size_t> got = source->read(buffer);
    EXPECT_TRUE(got.ok());
    if (!got.ok() || got.value() == 0) return out;
    out.append(buffer.data(), got.value());
  }
}

TEST(DecodingSource, TheFirstNonAsciiByteDecidesWhereverThePortionsSplitTheText) {
  // Some results look alike but come about differently. In "forced UTF-8" the first 0x82 is a
  // stray byte that stays, and the second is the converted C3 A9. In the case of the cut mark, EF
  // BB is held back as a possible byte-order mark until the end of the input, then decided to be
  // CP437 and handed out unchanged.
  const struct {
    const char* name;
    std::string raw;
    Charset charset;
    std::string expected;
  } cases[] = {
      {"ASCII", "Hello\r\n", Charset::detect, "Hello\r\n"},
      {"UTF-8 accents, quotes, box drawing and pi",
       "Caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x94\x80\xE2\x94\x80 2\xCF\x80r\n",
       Charset::detect, "Caf\x82 \"q\" \xC4\xC4 2pir\n"},
      {"CP437 accents and box drawing", "Caf\x82 \xC4\xC4 \x81\r\n", Charset::detect,
       "Caf\x82 \xC4\xC4 \x81\r\n"},
      {"CP437 pi stays", "2\xE3r\r\n", Charset::detect, "2\xE3r\r\n"},
      {"a stray byte in UTF-8 stays", "\xC3\xA9 \xFF \xC3\xA9", Charset::detect, "\x82 \xFF \x82"},
      {"UTF-8 after a CP437 decision is bytes", "\x82 \xC3\xA9", Charset::detect, "\x82 \xC3\xA9"},
      {"a byte-order mark makes UTF-8 and goes", "\xEF\xBB\xBFx\x82 \xC3\xA9", Charset::detect,
       "x\x82 \x82"},
      {"a byte-order mark alone", "\xEF\xBB\xBF", Charset::detect, ""},
      {"a cut mark is text", "\xEF\xBB", Charset::detect, "\xEF\xBB"},
      {"a sequence cut by the end stays bytes", "a\xE2\x94", Charset::detect, "a\xE2\x94"},
      {"forced CP437", "\xEF\xBB\xBF\xC3\xA9", Charset::cp437, "\xC3\xA9"},
      {"forced UTF-8", "\x82 \xC3\xA9", Charset::utf8, "\x82 \x82"},
      {"no CP437 form", "x\xE6\xBC\xA2y", Charset::detect, "x?y"},
      {"Windows-1252: letters, nearest forms, a byte it leaves undefined",
       "K\xF6ln \x93q\x94 \x80 5\x81 \x99", Charset::cp1252, "K\x94ln \"q\" EUR 5? (TM)"},
      {"Windows-1252: a-tilde has no CP437 form, and is no line end", "S\xE3o", Charset::cp1252,
       "Sao"},
      {"Windows-1252: a byte-order mark goes, no UTF-8 follows", "\xEF\xBB\xBF\xC3\xA9",
       Charset::cp1252, "A(C)"},
      {"Latin-1: letters, a-tilde, and control bytes that have no CP437 form",
       "K\xF6ln S\xE3o \x80\x9F", Charset::latin1, "K\x94ln Sao ??"},
      {"empty", "", Charset::detect, ""},
  };
  // Portions of one and two bytes cut every three-byte sequence and the byte-order mark, so the
  // decoder has to keep the beginning in pending_ until the rest arrives.
  for (const std::size_t portion :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, ScriptedSource::kNever}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", portion " << portion);
      EXPECT_EQ(c.expected, decoded(c.raw, c.charset, portion));
    }
  }
}

// Each text of tests/charsets that both code pages hold: read as Windows-1252, it is the bytes a
// DOS editor saves in CP437.
TEST(DecodingSource, ForAUtf8MessageEveryCharacterKeepsItsForm) {
  // 日本語 and a CJK ideograph whose first byte is 0xE3, the CP437 line end.
  const std::string cjk = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE3\x81\x82\r\n";
  // The stray-byte case splits its literals before "b" because b is a hex digit and would be drawn
  // into the escape. Its E9 is followed by no continuation byte, so it is taken as the CP437
  // theta, CE 98 in UTF-8, although the charset is given as UTF-8.
  const struct {
    const char* name;
    std::string raw;
    Charset charset;
    std::string expected;
  } cases[] = {
      {"UTF-8 as it is, pi too", cjk + "2\xCF\x80r\n", Charset::detect, cjk + "2\xCF\x80r\n"},
      {"a byte-order mark dropped", "\xEF\xBB\xBF" + cjk, Charset::detect, cjk},
      {"CP437 converted", "Caf\x82 \xC4\xE3\r\n", Charset::detect,
       "Caf\xC3\xA9 \xE2\x94\x80\xCF\x80\r\n"},
      {"a stray byte in UTF-8 is its CP437 character",
       "a\xE9"
       "b" +
           cjk,
       Charset::utf8,
       "a\xCE\x98"
       "b" +
           cjk},
      {"Windows-1252 converted", "\x93q\x94 \x80 \x81", Charset::cp1252,
       "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC ?"},
      {"Latin-1 converted", "d\xE9j\xE0", Charset::latin1, "d\xC3\xA9j\xC3\xA0"},
  };
  for (const auto& c : cases) {
    // 64 * 1024 equals the decoder's own raw buffer, so there each text arrives in one piece; the
    // small sizes cut sequences at varying places.
    for (const std::size_t portion : {1u, 2u, 3u, 7u, 64u * 1024u}) {
      EXPECT_EQ(c.expected, decoded(c.raw, c.charset, portion, TextOutput::utf8))
          << c.name << ", portions of " << portion;
    }
  }
}

TEST(DecodingSource, AWindows1252TextBecomesItsCp437Form) {
  for (const char* file :
       {"german.txt", "german_sharp_s.txt", "french.txt", "spanish.txt", "swedish.txt"}) {
    SCOPED_TRACE(file);
    const std::string cp437 = charsetText(std::string("cp437/") + file);
    // charsetText gives an empty string for a file it cannot read. Without this check two
    // unreadable files would compare equal and the test would pass on nothing.
    ASSERT_FALSE(cp437.empty());
    // The same Windows-1252 file is read under both charsets. They differ only in the bytes 0x80
    // to 0x9F, so the results agree for a text that has none of those.
    for (const Charset charset : {Charset::cp1252, Charset::latin1}) {
      EXPECT_EQ(cp437, decoded(charsetText(std::string("cp1252/") + file), charset, 7));
    }
  }
}

TEST(DecodingSource, TellsWhatTheTextIsReadAsByTheTimeItsFirstHighByteIsHandedOut) {
  const struct {
    std::string raw;
    Charset charset;
    Charset takenAs;
  } cases[] = {
      {"ASCII only\r\n", Charset::detect, Charset::detect},
      {"Caf\x82 \xC3\xA9", Charset::detect, Charset::cp437},
      {"Caf\xC3\xA9 \x82", Charset::detect, Charset::utf8},
      {"\xEF\xBB\xBFx\x82", Charset::detect, Charset::utf8},
      {"Caf\xC3\xA9", Charset::cp437, Charset::cp437},
      {"K\xF6ln", Charset::cp1252, Charset::cp1252},
      {"K\xF6ln", Charset::latin1, Charset::latin1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    // Declared before the source, and so destroyed after it: the source keeps the pointer and
    // writes through it while reading.
    Charset takenAs = Charset::detect;
    const std::unique_ptr<ByteSource> source =
        decodingSource(std::make_unique<ScriptedSource>(c.raw, 2), c.charset, &takenAs);
    std::array<char, 3> buffer;
    for (;;) {
      const Result<std::size_t> got = source->read(buffer);
      ASSERT_TRUE(got.ok());
      // Only the first got.value() bytes belong to this read; what lies behind them in the buffer
      // may be left from an earlier one.
      const bool highByte =
          std::any_of(buffer.begin(), buffer.begin() + got.value(),
                      [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; });
      // Stops at the first high byte, because the decision must be known by then and not just at
      // the end of the text. The ASCII text has no such byte, runs to its end and stays at detect.
      if (got.value() == 0 || highByte) break;
    }
    EXPECT_EQ(c.takenAs, takenAs);
  }
}

TEST(DecodingSource, AFailedReadComesBackAsItsErrorNumber) {
  const std::unique_ptr<ByteSource> source =
      decodingSource(std::make_unique<ScriptedSource>("abc\xC3\xA9", 3, 3, 72), Charset::detect);
  std::array<char, 16> buffer;
  // The bytes decoded before the failure are handed out first. The error belongs to the next raw
  // read, so it comes back from the second call with its number unchanged.
  EXPECT_EQ(3u, source->read(buffer).value());
  EXPECT_EQ(72, source->read(buffer).errorNumber());
}

}  // namespace
}  // namespace quorvel
