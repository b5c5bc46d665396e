/*
 * Follows a packet by its block counts while its bytes arrive in pieces. The current offset and
 * the offset of the next header form the state: below the next header the bytes are text,
 * otherwise they belong to a 128-byte record that must be complete before it is judged. A header
 * that can be followed moves the next-header mark on, and one that cannot stops the walk. finish()
 * then turns the state into a verdict. In-memory packets are fed at once, while files are read
 * header by header with the text skipped.
 */
#include "packet/packet_walk.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "text/record_layout.h"

namespace quorvel {

PacketWalk::PacketWalk(WalkSink* sink, WalkPoint from, WalkedMessages walked)
    : sink_(sink), walked_(walked) {
  // With the offset equal to nextHeader_, the next byte is taken as a header. A smaller offset
  // leaves the initial state, and the message count given with it is dropped.
  if (from.offset >= kRecordSize) {
    offset_ = nextHeader_ = from.offset;
    messages_ = from.messages;
    end_.whole = from;
  }
}

// After a header at 128 that counts 2 blocks, the offset is 256 and the next header is at 384, so
// 128 bytes are ahead.
std::uint64_t PacketWalk::textAhead() const {
  if (stopped() || !record_.empty() || offset_ >= nextHeader_) return 0;
  return nextHeader_ - offset_;
}

// The clamp keeps a skip from jumping over a header, whose bytes have to be fed.
void PacketWalk::skip(std::uint64_t bytes) { offset_ += std::min(bytes, textAhead()); }

void PacketWalk::feed(std::string_view bytes) {
  while (!bytes.empty() && !stopped()) {
    if (const std::uint64_t text = textAhead(); text != 0) {
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(text, bytes.size()));
      if (sink_ != nullptr) sink_->text(bytes.substr(0, count));
      offset_ += count;
      bytes.remove_prefix(count);
      continue;
    }
    // The ID record or a header: taken whole, from the portion itself when it holds all of it.
    std::string_view whole;
    if (record_.empty() && bytes.size() >= kRecordSize) {
      whole = bytes.substr(0, kRecordSize);
      bytes.remove_prefix(kRecordSize);
    } else {
      const std::size_t count = std::min(kRecordSize - record_.size(), bytes.size());
      record_.append(bytes.substr(0, count));
      bytes.remove_prefix(count);
      // Bytes of an incomplete record count at once, so offset() and finish() are right between
      // portions. Once the record is complete they are taken off again, because the line after
      // both branches adds the whole record.
      offset_ += count;
      if (record_.size() < kRecordSize) continue;
      offset_ -= kRecordSize;
      whole = record_;
    }
    offset_ += kRecordSize;
    // Zero can only mean that the ID record has not been passed, since a header never begins
    // before 128.
    if (nextHeader_ == 0) {
      if (sink_ != nullptr) sink_->idRecord(whole);
      nextHeader_ = kRecordSize;
      end_.whole = {kRecordSize, 0};
    } else {
      takeHeader(whole);
    }
    // Only now: `whole` may be a view of record_, which the sink and takeHeader() have just used.
    record_.clear();
  }
}

// Expects the offset to be just past the header. With the offset at 512 the header starts at 384
// and is record 4.
void PacketWalk::takeHeader(std::string_view header) {
  const std::uint64_t start = offset_ - kRecordSize;
  const int message = messages_ + 1;
  const std::uint64_t record = start / kRecordSize + 1;
  // Reaching this header proves the messages before it complete. It is set before the checks so
  // that a stop still reports them.
  end_.whole = {start, messages_};
  if (sink_ != nullptr) sink_->header(message, record, header);
  const std::optional<int> count = blockCountOf(fieldOf(header, kBlockCountField));
  if (!count || *count < 1) {
    end_.blockCount = count.value_or(-1);
    return stopAt(WalkStop::badCount, message, record);
  }
  if (!followed(fieldOf(header, kActiveFlagField)[0])) {
    return stopAt(WalkStop::notActive, message, record);
  }
  // Counts the message before its text has been seen, so end_.whole must not take this number
  // until the text is passed.
  messages_ = message;
  lastHeaderRecord_ = record;
  lastBlockCount_ = *count;
  // The count is widened before the multiplication, so a large one cannot overflow an int.
  nextHeader_ = start + static_cast<std::uint64_t>(*count) * kRecordSize;
}

bool PacketWalk::followed(char activeFlag) const {
  return activeFlag == kActiveFlag ||
         (walked_ == WalkedMessages::killedToo && activeFlag == kKilledFlag);
}

