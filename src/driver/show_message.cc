/*
 * Collects the messages a packet walk reports and takes their text apart line by line. The
 * collector hangs text on the last header it kept; textLines splits that text, asUtf8 converts
 * bytes for output, and writtenLines peels off what surrounds a user's own lines, calling
 * qwkeFieldsOf to learn where the QWKE lines end.
 */
#include "driver/show_message.h"

#include <array>

#include "codec/cp437_codec.h"
#include "compose/message_part.h"
#include "compose/qwke_lines.h"
#include "text/record_layout.h"
#include "text/text_rules.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

// The tagline line begins with a blank, the program's mark and a blank: the mark in CP437, or
// in UTF-8 for a UTF-8 message (whose earlier posts wrote the CP437 byte too).
bool isTaglineLine(std::string_view line) {
  return line.starts_with(" \xFE ") || line.starts_with(" \xE2\x96\xA0 ");
}

// Whether lines begin with these lines.
bool beginsWith(std::span<const std::string> lines, std::span<const std::string_view> expected) {
  if (lines.size() < expected.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (lines[i] != expected[i]) return false;
  }
  return true;
}

// The size test must come first: the subtraction is unsigned and would wrap when there are fewer
// lines than expected.
bool endsWith(std::span<const std::string> lines, std::span<const std::string_view> expected) {
  return lines.size() >= expected.size() &&
         beginsWith(lines.subspan(lines.size() - expected.size()), expected);
}

}  // namespace

void MessageCollector::header(int message, std::uint64_t record, std::string_view bytes) {
  // The decision holds for the text() calls that follow, until the next header.
  taking_ = only_ == 0 || message == only_;
  if (taking_) messages_.push_back({message, record, std::string(bytes), {}});
}

void MessageCollector::text(std::string_view bytes) {
  // taking_ starts false and turns true just before a push, so text ahead of a kept header is
  // dropped instead of reaching back() on an empty vector.
  if (taking_) messages_.back().text.append(bytes);
}

std::vector<std::string> textLines(std::string_view text, bool utf8) {
  const char lineEnd = utf8 ? kUtf8LineEnd : kLineTerminator;
  std::vector<std::string> lines;
  for (std::size_t end = text.find(lineEnd); end != std::string_view::npos;
       end = text.find(lineEnd)) {
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  text = trimTrailingBlanks(text);
  if (!text.empty()) lines.emplace_back(text);
  return lines;
}

std::string asUtf8(std::string_view bytes, bool utf8) {
  if (isAscii(bytes)) return std::string(bytes);
  if (!utf8) return Cp437Codec::cp437ToUtf8(bytes);
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const int length = utf8SequenceAt(bytes.substr(i));
    if (length > 0) {
      text.append(bytes.substr(i, static_cast<std::size_t>(length)));
      i += static_cast<std::size_t>(length);
    } else {
      // A stray byte is converted alone, so the search for a well-formed character resumes at the
      // very next byte.
      text += Cp437Codec::cp437ToUtf8(bytes.substr(i, 1));
      ++i;
    }
  }
  return text;
}

QwkeFields qwkeFieldsOf(std::span<const std::string> lines) {
  QwkeFields fields;
  const std::array<std::pair<std::string_view, std::optional<std::string>*>, 3> labels = {{
      {"From: ", &fields.from},
      {"To: ", &fields.to},
      {"Subject: ", &fields.subject},
  }};
  std::size_t count = 0;
  for (; count < lines.size() && count < labels.size(); ++count) {
    const std::string& line = lines[count];
    bool taken = false;
    for (const auto& [label, field] : labels) {
      if (!line.starts_with(label) || field->has_value()) continue;
      const std::string_view value = std::string_view(line).substr(label.size());
      // A value that fits the header field ends the block: with a width of 25, a 25-byte subject
      // stops the loop and a 26-byte one is taken.
      if (value.size() <= kHeaderNameWidth) break;
      *field = std::string(value);
      taken = true;
      break;
    }
    if (!taken) break;
  }
  // Without the empty line straight after the labels, the fields gathered so far are thrown away.
  // A repeated "From: " ends here too, since it matches no free label.
  if (count == 0 || count >= lines.size() || !lines[count].empty()) return {};
  fields.lineCount = count + 1;
  return fields;
}

std::span<const std::string> writtenLines(std::span<const std::string> lines) {
  lines = lines.subspan(qwkeFieldsOf(lines).lineCount);
  const std::array<std::string_view, 3> continuedFrom = {"", kContinuedFromBanner, ""};
  if (beginsWith(lines, continuedFrom)) lines = lines.subspan(continuedFrom.size());
  // The tagline pair goes first because a part's closing banner stands above it; endsWith would
  // not see the banner otherwise.
  if (lines.size() >= 2 && lines[lines.size() - 2] == kSeparatorLine &&
      isTaglineLine(lines.back())) {
    lines = lines.first(lines.size() - 2);
  }
  const std::array<std::string_view, 3> continuedOn = {"", kContinuedOnBanner, ""};
  if (endsWith(lines, continuedOn)) lines = lines.first(lines.size() - continuedOn.size());
  return lines;
}

}  // namespace quorvel
