// Where the reply packets of a run live, chosen by packet ID: bare BBSID.MSG files in the current
// directory, or the BBSID.MSG member of the reply archive BBSID.REP. Every message of a run names
// a packet by the store's own name for it (NORVABBS.REP when the run posts into the archive).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "text/status.h"

namespace quorvel {

inline constexpr std::string_view kPacketExtension = ".MSG";
inline constexpr std::string_view kArchiveExtension = ".REP";

// The packet ID trimmed of blanks, as it names files.
std::string_view trimmedPacketId(std::string_view packetId);
// The ID names a file in the current directory: it is not empty, ".", "..", and holds no "/",
// "\", "*", "?" or NUL byte (after trimming).
bool namesPacketFile(std::string_view packetId);
// The packet's file name: the trimmed ID and ".MSG". 64 when the ID names no file.
Result<std::string> packetFileName(std::string_view packetId);

class PacketStore {
 public:
  virtual ~PacketStore() = default;

  // The store's name for the packet of a (trimmed, valid) ID: what the run's messages name.
  virtual std::string packetName(std::string_view id) const = 0;
  // The packet of a (trimmed, valid) ID, as FileSystem::openPacket opens it: forAppend may
  // create, lock and wait; forInspection never creates, changes, locks or waits, and gives what
  // an opening for appending would give (its refusals too). The packet must not outlive the
  // store.
  virtual Result<std::unique_ptr<PacketFile>> openPacket(std::string_view id,
                                                         PacketOpening opening) = 0;
  // What the store's file for the ID is, links followed: why it could not be opened.
  virtual EntryKind entryKind(std::string_view id) = 0;
  // Archives keep their packets for the end of the run: an archive that cannot take the run's
  // messages is refused once, as a whole, not message by message.
  virtual bool keepsArchives() const = 0;

  struct Failure {
    std::string packetName;
    Status status;
  };
  // Puts what the run appended where the store keeps it, once the run ends, however it ends;
  // every failure once, in the order the packets were first opened. A store whose appends go to
  // their files at once has nothing to do. A second call has nothing left to do either.
  virtual std::vector<Failure> commit() = 0;
};

// The bare packets of a file system: BBSID.MSG as the disk holds it.
class BarePacketStore final : public PacketStore {
 public:
  explicit BarePacketStore(FileSystem& disk) : disk_(disk) {}

  std::string packetName(std::string_view id) const override;
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view id,
                                                 PacketOpening opening) override {
    return disk_.openPacket(packetName(id), opening);
  }
  EntryKind entryKind(std::string_view id) override { return disk_.entryKind(packetName(id)); }
  bool keepsArchives() const override { return false; }
  std::vector<Failure> commit() override { return {}; }

 private:
  FileSystem& disk_;
};

}  // namespace quorvel
