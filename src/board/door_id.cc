/*
 * Reads DOOR.ID line by line into a DoorId and stops at the first fault. A line is trimmed and
 * split at its first "=", and its key is upper-cased before it is compared. CONTROLTYPE values
 * gather in a list; the other known keys are marked in a bitset when first seen and stored by
 * setField.
 */
#include "board/door_id.h"

#include <algorithm>
#include <array>
#include <bitset>

#include "board/board_file_text.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

BoardProblem problem(std::size_t line, BoardProblemKind kind, std::string key = {}) {
  return {BoardFile::doorId, line, kind, 0, std::move(key)};
}

constexpr std::string_view kControlType = "CONTROLTYPE";
// The keys that may come once.
constexpr std::array<std::string_view, 7> kOnceKeys = {
    "DOOR", "VERSION", "SYSTEM", "CONTROLNAME", "RECEIPT", "MIXEDCASE", "FIDOTAG"};
// CONTROLNAME is just as long, 11 characters. A longer key added later must raise this, or its
// lines are skipped before they are compared.
constexpr std::size_t kLongestKey = kControlType.size();

// A key added to kOnceKeys needs a branch here too, or its value is dropped without a word.
void setField(DoorId& door, std::string_view key, std::string value) {
  // Worked out first, because the branches may move value away.
  const bool yes = upperCaseAscii(value) == "YES";
  if (key == "DOOR") {
    door.door = std::move(value);
  } else if (key == "VERSION") {
    door.version = std::move(value);
  } else if (key == "SYSTEM") {
    door.system = std::move(value);
  } else if (key == "CONTROLNAME") {
    door.controlName = std::move(value);
  } else if (key == "RECEIPT") {
    // The line's presence is enough; its value is not looked at.
    door.receipt = true;
  } else if (key == "MIXEDCASE") {
    door.mixedCase = yes;
  } else if (key == "FIDOTAG") {
    door.fidoTag = yes;
  }
}

}  // namespace

BoardRead<DoorId> parseDoorId(std::string_view bytes) {
  if (bytes.size() > kMaxBoardFileSize) return problem(0, BoardProblemKind::tooLarge);
  DoorId door;
  std::bitset<kOnceKeys.size()> given;
  BoardLines lines(bytes);
  for (std::string_view line; lines.next(line);) {
    const std::string_view text = trimBlanks(line);
    if (text.empty()) continue;
    const std::size_t equals = text.find('=');
    // Without an "=", equals is npos and the whole line is the key, as with a bare RECEIPT.
    const std::string_view keyText = trimTrailingBlanks(text.substr(0, equals));
    if (keyText.empty()) return problem(lines.lineNumber(), BoardProblemKind::noKey);
    if (keyText.size() > kLongestKey) continue;  // no key we know: no copy of it either
    const std::string key = upperCaseAscii(keyText);
    std::string value;
    if (equals != std::string_view::npos)
      value = keptText(trimLeadingBlanks(text.substr(equals + 1)));
    if (key == kControlType) {
      // Checked before adding, so the list may be full but never over the limit.
      if (door.controlTypes.size() == kMaxControlTypes) {
        return problem(lines.lineNumber(), BoardProblemKind::tooManyControlTypes);
      }
      door.controlTypes.push_back(std::move(value));
      continue;
    }
    const auto found = std::find(kOnceKeys.begin(), kOnceKeys.end(), key);
    if (found == kOnceKeys.end()) continue;
    const auto index = static_cast<std::size_t>(found - kOnceKeys.begin());
    if (given[index]) return problem(lines.lineNumber(), BoardProblemKind::repeatedKey, key);
    given.set(index);
    setField(door, key, std::move(value));
  }
  return door;
}

}  // namespace quorvel
