// The packet reader on arbitrary bytes: what it accepts is split exactly by its block counts,
// every message's header and text are the bytes at its place, and it never reads past the end
// (the input is a buffer of exactly its size, so ASan sees any read beyond).
#include "packet/packet_reader.h"

#include <string>

#include "fuzz_check.h"
#include "text/record_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = quorvel::fuzz::bytesOf(data, size);
  const quorvel::Result<quorvel::ReplyPacketContents> read = quorvel::readReplyPacket(bytes);
  if (!read.ok()) return 0;
  QUORVEL_CHECK(size % quorvel::kRecordSize == 0 && size > 0);
  std::size_t offset = quorvel::kRecordSize;
  for (const quorvel::PacketMessage& message : read.value().messages) {
    QUORVEL_CHECK(message.blockCount >= 1);
    const std::size_t length = static_cast<std::size_t>(message.blockCount) * quorvel::kRecordSize;
    QUORVEL_CHECK(offset + length <= size);
    QUORVEL_CHECK(message.header == bytes.substr(offset, quorvel::kRecordSize));
    QUORVEL_CHECK(message.text ==
                  bytes.substr(offset + quorvel::kRecordSize, length - quorvel::kRecordSize));
    // The lines are the text's, in order, without their line ends.
    std::size_t at = 0;
    for (const std::string& line : message.lines) {
      const std::size_t found = message.text.find(line, at);
      QUORVEL_CHECK(found != std::string::npos);
      QUORVEL_CHECK(line.find(quorvel::kLineTerminator) == std::string::npos);
      at = found + line.size();
    }
    offset += length;
  }
  QUORVEL_CHECK(offset == size);
  return 0;
}
