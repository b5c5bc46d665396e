/*
 * Joins the parsed packet files into one profile and answers queries about it. readBoardProfile
 * parses each file that is there and stops at the first problem; the constructor then sorts the
 * conferences by number and lays the AREA flags over them. Every lookup by number goes through
 * firstFrom, a binary search, so conferences_ must stay sorted.
 */
#include "board/board_profile.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "board/board_file_text.h"
#include "text/text_rules.h"

namespace quorvel {

BoardProfile::BoardProfile(ControlDat control, std::optional<DoorId> door,
                           std::optional<ToreaderExt> ext)
    : bbsName_(std::move(control.bbsName)),
      packetId_(std::move(control.packetId)),
      accountName_(std::move(control.accountName)),
      qwke_(ext.has_value()),
      door_(std::move(door)) {
  conferences_.reserve(control.conferences.size());
  for (ControlConference& c : control.conferences) {
    conferences_.push_back({c.number, std::move(c.name), {}});
  }
  // Must come before the AREA loop below, whose conference() calls already search the sorted list.
  std::sort(conferences_.begin(), conferences_.end(),
            [](const BoardConference& a, const BoardConference& b) { return a.number < b.number; });
  if (!ext) return;
  alias_ = std::move(ext->alias);
  for (const AreaLine& area : ext->areas) {
    if (const BoardConference* c = conference(area.conference)) {
      // conference() gives a pointer to const, so its offset from the start is used to reach the
      // same element for writing.
      conferences_[static_cast<std::size_t>(c - conferences_.data())].flags = area.flags;
    }
  }
}

std::vector<BoardConference>::const_iterator BoardProfile::firstFrom(std::uint16_t number) const {
  return std::lower_bound(conferences_.begin(), conferences_.end(), number,
                          [](const BoardConference& c, std::uint16_t n) { return c.number < n; });
}

// firstFrom may land on a higher number: with 2 and 10 listed, 5 finds 10, hence the equality
// check. The pointer goes into conferences_ and must not be kept past the profile.
const BoardConference* BoardProfile::conference(std::uint16_t number) const {
  const auto found = firstFrom(number);
  if (found == conferences_.end() || found->number != number) return nullptr;
  return &*found;
}

std::optional<std::string_view> BoardProfile::conferenceName(std::uint16_t number) const {
  const BoardConference* c = conference(number);
  if (c == nullptr) return std::nullopt;
  return c->name;
}

std::vector<std::uint16_t> BoardProfile::nearestConferences(std::uint16_t number,
                                                            std::size_t count) const {
  // The nearest numbers are a run of the sorted list around where number would be: widen the run
  // one conference at a time on the closer side.
  auto first = firstFrom(number);
  // The run is [first, last) and starts empty. With conferences 0, 1, 2, 10, 11, number 12 and
  // count 4, it starts at the end and takes 11, 10, 2 and 1, giving 1, 2, 10, 11.
  auto last = first;
  const auto distance = [number](const BoardConference& c) {
    return c.number < number ? number - c.number : c.number - number;
  };
  while (static_cast<std::size_t>(last - first) < count &&
         (first != conferences_.begin() || last != conferences_.end())) {
    // The loop's condition promises a conference on at least one side, so when last is at the end,
    // first can still step down. The tests for either end come before distance() so that nothing
    // outside the list is read. For 6 between 2 and 10 both distances are 4, and <= takes 2.
    const bool takeLower =
        last == conferences_.end() ||
        (first != conferences_.begin() && distance(*(first - 1)) <= distance(*last));
    if (takeLower) {
      --first;
    } else {
      ++last;
    }
  }
  std::vector<std::uint16_t> numbers;
  numbers.reserve(static_cast<std::size_t>(last - first));
  std::transform(first, last, std::back_inserter(numbers),
                 [](const BoardConference& c) { return c.number; });
  return numbers;
}

// Null only when the board lacks the conference; one without an AREA line has default flags.
const AreaFlags* BoardProfile::flagsOf(std::uint16_t number) const {
  const BoardConference* c = conference(number);
  return c == nullptr ? nullptr : &c->flags;
}

bool BoardProfile::isReadOnly(std::uint16_t number) const {
  const AreaFlags* flags = flagsOf(number);
  return flags != nullptr && flags->readOnly();
}

bool BoardProfile::isPublicOnly(std::uint16_t number) const {
  const AreaFlags* flags = flagsOf(number);
  return flags != nullptr && flags->publicOnly();
}

bool BoardProfile::isPrivateOnly(std::uint16_t number) const {
  const AreaFlags* flags = flagsOf(number);
  return flags != nullptr && flags->privateOnly();
}

bool BoardProfile::matchesPacketId(std::string_view id) const {
  // Only id is folded here, so the ControlDat must bring its packet ID already trimmed and in
  // upper case.
  return upperCase(trimBlanks(id)) == packetId_;
}

bool BoardProfile::isPostingName(std::string_view name) const {
  // Both sides are folded, since postingName() keeps the case it was given.
  return upperCase(trimBlanks(name)) == upperCase(trimBlanks(postingName()));
}

BoardRead<BoardProfile> readBoardProfile(std::string_view controlDat,
                                         std::optional<std::string_view> doorId,
                                         std::optional<std::string_view> toreaderExt) {
  BoardRead<ControlDat> control = parseControlDat(controlDat);
  if (!control.ok()) return control.problem();
  std::optional<DoorId> door;
  // Tests for presence, not content: an empty DOOR.ID is still parsed.
  if (doorId) {
    BoardRead<DoorId> read = parseDoorId(*doorId);
    if (!read.ok()) return read.problem();
    door = std::move(read).value();
  }
  std::optional<ToreaderExt> ext;
  if (toreaderExt) {
    BoardRead<ToreaderExt> read = parseToreaderExt(*toreaderExt);
    if (!read.ok()) return read.problem();
    ext = std::move(read).value();
  }
  // value() on an rvalue moves the parsed data out, so control must not be read after this.
  return BoardProfile(std::move(control).value(), std::move(door), std::move(ext));
}

}  // namespace quorvel
