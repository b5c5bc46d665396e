/*
 * Checks the choice of a directory entry, the spellings tried first and the cutting of paths, each
 * against tables or short lists of expected results. Bytes above 0x7f are written as escapes, so
 * that the host and CP437 forms of a letter stay distinct whatever the encoding of the source.
 */
#include "platform/name_matching.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Entries as a UTF-8 host lists them: hostName in UTF-8, cp437Name its CP437 form.
const DirectoryEntry kCapitalJaeger{"J\xc3\x84GER.TXT", "J\x8eGER.TXT"};
const DirectoryEntry kSmallJaeger{"j\xc3\xa4ger.txt", "j\x84ger.txt"};
// Differs from the capital entry in one letter only. It is the exact match for "J\x84GER.TXT",
// while the capital one matches that component upper-cased, though its host name sorts first (0x84
// before 0xa4 in the third byte).
const DirectoryEntry kMixedJaeger{"J\xc3\xa4GER.TXT", "J\x84GER.TXT"};

TEST(MatchEntry, ExactNamesWinThenTheFirstCaseVariantInByteOrder) {
  const struct {
    const char* what;
    std::string component;
    std::vector<DirectoryEntry> entries;
    // The expected host name, not the CP437 one; nothing when no entry may match.
    std::optional<std::string> match;
  } cases[] = {
      {"a lower-case entry", "MSG.TXT", {{"msg.txt", "msg.txt"}}, "msg.txt"},
      {"no entry of that name",
       "MSG.TXT",
       {{"msg.txt1", "msg.txt1"}, {"MSG", "MSG"}},
       std::nullopt},
      {"an empty directory", "MSG.TXT", {}, std::nullopt},
      {"the first case variant in byte order, whatever the listing order",
       "MSG.TXT",
       {{"msg.txt", "msg.txt"}, {"Msg.txt", "Msg.txt"}, {"mSG.TXT", "mSG.TXT"}},
       "Msg.txt"},
      {"an exact name over an earlier case variant",
       "\x8e.TXT",
       {{"\x84.txt", "\x84.txt"}, {"\x8e.TXT", "\x8e.TXT"}},
       "\x8e.TXT"},
      {"a CP437 letter found through its host spelling",
       "J\x8eGER.TXT",
       {kSmallJaeger},
       "j\xc3\xa4ger.txt"},
      {"a component whose CP437 letter was left small",
       "J\x84GER.TXT",
       {kCapitalJaeger, kSmallJaeger},
       "J\xc3\x84GER.TXT"},
      {"exact even when it sorts after a variant",
       "J\x84GER.TXT",
       {kCapitalJaeger, kMixedJaeger, kSmallJaeger},
       "J\xc3\xa4GER.TXT"},
      {"the name as typed over its upper-case twin",
       "news.txt",
       {{"NEWS.TXT", "NEWS.TXT"}, {"news.txt", "news.txt"}},
       "news.txt"},
      {"the upper-cased name when the typed one is not there",
       "News.txt",
       {{"NEWS.TXT", "NEWS.TXT"}, {"news.txt", "news.txt"}},
       "NEWS.TXT"},
      {"the upper-cased name over an earlier case variant in byte order",
       "\x84.txt",
       {{"\x84.TXT", "\x84.TXT"}, {"\x8e.TXT", "\x8e.TXT"}},
       "\x8e.TXT"},
      {"letters the code page cannot upper-case stay apart",
       "\x91.TXT",
       {{"\x92.TXT", "\x92.TXT"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the failing case in the report, since all cases share one expectation.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.match, matchEntry(c.component, c.entries));
  }
}

TEST(PreferredSpellings, AreTheNameThenItsUpperCaseOnce) {
  using Spellings = std::vector<std::string>;
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments; a
  // list of one needs none.
  EXPECT_EQ((Spellings{"news.txt", "NEWS.TXT"}), preferredSpellings("news.txt"));
  // Upper-casing reaches beyond ASCII: 0x84 becomes 0x8e.
  EXPECT_EQ((Spellings{"j\x84ger", "J\x8eGER"}), preferredSpellings("j\x84ger"));
  EXPECT_EQ(Spellings{"NEWS.TXT"}, preferredSpellings("NEWS.TXT"));
}

TEST(SplitPath, SlashesSeparateComponents) {
  using Components = std::vector<std::string>;
  // "/" still yields the empty first component that marks an absolute path, while an empty name
  // yields no component at all. "." and ".." are kept as ordinary components, not resolved.
  const struct {
    std::string name;
    Components components;
  } cases[] = {
      {"MSG.TXT", {"MSG.TXT"}},
      {"A/B/C", {"A", "B", "C"}},
      {"/TMP/X.MSG", {"", "TMP", "X.MSG"}},
      {"/", {""}},
      {"A//B/", {"A", "B"}},
      {"../UP/./X", {"..", "UP", ".", "X"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.components, splitPath(c.name));
  }
}

}  // namespace
}  // namespace quorvel
