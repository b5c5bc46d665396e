// The real disk. Names are matched without regard to letter case (see name_matching.h); a file
// that must be created gets the upper-cased name in the host's encoding. A break request that
// interrupts a wait (for a packet's lock, for data from a FIFO or a pipe on standard input)
// throws BreakRequested. The console output held back is written before any such wait.
#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include <sys/types.h>

#include "codec/cp437_codec.h"
#include "host/file_descriptor.h"
#include "host/name_cache.h"
#include "platform/break_signal.h"
#include "platform/file_system.h"
#include "platform/pending_output.h"

namespace quorvel {

class PosixFileSystem final : public FileSystem {
 public:
  // With the default signal, waits are never cut short. Both must outlive the file system.
  // names is where names are looked up; the default one reads the real directories.
  explicit PosixFileSystem(const BreakSignal& breakSignal = BreakSignal::never(),
                           PendingOutput& output = PendingOutput::none(),
                           NameCache names = NameCache())
      : breakSignal_(breakSignal), output_(output), names_(std::move(names)) {}
  Result<std::unique_ptr<ByteSource>> openForReading(std::string_view name) override;
  Result<std::unique_ptr<ByteSource>> openRegularFile(std::string_view name) override;
  using FileSystem::openPacket;
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view name,
                                                 PacketOpening opening) override;
  EntryKind entryKind(std::string_view name) override;
  Result<std::unique_ptr<ByteSource>> openStandardInput() override;
  bool standardInputIsTerminal() override;

  using HostPath = NameCache::HostPath;
  // Where the name is on the host, found as every name is found: for the reply archives, which
  // libzip opens by path.
  Result<HostPath> hostPath(std::string_view name) { return resolve(name); }

 private:
  // 76 when a directory on the way is missing. Found once per run (see name_cache.h).
  Result<HostPath> resolve(std::string_view name) { return names_.resolve(name); }
  Result<std::unique_ptr<PacketFile>> openPacketAt(const HostPath& resolved);
  Result<std::unique_ptr<PacketFile>> inspectPacketAt(const HostPath& resolved);
  // Retries an opening that a signal other than a break interrupted.
  FileDescriptor openToRead(const std::string& path) const;
  // The source that reads fd: a file, or a pipe, FIFO or terminal whose reads may wait.
  Result<std::unique_ptr<ByteSource>> sourceOf(FileDescriptor fd);

  const BreakSignal& breakSignal_;
  PendingOutput& output_;
  NameCache names_;
  // Device and inode of each packet path once it was checked, so later openings need no fstat;
  // the length's fstat after the lock sees a file put there since (see PosixPacket::length).
  std::unordered_map<std::string, std::pair<dev_t, ino_t>> checkedPackets_;
  // Device and inode of every file open for reading, so a packet cannot be one of them.
  std::multiset<std::pair<dev_t, ino_t>> openForReading_;
};

}  // namespace quorvel
