/*
 * Asks the profile a fixed series of questions and keeps the first refusal. The packet comes
 * first, since conference numbers mean something only on their own board.
 */
#include "board/post_check.h"

namespace quorvel {

PostVerdict checkPost(const BoardProfile& board, std::string_view packetId,
                      std::uint16_t conference, bool isPrivate, std::string_view fromName) {
  using Refusal = PostVerdict::Refusal;
  PostVerdict verdict;
  // Judged apart from the refusal, so a refused post can carry it too.
  verdict.fromReplaced = !board.isPostingName(fromName);
  if (!board.matchesPacketId(packetId)) {
    verdict.refusal = Refusal::otherBoard;
  } else if (!board.hasConference(conference)) {
    verdict.refusal = Refusal::unknownConference;
    verdict.nearest = board.nearestConferences(conference);
  } else if (board.isReadOnly(conference)) {
    verdict.refusal = Refusal::readOnly;
  } else if (isPrivate && board.isPublicOnly(conference)) {
    verdict.refusal = Refusal::publicOnly;
  } else if (!isPrivate && board.isPrivateOnly(conference)) {
    verdict.refusal = Refusal::privateOnly;
  }
  return verdict;
}

}  // namespace quorvel
