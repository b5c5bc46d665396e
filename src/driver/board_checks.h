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
#include "packet/board_message.h"
#include "packet/send_request.h"
#include "platform/board_packets.h"

namespace quorvel {

// The profile that a board packet's files make.
BoardRead<BoardProfile> profileOf(const BoardPacketFiles& files);

class BoardChecks {
 public:
  // boardFile: the packet --board names, which then stands for its board; none: each board's
  // packet is looked for in the current folder. enabled false (--no-board): nothing is checked.
  // headers: the posts go where HEADERS.DAT is kept (--rep), so whether the board's packet
  // carries one is looked at too.
  BoardChecks(BoardPackets& packets, RunReport& report, bool enabled,
              std::optional<std::string> boardFile, SendMode mode, bool headers = false);

  // The profile of the post's board: none when there is none to check against, or its packet
  // cannot be read (warned of once).
  const BoardProfile* profileFor(std::string_view packetId);
  // Whether board (profileFor the post's packet ID; none: nothing to check) takes the post; a
  // refusal is told once for each board, conference and privacy (naming the group line in
  // listLine when it came from one), a sender the board replaces once for each board.
  bool allows(const SendRequest& addressed, const BoardProfile* board,
              std::optional<ListLine> listLine);
  // Whether the board's HEADERS.DAT marks messages Utf8 = true; read once, when first asked.
  bool takesUtf8(std::string_view packetId);

  // The message a reply answers, from the board's MESSAGES.DAT.
  struct Replied {
    std::optional<BoardMessage> message;
    std::string packetName;    // the board's packet, for the lines that name it; empty: none
    bool messagesDat = false;  // the packet holds MESSAGES.DAT (and it could be read)
  };
  // Message number of conference in the board's packet for the ID; a packet or file that cannot
  // be read is warned of and counts as none.
  Replied repliedMessage(std::string_view packetId, std::uint32_t number, std::uint16_t conference);

 private:
  struct Board {
    std::optional<BoardProfile> profile;
    std::string packetName;                 // as found, for the lines that name it
    std::optional<BoardPacketFiles> files;  // with a profile: for the files read later
    std::optional<bool> takesUtf8;          // once its HEADERS.DAT was read for it
  };
  Board read(const Result<BoardPacketFiles>& files, std::string_view failedName);
  // The board of the post's packet ID (found, or --board's), once looked up; none without one.
  Board* boardFor(std::string_view packetId);
  // A further file of the board's packet; null when it has none or it cannot be opened (warned
  // of once).
  std::unique_ptr<ByteSource> openFile(Board& board, std::string_view fileName);

  BoardPackets& packets_;
  RunReport& report_;
  bool enabled_;
  SendMode mode_;
  bool headers_;
  std::optional<Board> given_;  // --board
  // By packet ID, looked up once; found without building a string per post.
  std::map<std::string, Board, std::less<>> found_;
  std::set<std::string> told_;                       // refusals told
  std::set<std::string, std::less<>> senderWarned_;  // packet IDs
};

}  // namespace quorvel