void PacketWalk::stopAt(WalkStop stop, int message, std::uint64_t record) {
  stop_ = stop;
  end_.stop = stop;
  end_.message = message;
  end_.record = record;
}

WalkEnd PacketWalk::finish() {
  end_.length = offset_;
  // A stop met while feeding stands; the checks below are for walks that simply ran out of bytes.
  if (stopped()) return end_;
  if (offset_ == 0) {
    stopAt(WalkStop::empty, 0, 1);
  } else if (nextHeader_ == 0) {
    stopAt(WalkStop::partialRecord, 0, 1);
    end_.missingBytes = kRecordSize - offset_;
  } else if (!record_.empty()) {
    // The packet ends inside a header: what is there of it decides.
    const std::uint64_t start = offset_ - record_.size();
    // The offset includes the fragment. With 125 bytes of a header at 768, the offset is 893 and
    // the start is 768 again, record 7.
    const int message = messages_ + 1;
    const std::uint64_t record = start / kRecordSize + 1;
    end_.whole = {start, messages_};
    // The count is read only when the fragment reaches the end of the flag field, since fieldOf()
    // needs bytes to read and both fields are judged together.
    const std::optional<int> count = record_.size() >= kActiveFlagField.end()
                                         ? blockCountOf(fieldOf(record_, kBlockCountField))
                                         : std::nullopt;
    if (record_.size() < kActiveFlagField.end()) {
      stopAt(WalkStop::headerFragment, message, record);
      end_.missingBytes = kRecordSize - record_.size();
    } else if (!count || *count < 1) {
      end_.blockCount = count.value_or(-1);
      stopAt(WalkStop::badCount, message, record);
    } else if (!followed(fieldOf(record_, kActiveFlagField)[0])) {
      stopAt(WalkStop::notActive, message, record);
    } else {
      // The header could be followed, so its message is what is cut short: 768 + 2 * 128 - 893 =
      // 131 bytes are missing.
      stopAt(WalkStop::pastEnd, message, record);
      end_.blockCount = *count;
      end_.missingBytes = start + static_cast<std::uint64_t>(*count) * kRecordSize - offset_;
    }
  } else if (offset_ < nextHeader_) {
    stopAt(WalkStop::pastEnd, messages_, lastHeaderRecord_);
    end_.blockCount = lastBlockCount_;
    end_.missingBytes = nextHeader_ - offset_;
  } else {
    // The offset is exactly where the next header would begin, so the messages followed are
    // complete.
    end_.whole = {offset_, messages_};
  }
  return end_;
}

// Repeats the read because one call may bring fewer bytes than asked. A read of 0 bytes is the
// end, and a result below the buffer's size therefore means the packet ended there. A failure
// discards what was read before it.
Result<std::size_t> readPacketBytes(PacketFile& packet, std::uint64_t offset,
                                    std::span<char> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    const Result<std::size_t> count = packet.readAt(offset + got, buffer.subspan(got));
    if (!count.ok()) return count.status();
    if (count.value() == 0) break;
    got += count.value();
  }
  return got;
}

Result<WalkEnd> walkPacketFile(PacketFile& packet, std::uint64_t length, WalkPoint from,
                               WalkSink* sink) {
  if (from.offset > length) from = {};
  // Nothing is made of the ID record here: a whole one is passed over unread.
  if (from.offset < kRecordSize && length >= kRecordSize) from = {kRecordSize, 0};
  PacketWalk walk(sink, from);
  std::array<char, kRecordSize> record{};
  while (!walk.stopped() && walk.offset() < length) {
    // Bounded by the length as well: a count that points past the end then leaves the offset at
    // the length, and finish() finds the message cut short.
    if (const std::uint64_t text = std::min(walk.textAhead(), length - walk.offset()); text != 0) {
      walk.skip(text);
      continue;
    }
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kRecordSize, length - walk.offset()));
    const Result<std::size_t> got =
        readPacketBytes(packet, walk.offset(), std::span<char>(record).first(wanted));
    if (!got.ok()) return got.status();
    if (got.value() == 0) break;  // shorter than its length said: it ends here
    walk.feed(std::string_view(record.data(), got.value()));
  }
  return walk.finish();
}

WalkEnd walkPacket(std::string_view bytes, WalkSink* sink, WalkedMessages walked) {
  PacketWalk walk(sink, {}, walked);
  walk.feed(bytes);
  return walk.finish();
}

}  // namespace quorvel
