// What a board's own QWK packet says of it, from CONTROL.DAT with DOOR.ID and TOREADER.EXT when
// the packet holds them, and the queries that a post is checked with before it is written: the
// conferences the board has, what their AREA lines allow, the packet ID and the name the board
// posts under. Pure: the files come in as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_problem.h"
#include "board/control_dat.h"
#include "board/door_id.h"
#include "board/toreader_ext.h"

namespace quorvel {

struct BoardConference {
  std::uint16_t number = 0;
  std::string name;
  AreaFlags flags;  // from its AREA line; none without one
};

// How many conferences nearestConferences gives by default: enough to show a typo's neighbours
// in one line of a refusal.
inline constexpr std::size_t kNearestConferences = 4;

class BoardProfile {
 public:
  // AREA lines for conferences that CONTROL.DAT does not list are passed over: only CONTROL.DAT
  // says which conferences exist.
  BoardProfile(ControlDat control, std::optional<DoorId> door, std::optional<ToreaderExt> ext);

  const std::string& bbsName() const { return bbsName_; }
  const std::string& packetId() const { return packetId_; }
  const std::string& accountName() const { return accountName_; }  // CONTROL.DAT line 7
  const std::optional<std::string>& alias() const { return alias_; }
  // The name the board posts under: the alias of TOREADER.EXT when it gives one, else line 7.
  const std::string& postingName() const { return alias_ ? *alias_ : accountName_; }
  // TOREADER.EXT was there: the board reads QWKE header lines.
  bool qwke() const { return qwke_; }
  // DOOR.ID says MIXEDCASE = YES: names and subjects may keep their case.
  bool mixedCase() const { return door_ && door_->mixedCase; }
  const std::optional<DoorId>& door() const { return door_; }
  // The board's packet carries HEADERS.DAT: the board reads it in replies too.
  bool readsHeadersDat() const { return readsHeadersDat_; }
  // Its HEADERS.DAT marks messages Utf8: the board takes UTF-8 messages.
  bool takesUtf8() const { return takesUtf8_; }
  // What the packet's HEADERS.DAT shows, once it was looked at.
  void setHeadersDat(bool utf8Messages) {
    readsHeadersDat_ = true;
    takesUtf8_ = utf8Messages;
  }
  // In ascending order of number.
  const std::vector<BoardConference>& conferences() const { return conferences_; }

  // None when the board has no such conference.
  const BoardConference* conference(std::uint16_t number) const;
  bool hasConference(std::uint16_t number) const { return conference(number) != nullptr; }
  std::optional<std::string_view> conferenceName(std::uint16_t number) const;
  // Up to count of the board's conference numbers closest to number (number itself when the
  // board has it), in ascending order; of two at the same distance the lower is taken. For
  // "KILNBBS has no conference 12 (it has 1, 2, 10, 11)".
  std::vector<std::uint16_t> nearestConferences(std::uint16_t number,
                                                std::size_t count = kNearestConferences) const;
  // By the AREA line's flags; false for a conference without one, or that the board lacks.
  bool isReadOnly(std::uint16_t number) const;
  bool isPublicOnly(std::uint16_t number) const;
  bool isPrivateOnly(std::uint16_t number) const;

  // Without regard to case, as boards compare them; blanks around id or name do not count.
  bool matchesPacketId(std::string_view id) const;
  bool isPostingName(std::string_view name) const;

 private:
  // The first conference numbered number or higher.
  std::vector<BoardConference>::const_iterator firstFrom(std::uint16_t number) const;
  const AreaFlags* flagsOf(std::uint16_t number) const;

  std::string bbsName_;
  std::string packetId_;
  std::string accountName_;
  std::optional<std::string> alias_;
  bool qwke_ = false;
  bool readsHeadersDat_ = false;
  bool takesUtf8_ = false;
  std::optional<DoorId> door_;
  std::vector<BoardConference> conferences_;
};

// The profile from the files' bytes; doorId and toreaderExt are none when the packet lacks them.
// The first problem found, in CONTROL.DAT, DOOR.ID, TOREADER.EXT order, is the failure.
BoardRead<BoardProfile> readBoardProfile(std::string_view controlDat,
                                         std::optional<std::string_view> doorId,
                                         std::optional<std::string_view> toreaderExt);

}  // namespace quorvel
