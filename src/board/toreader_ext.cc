/*
 * Turns the bytes of a TOREADER.EXT file into a ToreaderExt or the first problem met.
 * parseToreaderExt goes over the lines once, splits off a word at a time and returns at the first
 * bad line, so a failed read gives no partial result. The third word of an AREA line becomes an
 * AreaFlags, a set of byte values from which text() builds a sorted string.
 */
#include "board/toreader_ext.h"

#include "board/board_file_text.h"
#include "text/text_rules.h"

namespace quorvel {

AreaFlags::AreaFlags(std::string_view flags) {
  // The cast keeps a byte at or above 0x80 from turning into a huge index where char is signed. A
  // repeated flag sets the same bit again, so "ZZ" reads back as "Z".
  for (const char flag : flags) set_.set(static_cast<unsigned char>(flag));
}

std::string AreaFlags::text() const {
  std::string flags;
  for (std::size_t byte = 0; byte < set_.size(); ++byte) {
    if (set_[byte]) flags += static_cast<char>(byte);
  }
  return flags;
}

namespace {

BoardProblem problem(std::size_t line, BoardProblemKind kind, long number = 0,
                     std::string name = {}) {
  return {BoardFile::toreaderExt, line, kind, number, std::move(name)};
}

// The first word of s (up to a blank) and what follows it, its leading blanks dropped.
std::pair<std::string_view, std::string_view> splitWord(std::string_view s) {
  const std::size_t blank = s.find(' ');
  if (blank == std::string_view::npos) return {s, {}};
  return {s.substr(0, blank), trimLeadingBlanks(s.substr(blank))};
}

}  // namespace

BoardRead<ToreaderExt> parseToreaderExt(std::string_view bytes) {
  if (bytes.size() > kMaxBoardFileSize) return problem(0, BoardProblemKind::tooLarge);
  ToreaderExt ext;
  std::vector<bool> hasArea(static_cast<std::size_t>(kMaxConferences));
  BoardLines lines(bytes);
  for (std::string_view line; lines.next(line);) {
    const std::size_t at = lines.lineNumber();
    const auto [word, rest] = splitWord(trimLeadingBlanks(line));
    // The keyword is at most five letters: a longer word is no keyword, however long it is.
    const std::string keyword = word.size() <= 5 ? upperCaseAscii(word) : std::string();
    if (keyword == "ALIAS") {
      // Tested before the name, so a second ALIAS line is a repeated key even when its name is
      // blank.
      if (ext.alias) return problem(at, BoardProblemKind::repeatedKey, 0, "ALIAS");
      std::string alias = keptText(rest);
      if (alias.empty()) return problem(at, BoardProblemKind::noAlias);
      ext.alias = std::move(alias);
    } else if (keyword == "AREA") {
      const auto [numberWord, afterNumber] = splitWord(rest);
      const BoardNumber number = readBoardNumber(numberWord);
      if (number.kind == BoardNumber::Kind::notANumber) {
        return problem(at, BoardProblemKind::conferenceNotANumber);
      }
      if (number.kind == BoardNumber::Kind::outOfRange) {
        return problem(at, BoardProblemKind::conferenceOutOfRange);
      }
      // Reached only once the number is known to be in range, since hasArea is indexed without a
      // check.
      if (hasArea[number.value]) {
        return problem(at, BoardProblemKind::duplicateConference, number.value);
      }
      hasArea[number.value] = true;
      ext.areas.push_back({number.value, AreaFlags(splitWord(afterNumber).first)});
    }
  }
  return ext;
}

}  // namespace quorvel
