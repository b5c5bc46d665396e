// The board's own QWK packet (BBSID.QWK, a ZIP archive) as far as a post needs it: the small
// files that say what the board takes, read whole, and the files a reply looks its message up in
// (MESSAGES.DAT, HEADERS.DAT), read in portions. The rules here are shared by the real finder and
// its double: which names a packet may go by, which of several wins, and what a packet must hold.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/packet_store.h"
#include "text/error_numbers.h"
#include "text/status.h"
#include "text/text_reader.h"
#include "text/text_rules.h"

namespace quorvel {

inline constexpr std::string_view kBoardPacketExtension = ".QWK";
inline constexpr std::string_view kControlDatName = "CONTROL.DAT";
inline constexpr std::string_view kDoorIdName = "DOOR.ID";
inline constexpr std::string_view kToreaderExtName = "TOREADER.EXT";
inline constexpr std::string_view kMessagesDatName = "MESSAGES.DAT";
// One of the three files over this is refused before it is read whole: they are small, and a
// hostile archive may claim or inflate to gigabytes. The board readers take no more.
inline constexpr std::size_t kMaxBoardPacketFileSize = 1024 * 1024;

// The files of a board's own QWK packet that say what the board takes.
struct BoardPacketFiles {
  std::string name;  // the packet as found ("VERT.QW1", or the path --board named), for messages
  std::string controlDat;
  std::optional<std::string> doorId;
  std::optional<std::string> toreaderExt;
  // Where openFile finds the packet again: an archive's path on the host, or a folder as the run
  // names it (its files are found in it as the three were); the double's stored name.
  std::string location{};
  bool folder = false;
};

// Failures: 64 for a packet ID boards do not accept, 53 for a packet without CONTROL.DAT (or a
// path that names nothing), 75 for a packet that is no regular file (a FIFO, a device, a
// dangling link; a directory too, except for open, which reads it as a folder), 51 for an
// archive that is no ZIP or is damaged (openFile's files too, while they are read) and for one of
// the three files over kMaxBoardPacketFileSize, and the host's own failures with their numbers and
// causes (Cause::zipLibraryMissing when libzip cannot be loaded).
class BoardPackets {
 public:
  virtual ~BoardPackets() = default;
  // The board's last packet for the ID in the current folder: BBSID.QWK in any case, or a
  // numbered copy (BBSID.QW1 ... BBSID.QW9, any case); of several, the newest (modification
  // time) wins. Nothing when the folder holds none. A failure when one is there but cannot be
  // read (no ZIP, no CONTROL.DAT, a member too large, not a regular file...): its name travels
  // in `failedName`.
  virtual Result<std::optional<BoardPacketFiles>> find(std::string_view packetId) = 0;
  // The packet a path names: a .QWK archive, or a folder holding its files.
  virtual Result<BoardPacketFiles> open(std::string_view path) = 0;
  // A further file of a packet find or open gave ("MESSAGES.DAT", "HEADERS.DAT"), found without
  // regard to case as the three are, to be read in portions: it may be hundreds of megabytes. A
  // null pointer when the packet holds no such file. A file that is no regular file is refused
  // before it is opened, and nothing is waited for.
  virtual Result<std::unique_ptr<ByteSource>> openFile(const BoardPacketFiles& packet,
                                                       std::string_view fileName) = 0;
  // The name of the packet the last failed call was about (for the warning).
  virtual std::string failedName() const = 0;

  // Finds nothing and opens nothing (53): for a Platform wired without boards.
  static BoardPackets& none();
};

namespace board_packets_detail {

class NoBoardPackets final : public BoardPackets {
 public:
  Result<std::optional<BoardPacketFiles>> find(std::string_view) override {
    return std::optional<BoardPacketFiles>();
  }
  Result<BoardPacketFiles> open(std::string_view path) override {
    failedName_ = path;
    return Status::failure(error::kFileNotFound);
  }
  Result<std::unique_ptr<ByteSource>> openFile(const BoardPacketFiles&, std::string_view) override {
    return std::unique_ptr<ByteSource>();
  }
  std::string failedName() const override { return failedName_; }

 private:
  std::string failedName_;
};

}  // namespace board_packets_detail

inline BoardPackets& BoardPackets::none() {
  static board_packets_detail::NoBoardPackets packets;
  return packets;
}

// The names a board's last packet for an ID may go by, upper-cased, in the order that settles
// equal modification times: ID.QWK, then ID.QW1 ... ID.QW9. 64 for an ID boards do not accept
// (packet_store.h), which could also lead out of the current folder.
inline Result<std::vector<std::string>> boardPacketNames(std::string_view packetId) {
  if (!isAcceptedPacketId(packetId)) return Status::failure(error::kBadFileName);
  const std::string base = upperCase(trimmedPacketId(packetId));
  std::vector<std::string> names{base + std::string(kBoardPacketExtension)};
  const std::string numbered = base + std::string(kBoardPacketExtension.substr(0, 3));
  for (char digit = '1'; digit <= '9'; ++digit) names.push_back(numbered + digit);
  return names;
}

struct BoardPacketCandidate {
  std::string name;                   // as found
  std::chrono::nanoseconds modified;  // since the epoch
};
// The newest of the candidates, given in the order of boardPacketNames; of equal times the
// first. Nothing when there are none.
inline const BoardPacketCandidate* newestBoardPacket(
    const std::vector<BoardPacketCandidate>& candidates) {
  const BoardPacketCandidate* newest = nullptr;
  for (const BoardPacketCandidate& candidate : candidates) {
    if (newest == nullptr || candidate.modified > newest->modified) newest = &candidate;
  }
  return newest;
}

// The packet of the files read: 53 without CONTROL.DAT, else 51 when a file is over the limit.
inline Result<BoardPacketFiles> boardPacketOf(std::string name,
                                              std::optional<std::string> controlDat,
                                              std::optional<std::string> doorId,
                                              std::optional<std::string> toreaderExt) {
  if (!controlDat) return Status::failure(error::kFileNotFound);
  for (const std::optional<std::string>* file : {&controlDat, &doorId, &toreaderExt}) {
    if (*file && (*file)->size() > kMaxBoardPacketFileSize) {
      return Status::failure(error::kInternalError);
    }
  }
  return BoardPacketFiles{std::move(name), std::move(*controlDat), std::move(doorId),
                          std::move(toreaderExt)};
}

}  // namespace quorvel
