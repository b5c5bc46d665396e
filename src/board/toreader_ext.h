// TOREADER.EXT, the QWKE file a board puts in its packet: that it is there at all means the board
// reads QWKE header lines. Lines "ALIAS name" and "AREA conf flags", keywords without regard to
// case, words split by blanks; other lines are passed over. The limits of board_file_text.h
// hold: one AREA line per conference number, so at most 65,536.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_problem.h"

namespace quorvel {

// The flags of an AREA line, case-sensitive: a/p/g selected for all, personal or general mail;
// P private only, O public only, X either; R read-only; Z no replies; L/N/E/I/U local, netmail,
// echomail, internet, newsgroup; H handles only; A any name; & attachments. Every byte is kept,
// those not named here too, so nothing a board says is lost.
class AreaFlags {
 public:
  AreaFlags() = default;
  explicit AreaFlags(std::string_view flags);

  bool has(char flag) const { return set_[static_cast<unsigned char>(flag)]; }
  bool readOnly() const { return has('R'); }
  bool publicOnly() const { return has('O'); }
  bool privateOnly() const { return has('P'); }
  bool eitherPrivacy() const { return has('X'); }
  // The flags set, once each, in byte order.
  std::string text() const;
  friend bool operator==(const AreaFlags&, const AreaFlags&) = default;

 private:
  std::bitset<256> set_;
};

struct AreaLine {
  std::uint16_t conference = 0;
  AreaFlags flags;  // from the third word; none without one
};

struct ToreaderExt {
  std::optional<std::string> alias;  // never blank
  std::vector<AreaLine> areas;       // in the file's order, no conference twice
};

// Fails on a file over the size limit, an ALIAS line without a name or a second ALIAS line, an
// AREA line whose conference is no number or over 65535, or a second AREA line for a conference.
BoardRead<ToreaderExt> parseToreaderExt(std::string_view bytes);

}  // namespace quorvel
