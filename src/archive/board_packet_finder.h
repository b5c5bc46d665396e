// The board's own QWK packets on the real disk. Names are found as every name of the run is
// (PosixFileSystem::hostPath), the files inside an archive or a folder without regard to case as
// well; a file in a folder of the archive is not the packet's. CONTROL.DAT, DOOR.ID and
// TOREADER.EXT are read whole, each refused once it proves larger than kMaxBoardPacketFileSize, by
// the size the archive declares or by the bytes it gives; the files openFile gives are read in
// portions as they are asked for, so memory stays bounded whatever the packet holds. Anything but
// a regular file is refused before it is opened, and what is opened is opened for reading only,
// without waiting: nothing is created, changed or locked.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/posix_file_system.h"
#include "platform/board_packets.h"

namespace quorvel {

class BoardPacketFinder final : public BoardPackets {
 public:
  // disk must outlive the finder.
  explicit BoardPacketFinder(PosixFileSystem& disk) : disk_(disk) {}

  Result<std::optional<BoardPacketFiles>> find(std::string_view packetId) override;
  Result<BoardPacketFiles> open(std::string_view path) override;
  // The archive is opened again for each file: the packet's files carry only where it is.
  Result<std::unique_ptr<ByteSource>> openFile(const BoardPacketFiles& packet,
                                               std::string_view fileName) override;
  std::string failedName() const override { return failedName_; }

 private:
  // The packet at the host path: an archive, or (when folders are read) a folder.
  Result<BoardPacketFiles> read(std::string name, std::string_view path, const std::string& host,
                                bool foldersRead);
  Result<BoardPacketFiles> readFolder(std::string name, std::string_view path);
  Result<std::unique_ptr<ByteSource>> openMember(const std::string& host,
                                                 std::string_view fileName);
  Result<std::unique_ptr<ByteSource>> openInFolder(std::string_view folder,
                                                   std::string_view fileName);
  // Keeps the name for failedName().
  Status failed(std::string name, Status failure);

  PosixFileSystem& disk_;
  std::string failedName_;
};

}  // namespace quorvel
