/*
 * Looks packets up in a map by name and turns their stored texts into the results the callers
 * expect. find() tries the names a packet ID allows and lets the newest candidate win, open()
 * takes one path, and both go on to read(). openFile() then relies on the location that read() put
 * into the result. A failure passes through failed(), which keeps the name for failedName().
 */
#include "fakes/fake_board_packets.h"

#include <utility>
#include <vector>

#include "fakes/fake_byte_source.h"
#include "platform/file_system.h"
#include "platform/name_matching.h"
#include "text/error_numbers.h"

namespace quorvel {

std::optional<std::string> FakeBoardPackets::storedName(std::string_view name) const {
  std::vector<DirectoryEntry> entries;
  for (const auto& [stored, packet] : packets_) entries.push_back(DirectoryEntry{stored, stored});
  return matchEntry(name, entries);
}

// The name is not cleared by later successes, so it means something only right after a failure.
Status FakeBoardPackets::failed(std::string name, Status failure) {
  failedName_ = std::move(name);
  return failure;
}

// Needs a stored name that is in packets_, as at() throws on any other. The location keeps the
// stored key and not the caller's spelling, so "vert.qwk" can lead to the location "VERT.QWK".
Result<BoardPacketFiles> FakeBoardPackets::read(const std::string& stored, std::string name) {
  const Packet& packet = packets_.at(stored);
  if (!packet.failure.ok()) return failed(std::move(name), packet.failure);
  Result<BoardPacketFiles> files =
      boardPacketOf(name, packet.controlDat, packet.doorId, packet.toreaderExt);
  if (!files.ok()) return failed(std::move(name), files.status());
  files.value().location = stored;
  return files;
}

Result<std::optional<BoardPacketFiles>> FakeBoardPackets::find(std::string_view packetId) {
  const Result<std::vector<std::string>> names = boardPacketNames(packetId);
  if (!names.ok()) {
    return failed(std::string(trimmedPacketId(packetId)) + std::string(kBoardPacketExtension),
                  names.status());
  }
  std::vector<BoardPacketCandidate> candidates;
  for (const std::string& name : names.value()) {
    if (const std::optional<std::string> stored = storedName(name)) {
      candidates.push_back({*stored, packets_.at(*stored).modified});
    }
  }
  const BoardPacketCandidate* newest = newestBoardPacket(candidates);
  // No candidate is no failure: the result holds an empty optional and failedName_ stays as it
  // was.
  if (newest == nullptr) return std::optional<BoardPacketFiles>();
  Result<BoardPacketFiles> packet = read(newest->name, newest->name);
  if (!packet.ok()) return packet.status();
  return std::optional<BoardPacketFiles>(std::move(packet).value());
}

Result<BoardPacketFiles> FakeBoardPackets::open(std::string_view path) {
  if (const Status valid = checkFileName(path); !valid.ok())
    return failed(std::string(path), valid);
  const std::optional<std::string> stored = storedName(path);
  if (!stored) return failed(std::string(path), Status::failure(error::kFileNotFound));
  return read(*stored, std::string(path));
}

Result<std::unique_ptr<ByteSource>> FakeBoardPackets::openFile(const BoardPacketFiles& packet,
                                                               std::string_view fileName) {
  const auto found = packets_.find(packet.location);
  if (found == packets_.end()) {
    return failed(packet.name, Status::failure(error::kFileNotFound));
  }
  std::vector<DirectoryEntry> entries;
  for (const auto& [stored, bytes] : found->second.files) {
    entries.push_back(DirectoryEntry{stored, stored});
  }
  const std::optional<std::string> stored = matchEntry(fileName, entries);
  // A null source in a successful result means that the packet lacks the file; a packet that is
  // gone is an error.
  if (!stored) return std::unique_ptr<ByteSource>();
  return std::unique_ptr<ByteSource>(
      std::make_unique<ScriptedSource>(found->second.files.at(*stored), kFilePortion));
}

}  // namespace quorvel
