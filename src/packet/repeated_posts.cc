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

std::uint64_t mixed(std::uint64_t hash, std::string_view bytes) {
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * kFnvPrime;
  return hash;
}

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
  for (; pendingBlanks_ > 0; --pendingBlanks_) hash_ = mixed(hash_, " ");
  hash_ = mixed(hash_, bytes.substr(0, last + 1));
  pendingBlanks_ = bytes.size() - last - 1;
}

std::uint64_t textDigest(std::string_view text) {
  TextDigest digest;
  digest.add(text);
  return digest.value();
}

std::uint64_t postKey(std::uint16_t conference, std::string_view toField,
                      std::uint64_t textDigest) {
  std::uint64_t hash = kFnvOffset;
  const char number[2] = {static_cast<char>(conference & 0xFF), static_cast<char>(conference >> 8)};
  hash = mixed(hash, std::string_view(number, 2));
  hash = mixed(hash, trimTrailingBlanks(toField));
  hash = mixed(hash, std::string_view("\0", 1));
  char digest[8];
  for (int i = 0; i < 8; ++i) digest[i] = static_cast<char>((textDigest >> (8 * i)) & 0xFF);
  return mixed(hash, std::string_view(digest, 8));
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
