/*
 * Reads the boards' packets and answers from them, for a post, whether the board takes it, whether
 * it takes UTF-8 and which message a reply answers. profileFor leads: it looks a packet ID up on
 * first use and keeps the outcome in found_, even when nothing was found, unless the --board
 * packet in given_ stands for that ID. boardFor, and through it takesUtf8 and repliedMessage,
 * rests on the entry profileFor made, and allows has to be passed a profile from profileFor.
 * Refusals and sender warnings already given are remembered in told_ and senderWarned_.
 */
#include "driver/board_checks.h"

#include "board/post_check.h"
#include "driver/failure_words.h"
#include "platform/packet_store.h"
#include "text/headers_dat.h"
#include "text/text_rules.h"

namespace quorvel {

BoardRead<BoardProfile> profileOf(const BoardPacketFiles& files) {
  const auto view = [](const std::optional<std::string>& file) {
    return file ? std::optional<std::string_view>(*file) : std::nullopt;
  };
  return readBoardProfile(files.controlDat, view(files.doorId), view(files.toreaderExt));
}

BoardChecks::BoardChecks(BoardPackets& packets, RunReport& report, bool enabled,
                         std::optional<std::string> boardFile, SendMode mode, bool headers)
    : packets_(packets), report_(report), enabled_(enabled), mode_(mode), headers_(headers) {
  if (enabled_ && boardFile) given_ = read(packets_.open(*boardFile), *boardFile);
}

BoardChecks::Board BoardChecks::read(const Result<BoardPacketFiles>& files,
                                     std::string_view failedName) {
  Board board;
  if (!files.ok()) {
    report_.boardPacketUnreadable(failedName, failureReason(files.status(), FailureLine::file));
    return board;
  }
  board.packetName = files.value().name;
  BoardRead<BoardProfile> profile = profileOf(files.value());
  if (!profile.ok()) {
    report_.boardPacketUnreadable(board.packetName, describeBoardProblem(profile.problem()));
    return board;
  }
  board.profile = std::move(profile).value();
  // Set together with the profile, so a board with a profile has its files too. It also has to
  // come before openFile below, which dereferences board.files.
  board.files = files.value();
  if (headers_) {
    if (const std::unique_ptr<ByteSource> headersDat = openFile(board, kHeadersDatName)) {
      board.profile->setHeadersDat(false);
    }
  }
  return board;
}

std::unique_ptr<ByteSource> BoardChecks::openFile(Board& board, std::string_view fileName) {
  Result<std::unique_ptr<ByteSource>> opened = packets_.openFile(*board.files, fileName);
  if (!opened.ok()) {
    report_.boardFileUnreadable(board.packetName, fileName,
                                failureReason(opened.status(), FailureLine::file));
    return nullptr;
  }
  return std::move(opened).value();
}

BoardChecks::Board* BoardChecks::boardFor(std::string_view packetId) {
  // Asked first for its side effect as well: it enters the ID in found_, so the find below hits.
  // The test of given_ has to stay the same as in profileFor; if the two parted, find could return
  // end() and be dereferenced.
  if (profileFor(packetId) == nullptr) return nullptr;
  const std::string_view id = trimmedPacketId(packetId);
  if (given_ &&
      (mode_ == SendMode::single || (given_->profile && given_->profile->matchesPacketId(id)))) {
    return &*given_;
  }
  return &found_.find(id)->second;
}

bool BoardChecks::takesUtf8(std::string_view packetId) {
  Board* board = boardFor(packetId);
  if (board == nullptr || !board->profile->readsHeadersDat()) return false;
  if (!board->takesUtf8) {
    // Settled as no before the file is opened, so a missing or unreadable HEADERS.DAT counts as no
    // and is not tried again for this board.
    board->takesUtf8 = false;
    if (const std::unique_ptr<ByteSource> headersDat = openFile(*board, kHeadersDatName)) {
      const Result<bool> utf8 = boardTakesUtf8(*headersDat);
      if (!utf8.ok()) {
        report_.boardFileUnreadable(board->packetName, kHeadersDatName,
                                    failureReason(utf8.status(), FailureLine::file));
      }
      board->takesUtf8 = utf8.ok() && utf8.value();
    }
    board->profile->setHeadersDat(*board->takesUtf8);
  }
  return *board->takesUtf8;
}

BoardChecks::Replied BoardChecks::repliedMessage(std::string_view packetId, std::uint32_t number,
                                                 std::uint16_t conference) {
  Replied replied;
  Board* board = boardFor(packetId);
  if (board == nullptr) return replied;
  replied.packetName = board->packetName;
  const std::unique_ptr<ByteSource> messagesDat = openFile(*board, kMessagesDatName);
  if (!messagesDat) return replied;
  const std::unique_ptr<ByteSource> headersDat = openFile(*board, kHeadersDatName);
  Result<std::optional<BoardMessage>> found =
      findBoardMessage(*messagesDat, headersDat.get(), number, conference);
  if (!found.ok()) {
    report_.boardFileUnreadable(board->packetName, kMessagesDatName,
                                failureReason(found.status(), FailureLine::file));
    return replied;
  }
  replied.messagesDat = true;
  replied.message = std::move(found).value();
  return replied;
}

const BoardProfile* BoardChecks::profileFor(std::string_view packetId) {
  if (!enabled_) return nullptr;
  const std::string_view id = trimmedPacketId(packetId);
  // The packet --board names is the board of a single post, and of the group lines it is for.
  if (given_ &&
      (mode_ == SendMode::single || (given_->profile && given_->profile->matchesPacketId(id)))) {
    // In a single post an unreadable --board packet gives null, with no search of the folder; in a
    // group run it has no profile to match, and the lookup below follows.
    return given_->profile ? &*given_->profile : nullptr;
  }
  auto board = found_.find(id);
  if (board == found_.end()) {
    // Stored below even if it stays empty, so a board without a usable packet is not looked for,
    // or warned of, again at its next post.
    Board looked;
    const Result<std::optional<BoardPacketFiles>> found = packets_.find(id);
    if (!found.ok()) {
      looked = read(found.status(), packets_.failedName());
    } else if (found.value()) {
      looked = read(*found.value(), "");
    }
    board = found_.emplace(std::string(id), std::move(looked)).first;
  }
  return board->second.profile ? &*board->second.profile : nullptr;
}

bool BoardChecks::allows(const SendRequest& addressed, const BoardProfile* board,
                         std::optional<ListLine> listLine) {
  if (board == nullptr) return true;
  const std::string_view id = trimmedPacketId(addressed.packetId);
  const std::optional<long> number =
      signedDigitsValue(trimLeadingBlanks(trimTrailingBlanks(addressed.conference)));
  // The conference was found a plain number from 0 to 65535 before.
  const auto conference = static_cast<std::uint16_t>(number.value_or(0));
  const PostVerdict verdict =
      checkPost(*board, id, conference, addressed.statusFlag == '*', addressed.fromName);
  if (verdict.fromReplaced && senderWarned_.find(id) == senderWarned_.end()) {
    senderWarned_.emplace(id);
    report_.boardReplacesSender(*board, addressed.fromName);
  }
  if (verdict.refusal == PostVerdict::Refusal::none) return true;
  // The line breaks keep the parts from running together. A private post to 801 for NORVABBS has a
  // key of NORVABBS, 801 and *, so a refused public one there is told separately; blanks typed
  // around the number make no new key.
  const std::string key =
      std::string(id) + '\n' + std::to_string(conference) + '\n' + addressed.statusFlag;
  if (told_.insert(key).second) {
    // Tells by address which board the profile belongs to. One that is not given_'s has to be in
    // found_ under this request's ID, as it is when it came from profileFor for the same ID.
    const Board& source =
        given_ && given_->profile && &*given_->profile == board ? *given_ : found_.find(id)->second;
    report_.boardRefused(addressed, *board, verdict, source.packetName, listLine);
  }
  return false;
}

}  // namespace quorvel
