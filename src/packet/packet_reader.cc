#include "packet/packet_reader.h"

#include <cstddef>
#include <optional>

#include "packet/message_header.h"
#include "packet/packet_walk.h"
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

namespace {

// Decodes each message as the walk meets it; its lines once its text is complete.
class Collector final : public WalkSink {
 public:
  void idRecord(std::string_view record) override {
    contents.packetId = trimTrailingBlanks(record);
  }
  void header(int, std::uint64_t, std::string_view bytes) override {
    splitLast();
    const int blockCount = blockCountOf(fieldOf(bytes, kBlockCountField)).value_or(0);
    contents.messages.push_back(decode(bytes, blockCount, {}));
  }
  void text(std::string_view bytes) override { contents.messages.back().text += bytes; }
  void splitLast() {
    if (!contents.messages.empty())
      contents.messages.back().lines = linesOf(contents.messages.back().text);
  }

  ReplyPacketContents contents;
};

}  // namespace

Result<ReplyPacketContents> readReplyPacket(std::string_view bytes) {
  Collector collector;
  if (walkPacket(bytes, &collector).stop != WalkStop::whole) {
    return Status::failure(error::kInternalError);
  }
  collector.splitLast();
  return std::move(collector.contents);
}

}  // namespace quorvel
