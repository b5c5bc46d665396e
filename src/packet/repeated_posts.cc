#include "packet/repeated_posts.h"

#include <array>
#include <optional>

#include "packet/message_header.h"
#include "packet/packet_walk.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

constexpr std::size_t kPortion = 64 * 1024;
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

class KeyCollector final : public WalkSink {
 public:
  KeyCollector(std::unordered_set<std::uint64_t>& keys, std::uint64_t skipOffset)
      : keys_(keys), skipOffset_(skipOffset) {}

  void header(int, std::uint64_t record, std::string_view bytes) override {
    finishMessage();
    if ((record - 1) * kRecordSize == skipOffset_) return;
    const MessageHeader header{std::string(bytes)};
    key_.emplace(header.conferenceNumber(), fieldOf(bytes, kToField));
  }
  void text(std::string_view bytes) override {
    if (key_) key_->addText(bytes);
  }
  void finishMessage() {
    if (key_) keys_.insert(key_->value());
    key_.reset();
  }

 private:
  std::unordered_set<std::uint64_t>& keys_;
  std::uint64_t skipOffset_;
  std::optional<PostKey> key_;
};

}  // namespace

PostKey::PostKey(std::uint16_t conference, std::string_view toField) : hash_(kFnvOffset) {
  mix(static_cast<char>(conference & 0xFF));
  mix(static_cast<char>(conference >> 8));
  for (const char c : trimTrailingBlanks(toField)) mix(c);
  mix('\0');
}

void PostKey::addText(std::string_view bytes) {
  for (const char c : bytes) {
    if (c == ' ') {
      ++pendingBlanks_;
      continue;
    }
    for (; pendingBlanks_ > 0; --pendingBlanks_) mix(' ');
    mix(c);
  }
}

void PostKey::mix(char byte) { hash_ = (hash_ ^ static_cast<unsigned char>(byte)) * kFnvPrime; }

std::uint64_t postKey(std::uint16_t conference, std::string_view toField, std::string_view text) {
  PostKey key(conference, toField);
  key.addText(text);
  return key.value();
}

Result<std::unordered_set<std::uint64_t>> postKeysOfPacket(PacketFile& packet,
                                                           std::uint64_t skipOffset) {
  std::unordered_set<std::uint64_t> keys;
  KeyCollector collector(keys, skipOffset);
  PacketWalk walk(&collector);
  std::array<char, kPortion> buffer;
  for (;;) {
    const Result<std::size_t> got = readPacketBytes(packet, walk.offset(), buffer);
    if (!got.ok()) return got.status();
    if (got.value() == 0) break;
    walk.feed(std::string_view(buffer.data(), got.value()));
    if (walk.stopped()) break;
  }
  // A message cut short is no message a board would keep.
  if (walk.finish().stop == WalkStop::whole) collector.finishMessage();
  return keys;
}

}  // namespace quorvel
