#include "packet/packet_reader.h"

#include <cstddef>
#include <optional>

#include "packet/message_header.h"
#include "text/error_numbers.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(kLineTerminator, start)) != std::string_view::npos;
       start = end + 1) {
    lines.emplace_back(text.substr(start, end - start));
  }
  // Other software may leave out the last line's 0xE3: what follows the last one is a line too,
  // once the blanks that fill its record are dropped.
  const std::string_view rest = trimTrailingBlanks(text.substr(start));
  if (!rest.empty()) lines.emplace_back(rest);
  return lines;
}

PacketMessage decode(std::string_view header, int blockCount, std::string_view text) {
  PacketMessage m;
  m.status = fieldOf(header, kStatusField)[0];
  m.conferenceText = fieldOf(header, kConferenceTextField);
  m.date = fieldOf(header, kDateField);
  m.time = fieldOf(header, kTimeField);
  m.toName = fieldOf(header, kToField);
  m.fromName = fieldOf(header, kFromField);
  m.blockCount = blockCount;
  const MessageHeader record{std::string(header)};
  m.subject = record.subjectField();
  m.conferenceNumber = record.conferenceNumber();
  m.header = header;
  m.text = text;
  m.lines = linesOf(text);
  return m;
}

}  // namespace

Result<ReplyPacketContents> readReplyPacket(std::string_view bytes) {
  const Status damaged = Status::failure(error::kInternalError);
  if (bytes.empty() || bytes.size() % kRecordSize != 0) return damaged;

  ReplyPacketContents contents;
  contents.packetId = trimTrailingBlanks(bytes.substr(0, kRecordSize));
  const std::size_t records = bytes.size() / kRecordSize;
  for (std::size_t record = 1; record < records;) {
    const std::string_view header = bytes.substr(record * kRecordSize, kRecordSize);
    const std::optional<int> blockCount = blockCountOf(fieldOf(header, kBlockCountField));
    if (!blockCount || *blockCount < 1) return damaged;
    const auto count = static_cast<std::size_t>(*blockCount);
    if (count > records - record) return damaged;
    const std::string_view text =
        bytes.substr((record + 1) * kRecordSize, (count - 1) * kRecordSize);
    contents.messages.push_back(decode(header, *blockCount, text));
    record += count;
  }
  return contents;
}

}  // namespace quorvel
