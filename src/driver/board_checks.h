// The boards' own packets in a run: each board's profile looked up once, every post checked
// against it before it is written, and what the checks find told once. Without a board packet
// in the folder (or with --no-board) nothing is checked and every post goes as before.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "board/board_profile.h"
#include "driver/report.h"
#include "packet/send_request.h"
#include "platform/board_packets.h"

namespace quorvel {

// The profile that a board packet's files make.
BoardRead<BoardProfile> profileOf(const BoardPacketFiles& files);

class BoardChecks {
 public:
  // boardFile: the packet --board names, which then stands for its board; none: each board's
  // packet is looked for in the current folder. enabled false (--no-board): nothing is checked.
  BoardChecks(BoardPackets& packets, RunReport& report, bool enabled,
              std::optional<std::string> boardFile, SendMode mode);

  // The profile of the post's board: none when there is none to check against, or its packet
  // cannot be read (warned of once).
  const BoardProfile* profileFor(std::string_view packetId);
  // Whether board (profileFor the post's packet ID; none: nothing to check) takes the post; a
  // refusal is told once for each board, conference and privacy (naming the group line in
  // listLine when it came from one), a sender the board replaces once for each board.
  bool allows(const SendRequest& addressed, const BoardProfile* board,
              std::optional<ListLine> listLine);

 private:
  struct Board {
    std::optional<BoardProfile> profile;
    std::string packetName;  // as found, for the lines that name it
  };
  Board read(const Result<BoardPacketFiles>& files, std::string_view failedName);

  BoardPackets& packets_;
  RunReport& report_;
  bool enabled_;
  SendMode mode_;
  std::optional<Board> given_;  // --board
  // By packet ID, looked up once; found without building a string per post.
  std::map<std::string, Board, std::less<>> found_;
  std::set<std::string> told_;                       // refusals told
  std::set<std::string, std::less<>> senderWarned_;  // packet IDs
};

}  // namespace quorvel
