// The header record from arbitrary fields: 128 bytes whose fields, put back in order, give the
// record, and which the packet reader reads back as the same message.
#include "packet/message_header.h"

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "packet/packet_reader.h"
#include "text/record_layout.h"

// Turns the input into a block count, a time and text fields, builds a header from them and checks
// it two ways. The record is first taken apart by its field layout, then set into a minimal reply
// packet and read back. The first eight bytes supply the numbers, so shorter inputs are skipped;
// the rest is cut at NUL bytes. Input that buildHeader refuses ends the run without a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  // Low byte first, kept within 1 to 2000: bytes 0xD0 0x07 make 2000, which wraps to 0 and gives
  // 1.
  const int blockCount = 1 + (data[0] | data[1] << 8) % 2000;
  // Days stop at 28, so the date exists in every month.
  const quorvel::LocalTime now{2000 + data[2] % 100,
                               1 + data[3] % 12,
                               1 + data[4] % 28,
                               data[5] % 24,
                               data[6] % 60,
                               data[7] % 60,
                               0};
  const std::string_view rest = quorvel::fuzz::bytesOf(data + 8, size - 8);
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = rest.find('\0', start)) != std::string_view::npos; start = end + 1) {
    fields.emplace_back(rest.substr(start, end - start));
  }
  fields.emplace_back(rest.substr(start));
  // Missing pieces become empty and surplus ones are dropped, so the indexes below are valid.
  fields.resize(5);
  quorvel::SendRequest request;
  request.toName = fields[0];
  request.fromName = fields[1];
  request.subject = fields[2];
  request.conference = fields[3];
  request.statusFlag = !fields[4].empty() ? '*' : ' ';

  const quorvel::Result<quorvel::MessageHeader> header =
      quorvel::buildHeader(request, blockCount, now);
  if (!header.ok()) return 0;
  const std::string& bytes = header.value().bytes;
  QUORVEL_CHECK(bytes.size() == quorvel::kRecordSize);
  std::string rebuilt;
  for (const quorvel::Field& field : quorvel::kHeaderFields)
    rebuilt += quorvel::fieldOf(bytes, field);
  QUORVEL_CHECK(rebuilt == bytes);
  QUORVEL_CHECK(quorvel::blockCountOf(quorvel::fieldOf(bytes, quorvel::kBlockCountField)) ==
                blockCount);
  QUORVEL_CHECK(quorvel::fieldOf(bytes, quorvel::kActiveFlagField)[0] == quorvel::kActiveFlag);
  QUORVEL_CHECK(quorvel::fieldOf(bytes, quorvel::kStatusField)[0] == request.statusFlag);

  // A blank first record, the header, then blockCount - 1 blank text records: the count includes
  // the header's own record.
  std::string packet(quorvel::kRecordSize, ' ');
  packet += bytes;
  packet.append(static_cast<std::size_t>(blockCount - 1) * quorvel::kRecordSize, ' ');
  const quorvel::Result<quorvel::ReplyPacketContents> read = quorvel::readReplyPacket(packet);
  QUORVEL_CHECK(read.ok());
  QUORVEL_CHECK(read.value().messages.size() == 1);
  const quorvel::PacketMessage& message = read.value().messages[0];
  QUORVEL_CHECK(message.header == bytes);
  QUORVEL_CHECK(message.blockCount == blockCount);
  QUORVEL_CHECK(message.subject == header.value().subjectField());
  QUORVEL_CHECK(message.conferenceNumber == header.value().conferenceNumber());
  return 0;
}
