#include "packet/board_message.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "packet/message_header.h"
#include "packet/packet_walk.h"
#include "text/headers_dat.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

constexpr std::size_t kPortion = 64 * 1024;
// The bytes kept of the found message's text, where its control lines stand: kludges and QWKE
// lines are short, and a text may be as long as it likes.
constexpr std::size_t kMaxLeadingText = 8 * 1024;
constexpr std::string_view kMsgIdLine = "@MSGID:";
// The QWKE lines readers write at the top of a text, among which kludges may stand too.
constexpr std::string_view kQwkeLines[] = {"From:", "To:", "Subject:"};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool beginsWith(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && isHeadersKey(line.substr(0, prefix.size()), prefix);
}

// A line boards take as a control line rather than text, while such lines come first.
bool isControlLine(std::string_view line) {
  if (!line.empty() && line.front() == '@') return true;
  for (const std::string_view qwke : kQwkeLines) {
    if (beginsWith(line, qwke)) return true;
  }
  return false;
}

// The value of the first @MSGID: line among the control lines the text begins with. Lines end at
// 0xE3 in CP437 texts, where an LF splits them too as readers show them; at LF in UTF-8 ones,
// whose 0xE3 is a lead byte. whole: text is all there is of it, so its last line is not cut.
std::string messageIdOfText(std::string_view text, bool utf8, bool whole) {
  const char cp437LineEnds[] = {kLineTerminator, '\n'};
  const std::string_view lineEnds = utf8 ? std::string_view(&kUtf8LineEnd, 1)
                                         : std::string_view(cp437LineEnds, sizeof cp437LineEnds);
  while (!text.empty()) {
    const std::size_t end = text.find_first_of(lineEnds);
    if (end == std::string_view::npos && !whole) break;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trimTrailingBlanks(line);  // the blanks that fill a message's last record
    if (!isControlLine(line)) break;
    if (beginsWith(line, kMsgIdLine)) return std::string(trimmed(line.substr(kMsgIdLine.size())));
  }
  return {};
}

std::string fieldText(std::string_view header, Field field) {
  return std::string(trimTrailingBlanks(trimLeadingBlanks(fieldOf(header, field))));
}

// The board's number of the message: the conference text field's digits, blanks around them.
std::optional<long> boardNumberOf(std::string_view header) {
  return digitsValue(trimTrailingBlanks(trimLeadingBlanks(fieldOf(header, kConferenceTextField))));
}

// Keeps the first header of the message wanted and the start of its text.
class MessageSearch final : public WalkSink {
 public:
  MessageSearch(std::uint32_t number, std::uint16_t conference)
      : number_(number), conference_(conference) {}

  void header(int, std::uint64_t record, std::string_view bytes) override {
    inFound_ = false;
    if (found_) {
      done_ = true;  // its text is over
      return;
    }
    const std::optional<long> number = boardNumberOf(bytes);
    if (!number || static_cast<std::uint64_t>(*number) != number_) return;
    if (MessageHeader{std::string(bytes)}.conferenceNumber() != conference_) return;
    found_ = BoardMessage{};
    found_->headerOffset = (record - 1) * kRecordSize;
    found_->from = fieldText(bytes, kFromField);
    found_->to = fieldText(bytes, kToField);
    found_->subject = fieldText(bytes, kSubjectField);
    // The walk follows the header only with a count of 1 or more; else it is dropped.
    textLeft_ =
        (static_cast<std::uint64_t>(blockCountOf(fieldOf(bytes, kBlockCountField)).value_or(1)) -
         1) *
        kRecordSize;
    inFound_ = true;
  }
  void text(std::string_view bytes) override {
    if (!inFound_) return;
    textLeft_ -= std::min<std::uint64_t>(textLeft_, bytes.size());
    leadingText_.append(bytes.substr(0, kMaxLeadingText - leadingText_.size()));
    if (leadingText_.size() == kMaxLeadingText || textLeft_ == 0) done_ = true;
  }

  // What is wanted is known: the rest of the file need not be read.
  bool done() const { return done_; }
  std::optional<BoardMessage>& found() { return found_; }
  const std::string& leadingText() const { return leadingText_; }
  // The start of the text kept is all of it: its last line is whole.
  bool textWhole() const { return leadingText_.size() < kMaxLeadingText && textLeft_ == 0; }

 private:
  std::uint32_t number_;
  std::uint16_t conference_;
  std::optional<BoardMessage> found_;
  bool inFound_ = false;
  bool done_ = false;
  std::uint64_t textLeft_ = 0;  // of the found message's text, not yet met
  std::string leadingText_;
};

