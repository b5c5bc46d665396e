/*
 * Locates one message with the packet walk and then produces the packet without it, either through
 * a caller's writer or by shifting the packet's own bytes. The span that findMessage returns is
 * the input of the other steps: copyWithout and removeInPlace hand their ranges to copyRange, and
 * headersDatWithout compares section offsets with it. That span refers to the packet as it was
 * before the removal, so it must be taken first and the HEADERS.DAT text must still carry the old
 * offsets.
 */
#include "packet/message_removal.h"

#include <algorithm>
#include <span>
#include <vector>

#include "text/error_numbers.h"
#include "text/headers_dat.h"
#include "text/record_layout.h"

namespace quorvel {
namespace {

// The size of copyRange's buffer and the most it asks for in one read. The copied bytes do not
// depend on it, since a shorter read is handled by the same loop.
constexpr std::size_t kPortion = 64 * 1024;

// Picks one header out of the walk's callbacks. It writes through a reference, so the FoundMessage
// has to outlive it.
class MessageFinder final : public WalkSink {
 public:
  MessageFinder(std::uint64_t number, FoundMessage& found) : number_(number), found_(found) {}
  void header(int message, std::uint64_t record, std::string_view bytes) override {
    // The message number is widened rather than number_ narrowed: 1 << 40 cut down to 32 bits
    // would be 0.
    if (static_cast<std::uint64_t>(message) != number_) return;
    record_ = record;
    // Copied, so the result does not depend on how long the walk keeps the viewed bytes.
    found_.header = std::string(bytes);
  }
  std::uint64_t record() const { return record_; }

