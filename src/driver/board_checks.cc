#include "driver/board_checks.h"

#include "board/post_check.h"
#include "driver/failure_words.h"
#include "platform/packet_store.h"
#include "text/text_rules.h"

namespace quorvel {

BoardRead<BoardProfile> profileOf(const BoardPacketFiles& files) {
  const auto view = [](const std::optional<std::string>& file) {
    return file ? std::optional<std::string_view>(*file) : std::nullopt;
  };
  return readBoardProfile(files.controlDat, view(files.doorId), view(files.toreaderExt));
}

BoardChecks::BoardChecks(BoardPackets& packets, RunReport& report, bool enabled,
                         std::optional<std::string> boardFile, SendMode mode)
    : packets_(packets), report_(report), enabled_(enabled), mode_(mode) {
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
  return board;
}

const BoardProfile* BoardChecks::profileFor(std::string_view packetId) {
  if (!enabled_) return nullptr;
  const std::string_view id = trimmedPacketId(packetId);
  // The packet --board names is the board of a single post, and of the group lines it is for.
  if (given_ &&
      (mode_ == SendMode::single || (given_->profile && given_->profile->matchesPacketId(id)))) {
    return given_->profile ? &*given_->profile : nullptr;
  }
  auto board = found_.find(id);
  if (board == found_.end()) {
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
  const std::string key =
      std::string(id) + '\n' + std::to_string(conference) + '\n' + addressed.statusFlag;
  if (told_.insert(key).second) {
    const Board& source =
        given_ && given_->profile && &*given_->profile == board ? *given_ : found_.find(id)->second;
    report_.boardRefused(addressed, *board, verdict, source.packetName, listLine);
  }
  return false;
}

}  // namespace quorvel