// Feeds the source to feed in portions until it ends or enough is known.
Status readPortions(ByteSource& source, const std::function<bool()>& enough,
                    const std::function<void(std::string_view)>& feed) {
  std::vector<char> buffer(kPortion);
  while (!enough()) {
    const Result<std::size_t> got = source.read(std::span<char>(buffer));
    if (!got.ok()) return got.status();
    if (got.value() == 0) break;
    feed(std::string_view(buffer.data(), got.value()));
  }
  return Status();
}

// The keys of the first section named by the offset, each as its first line gives it.
class SectionKeys final : public HeadersDatSink {
 public:
  explicit SectionKeys(std::uint64_t offset) : offset_(offset) {}

  void line(const HeadersLine& line, std::uint64_t, std::uint64_t) override {
    if (line.kind == HeadersLine::Kind::section) {
      if (state_ == State::inside) {
        state_ = State::after;
      } else if (state_ == State::before && headersSectionOffset(line.name) == offset_) {
        state_ = State::inside;
      }
    } else if (line.kind == HeadersLine::Kind::key && state_ == State::inside) {
      for (auto& [key, value] : values_) {
        if (!value && isHeadersKey(line.name, key)) value = std::string(line.value);
      }
    }
  }

  bool done() const { return state_ == State::after; }
  // The key's value when the section gives one that is not empty.
  std::optional<std::string> value(std::string_view key) const {
    for (const auto& [name, value] : values_) {
      if (name == key && value && !value->empty()) return value;
    }
    return std::nullopt;
  }

 private:
  enum class State { before, inside, after };
  std::uint64_t offset_;
  State state_ = State::before;
  std::pair<std::string_view, std::optional<std::string>> values_[6] = {
      {kUtf8Key, {}}, {kSenderKey, {}},  {kFromKey, {}},
      {kToKey, {}},   {kSubjectKey, {}}, {kMessageIdKey, {}},
  };
};

}  // namespace

Result<std::optional<BoardMessage>> findBoardMessage(ByteSource& messagesDat,
                                                     ByteSource* headersDat, std::uint32_t number,
                                                     std::uint16_t conference) {
  MessageSearch search(number, conference);
  PacketWalk walk(&search, {}, WalkedMessages::killedToo);
  if (const Status read = readPortions(
          messagesDat, [&] { return walk.stopped() || search.done(); },
          [&](std::string_view bytes) { walk.feed(bytes); });
      !read.ok()) {
    return read;
  }
  std::optional<BoardMessage>& found = search.found();
  if (!found) return found;
  // A header the walk stops at is none: what looks like the message there is damage.
  if (walk.stopped()) {
    const WalkEnd end = walk.finish();
    if (end.damaged() && (end.record - 1) * kRecordSize == found->headerOffset) {
      return std::optional<BoardMessage>();
    }
  }

  if (headersDat != nullptr) {
    SectionKeys keys(found->headerOffset);
    HeadersDatWalk lines(keys);
    if (const Status read = readPortions(
            *headersDat, [&] { return keys.done(); },
            [&](std::string_view bytes) { lines.feed(bytes); });
        !read.ok()) {
      return read;
    }
    if (!keys.done()) lines.finish();
    if (const auto utf8 = keys.value(kUtf8Key)) found->utf8 = isTrueValue(*utf8);
    if (auto from = keys.value(kSenderKey) ? keys.value(kSenderKey) : keys.value(kFromKey)) {
      found->from = std::move(*from);
    }
    if (auto to = keys.value(kToKey)) found->to = std::move(*to);
    if (auto subject = keys.value(kSubjectKey)) found->subject = std::move(*subject);
    if (auto messageId = keys.value(kMessageIdKey)) found->messageId = std::move(*messageId);
  }
  if (found->messageId.empty()) {
    found->messageId = messageIdOfText(search.leadingText(), found->utf8, search.textWhole());
  }
  return found;
}

Result<bool> boardTakesUtf8(ByteSource& headersDat) {
  class Utf8Sections final : public HeadersDatSink {
   public:
    void line(const HeadersLine& line, std::uint64_t, std::uint64_t) override {
      if (line.kind == HeadersLine::Kind::section) inSection = true;
      if (line.kind == HeadersLine::Kind::key && inSection && isHeadersKey(line.name, kUtf8Key) &&
          isTrueValue(line.value)) {
        utf8 = true;
      }
    }
    bool inSection = false;
    bool utf8 = false;
  };
  Utf8Sections sections;
  HeadersDatWalk lines(sections);
  if (const Status read = readPortions(
          headersDat, [&] { return sections.utf8; },
          [&](std::string_view bytes) { lines.feed(bytes); });
      !read.ok()) {
    return read;
  }
  if (!sections.utf8) lines.finish();
  return sections.utf8;
}

}  // namespace quorvel
