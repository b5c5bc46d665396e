// The walk on arbitrary bytes, fed in portions whose size the first byte chooses: it ends as the
// whole-buffer walk ends, and the reader, the checker and the walk agree on whether the bytes are
// a whole packet and on the record where they stop being one.
#include "packet/packet_walk.h"

#include <algorithm>

#include "fuzz_check.h"
#include "packet/packet_check.h"
#include "packet/packet_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t portion = data[0] % 200 + 1;
  const std::string_view bytes = quorvel::fuzz::bytesOf(data + 1, size - 1);

  const quorvel::WalkEnd whole = quorvel::walkPacket(bytes);
  quorvel::PacketWalk walk;
  for (std::size_t at = 0; at < bytes.size(); at += portion) {
    walk.feed(bytes.substr(at, std::min(portion, bytes.size() - at)));
  }
  const quorvel::WalkEnd pieces = walk.finish();
  QUORVEL_CHECK(pieces.stop == whole.stop && pieces.message == whole.message &&
                pieces.record == whole.record && pieces.whole == whole.whole &&
                pieces.missingBytes == whole.missingBytes && pieces.blockCount == whole.blockCount);
  QUORVEL_CHECK(whole.whole.offset <= bytes.size());
  if (whole.stop == quorvel::WalkStop::whole) QUORVEL_CHECK(whole.whole.offset == bytes.size());

  QUORVEL_CHECK(quorvel::readReplyPacket(bytes).ok() == (whole.stop == quorvel::WalkStop::whole));
  const std::vector<quorvel::PacketProblem> problems = quorvel::checkPacket("FUZZ.MSG", bytes);
  const bool structural = std::any_of(problems.begin(), problems.end(), quorvel::isStructural);
  QUORVEL_CHECK(structural == (whole.stop != quorvel::WalkStop::whole));
  if (const std::optional<quorvel::PacketProblem> stop = quorvel::stopProblem(whole)) {
    QUORVEL_CHECK(std::find(problems.begin(), problems.end(), *stop) != problems.end());
  }
  return 0;
}
