// Board packets in memory, for tests of the driver's board checks. It keeps the real finder's
// rules (board_packets.h): names found without regard to case (matchEntry), ID.QWK or a numbered
// copy ID.QW1 ... ID.QW9 of which the newest modification time wins (the first in that order on
// equal times), CONTROL.DAT required and no file over kMaxBoardPacketFileSize. open() finds a
// stored packet by its path, whether the test means an archive or a folder. openFile() finds a
// further file of the packet by the same rule and hands it out in small portions, so that its
// readers meet records cut across reads.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/board_packets.h"

namespace quorvel {

class FakeBoardPackets final : public BoardPackets {
 public:
  struct Packet {
    std::optional<std::string> controlDat;
    std::optional<std::string> doorId;
    std::optional<std::string> toreaderExt;
    std::chrono::nanoseconds modified{0};  // since the epoch
    // Not ok: reading the packet fails so (no ZIP, a FIFO, a damaged member...), once found.
    Status failure;
    // Its further files by stored name ("MESSAGES.DAT", "headers.dat"), for openFile.
    std::map<std::string, std::string> files{};
  };
  // The bytes each read of a file openFile gave hands out at most: no divisor of a record.
  static constexpr std::size_t kFilePortion = 61;

  // Stores the packet under exactly this name: "VERT.QWK", "vert.qw1", "boards/VERT".
  void addPacket(std::string name, Packet packet) { packets_[std::move(name)] = std::move(packet); }

  Result<std::optional<BoardPacketFiles>> find(std::string_view packetId) override;
  Result<BoardPacketFiles> open(std::string_view path) override;
  Result<std::unique_ptr<ByteSource>> openFile(const BoardPacketFiles& packet,
                                               std::string_view fileName) override;
  std::string failedName() const override { return failedName_; }

 private:
  std::optional<std::string> storedName(std::string_view name) const;
  Result<BoardPacketFiles> read(const std::string& stored, std::string name);
  Status failed(std::string name, Status failure);

  std::map<std::string, Packet> packets_;
  std::string failedName_;
};

}  // namespace quorvel