 private:
  std::uint64_t number_;
  FoundMessage& found_;
  std::uint64_t record_ = 0;  // of the message's header; 0 while not met
};

// count bytes of the packet from `from` on, written at `to` on.
std::optional<CopyFailure> copyRange(PacketFile& packet, std::uint64_t from, std::uint64_t to,
                                     std::uint64_t count, const ByteWriter& write) {
  std::vector<char> buffer(kPortion);
  while (count > 0) {
    // The minimum is taken in 64 bits before the cast, so a large count is not cut off where
    // size_t is narrower. With full reads, 131082 bytes go as 65536, 65536 and 10.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPortion));
    const Result<std::size_t> got =
        readPacketBytes(packet, from, std::span<char>(buffer).first(wanted));
    if (!got.ok()) return CopyFailure{CopyStep::read, got.status()};
    // Shorter than it was under the lock: nothing the copy can stand on.
    if (got.value() == 0)
      return CopyFailure{CopyStep::read, Status::failure(error::kInternalError)};
    // Writes what was read, not what was wanted: if 100 of 128 bytes arrive, 100 are written and
    // the next round asks for the other 28.
    if (const Status written = write(to, std::string_view(buffer.data(), got.value()));
        !written.ok()) {
      return CopyFailure{CopyStep::write, written};
    }
    // Both offsets advance by the same amount, so the distance between source and target stays
    // fixed through the whole copy.
    from += got.value();
    to += got.value();
    count -= got.value();
  }
  return std::nullopt;
}

// A section line of HEADERS.DAT: where it begins, where its name is in the file.
struct SectionLine {
  std::uint64_t begin = 0;
  std::uint64_t nameBegin = 0;
  std::uint64_t nameSize = 0;
  std::optional<std::uint64_t> offset;
};

std::vector<SectionLine> sectionLines(std::string_view bytes) {
  class Collector final : public HeadersDatSink {
   public:
    Collector(std::string_view bytes, std::vector<SectionLine>& lines)
        : bytes_(bytes), lines_(lines) {}
    void line(const HeadersLine& line, std::uint64_t begin, std::uint64_t end) override {
      if (line.kind != HeadersLine::Kind::section) return;
      // Read again from the file itself, so the name is found where it stands in it.
      std::string_view text = bytes_.substr(begin, end - begin);
      // The line feed has to go first: in a CR LF ending the carriage return is last only once the
      // line feed is gone.
      if (text.ends_with('\n')) text.remove_suffix(1);
      if (text.ends_with('\r')) text.remove_suffix(1);
      const HeadersLine again = readHeadersLine(text);
      // The pointer difference is a file offset only while again.name is a view into bytes_, which
      // is why the line is read from a substring and not from a copy.
      lines_.push_back({begin, static_cast<std::uint64_t>(again.name.data() - bytes_.data()),
                        again.name.size(), headersSectionOffset(again.name)});
    }

   private:
    std::string_view bytes_;
    std::vector<SectionLine>& lines_;
  };
  std::vector<SectionLine> lines;
  Collector collector(bytes, lines);
  HeadersDatWalk walk(collector);
  walk.feed(bytes);
  walk.finish();
  return lines;
}

}  // namespace

// The walk goes on past the wanted message, because a span is given only when the whole packet
// proved sound.
Result<FoundMessage> findMessage(PacketFile& packet, std::uint64_t length, std::uint64_t number) {
  FoundMessage found;
  MessageFinder finder(number, found);
  Result<WalkEnd> walked = walkPacketFile(packet, length, {}, &finder);
  if (!walked.ok()) return walked.status();
  found.walked = walked.value();
  // Record numbers start at 1, so 0 can stand for a message that was not met, as when number is 4
  // in a packet of three.
  if (found.walked.stop == WalkStop::whole && finder.record() != 0) {
    // The block count includes the header record. A header at record 4 with count 3 gives offset
    // (4 - 1) * 128 = 0x180 and size 3 * 128 = 0x180.
    const std::optional<int> count = blockCountOf(fieldOf(found.header, kBlockCountField));
    found.span = MessageSpan{(finder.record() - 1) * kRecordSize,
                             static_cast<std::uint64_t>(count.value_or(1)) * kRecordSize};
  } else {
    // The finder may have stored the header before the walk stopped at later damage; it must not
    // be returned without a span.
    found.header.clear();
  }
  return found;
}

// The second range is written where the first one ended, so the writer sees rising offsets without
// a gap. The span must end within length, because length - after is unsigned. For 0x180 bytes at
// 0x180 in a packet of 0x380, bytes 0 to 0x180 are copied, then 0x80 bytes from 0x300 to 0x180.
std::optional<CopyFailure> copyWithout(PacketFile& packet, std::uint64_t length,
                                       MessageSpan removed, const ByteWriter& write) {
  if (std::optional<CopyFailure> failed = copyRange(packet, 0, 0, removed.offset, write)) {
    return failed;
  }
  const std::uint64_t after = removed.offset + removed.size;
  return copyRange(packet, after, removed.offset, length - after, write);
}

std::optional<CopyFailure> removeInPlace(PacketFile& packet, std::uint64_t length,
                                         MessageSpan removed) {
  // Moved forward portion by portion: each is read before anything is written over it.
  const std::uint64_t after = removed.offset + removed.size;
  const ByteWriter write = [&packet](std::uint64_t offset, std::string_view bytes) {
    return packet.writeAt(offset, bytes);
  };
  // The target lies below the source, so a write ends no further than the portion just read and
  // leaves the unread bytes intact.
  if (std::optional<CopyFailure> failed =
          copyRange(packet, after, removed.offset, length - after, write)) {
    return failed;
  }
  // Cut last, since the tail has to be moved before its old place can go. A failure here counts as
  // a write failure although the bytes have already moved.
  if (const Status cut = packet.truncate(length - removed.size); !cut.ok()) {
    return CopyFailure{CopyStep::write, cut};
  }
  return std::nullopt;
}

std::string headersDatWithout(std::string_view headersDat, MessageSpan removed) {
  const std::vector<SectionLine> lines = sectionLines(headersDat);
  // Without a section there is nothing to rename, and lines.front() below needs at least one
  // entry.
  if (lines.empty()) return std::string(headersDat);
  const std::uint64_t after = removed.offset + removed.size;
  std::string kept(headersDat.substr(0, lines.front().begin));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const SectionLine& line = lines[i];
    // A section runs to the next section line, or to the end of the text for the last one, so its
    // fields and blank lines go or stay with it.
    const std::uint64_t end = i + 1 < lines.size() ? lines[i + 1].begin : headersDat.size();
    const std::string_view section = headersDat.substr(line.begin, end - line.begin);
    // Sections without an offset or before the message are kept as they are. One whose offset lies
    // from removed.offset up to, but not including, after matches neither branch and is dropped.
    if (!line.offset || *line.offset < removed.offset) {
      kept.append(section);
    } else if (*line.offset >= after) {
      // Only the name is replaced: in " [300] ; note" the leading blank and the note survive,
      // while 0x300 - 0x180 gives the new name 180.
      const std::uint64_t name = line.nameBegin - line.begin;
      kept.append(section.substr(0, name));
      kept.append(headersSectionName(*line.offset - removed.size));
      kept.append(section.substr(name + line.nameSize));
    }
  }
  return kept;
}

// Uses the same line reader as headersDatWithout, so a section whose name is no offset counts as a
// section too.
bool holdsNoSection(std::string_view headersDat) { return sectionLines(headersDat).empty(); }

}  // namespace quorvel
