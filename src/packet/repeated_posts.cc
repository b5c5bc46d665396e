#include "packet/repeated_posts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "packet/message_header.h"
#include "packet/packet_walk.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

constexpr std::size_t kPortion = 64 * 1024;
class KeyCollector final : public WalkSink {
 public:
  KeyCollector(std::unordered_set<std::uint64_t>& keys, std::uint64_t skipOffset)
      : keys_(keys), skipOffset_(skipOffset) {}

  void header(int, std::uint64_t record, std::string_view bytes) override {
    finishMessage();
    if ((record - 1) * kRecordSize == skipOffset_) return;
    const MessageHeader header{std::string(bytes)};
    message_.emplace(header.conferenceNumber(), std::string(fieldOf(bytes, kToField)));
    text_ = TextDigest();
  }
  void text(std::string_view bytes) override {
    if (message_) text_.add(bytes);
  }
  void finishMessage() {
    if (message_) keys_.insert(postKey(message_->first, message_->second, text_.value()));
    message_.reset();
  }

 private:
  std::unordered_set<std::uint64_t>& keys_;
  std::uint64_t skipOffset_;
  std::optional<std::pair<std::uint16_t, std::string>> message_;  // conference and To
  TextDigest text_;
};

}  // namespace

void TextDigest::add(std::string_view bytes) {
  const std::size_t last = bytes.find_last_not_of(' ');
  if (last == std::string_view::npos) {
    pendingBlanks_ += bytes.size();
    return;
  }
  // The blanks before this portion were inside the text after all.
  static constexpr std::string_view kBlanks = "                                ";
  for (; pendingBlanks_ > 0;) {
    const std::size_t count = std::min<std::uint64_t>(pendingBlanks_, kBlanks.size());
    mix(kBlanks.substr(0, count));
    pendingBlanks_ -= count;
  }
  mix(bytes.substr(0, last + 1));
  pendingBlanks_ = bytes.size() - last - 1;
}

void TextDigest::mix(std::string_view bytes) {
  length_ += bytes.size();
  if (carried_ != 0) {
    const std::size_t taken = std::min(bytes.size(), sizeof carry_ - carried_);
    std::memcpy(carry_ + carried_, bytes.data(), taken);
    carried_ += taken;
    bytes.remove_prefix(taken);
    if (carried_ < sizeof carry_) return;
    std::uint64_t word = 0;
    std::memcpy(&word, carry_, sizeof word);
    mixWord(word);
    carried_ = 0;
  }
  for (; bytes.size() >= sizeof(std::uint64_t); bytes.remove_prefix(sizeof(std::uint64_t))) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data(), sizeof word);
    mixWord(word);
  }
  if (!bytes.empty()) std::memcpy(carry_, bytes.data(), bytes.size());
  carried_ = bytes.size();
}

void TextDigest::mixWord(std::uint64_t word) {
  hash_ = ((hash_ ^ word) * 0xff51afd7ed558ccdULL);
  hash_ ^= hash_ >> 29;
}

std::uint64_t TextDigest::value() const {
  std::uint64_t hash = hash_;
  if (carried_ != 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, carry_, carried_);
    hash = ((hash ^ word) * 0xff51afd7ed558ccdULL);
  }
  // The length tells texts apart that end in zero bytes; the rest spreads every bit.
  hash ^= length_;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  hash ^= hash >> 33;
  return hash;
}

std::uint64_t textDigest(std::string_view text) {
  TextDigest digest;
  digest.add(text);
  return digest.value();
}

std::uint64_t postKey(std::uint16_t conference, std::string_view toField,
                      std::uint64_t textDigest) {
  // A key is made for every message posted: the To field goes in a word at a time, its length
  // with the conference in the last one, so no two fields run into each other.
  const std::string_view to = trimTrailingBlanks(toField);
  std::uint64_t hash = textDigest;
  const auto mix = [&hash](std::uint64_t word) {
    hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
    hash ^= hash >> 29;
  };
  std::size_t at = 0;
  for (; at + sizeof(std::uint64_t) <= to.size(); at += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, to.data() + at, sizeof word);
    mix(word);
  }
  std::uint64_t tail = 0;
  // An empty field may have no bytes at all to point to.
  if (at < to.size()) std::memcpy(&tail, to.data() + at, to.size() - at);
  mix(tail);
  mix(static_cast<std::uint64_t>(to.size()) << 16 | conference);
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  hash ^= hash >> 33;
  return hash;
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
