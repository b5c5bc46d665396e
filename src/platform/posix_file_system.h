// The real disk. Names are matched without regard to letter case (see name_matching.h); a file
// that must be created gets the upper-cased name in the host's encoding.
#pragma once

#include "platform/cp437_codec.h"
#include "platform/file_system.h"

namespace quorvel {

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(const Cp437Codec& codec) : codec_(codec) {}
  Result<std::unique_ptr<ByteSource>> openForReading(std::string_view name) override;
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view name) override;

 private:
  const Cp437Codec& codec_;
};

}  // namespace quorvel
