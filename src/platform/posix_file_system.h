// The real disk. Names are matched without regard to letter case (see name_matching.h); a file
// that must be created gets the upper-cased name in the host's encoding. A break request that
// interrupts a wait (for a packet's lock, for data from a FIFO) throws BreakRequested.
#pragma once

#include <set>
#include <string>
#include <utility>

#include <sys/types.h>

#include "platform/break_signal.h"
#include "platform/cp437_codec.h"
#include "platform/file_system.h"

namespace quorvel {

class PosixFileSystem final : public FileSystem {
 public:
  // With the default signal, waits are never cut short.
  explicit PosixFileSystem(const BreakSignal& breakSignal = BreakSignal::never())
      : breakSignal_(breakSignal) {}
  Result<std::unique_ptr<ByteSource>> openForReading(std::string_view name) override;
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view name) override;
  EntryKind entryKind(std::string_view name) override;

 private:
  struct HostPath {
    std::string path;  // relative to the current directory unless the name began with "/"
    bool exists;       // false: only the last component is missing; path is where to create it
  };
  // 76 when a directory on the way is missing.
  Result<HostPath> resolve(std::string_view name) const;

  const BreakSignal& breakSignal_;
  // Device and inode of every file open for reading, so a packet cannot be one of them.
  std::multiset<std::pair<dev_t, ino_t>> openForReading_;
};

}  // namespace quorvel
