/*
 * Works out what HEADERS.DAT has to hold for a packet and hands it to the store. Two lists meet on
 * the header offset: a walk of the packet yields offset and conference of its messages, a parse of
 * the file yields offset and byte range of its sections. updatedHeadersDat joins them into new
 * text, checkHeadersDat into a list of problems, and neither touches a store. HeadersKeeper
 * gathers a run's sections through appended; keepInStep then reads, joins and sets the file packet
 * by packet, so it belongs after the last append and before the commit.
 */
#include "packet/headers_keeping.h"

#include <algorithm>
#include <set>

#include "packet/message_header.h"
#include "packet/packet_walk.h"
#include "text/error_numbers.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

class MessageCollector final : public WalkSink {
 public:
  explicit MessageCollector(std::vector<PacketMessageAt>& messages) : messages_(messages) {}
  void header(int, std::uint64_t record, std::string_view bytes) override {
    const MessageHeader header{std::string(bytes)};
    // Records count from 1 and record 1 starts at offset 0, so with 128-byte records a header in
    // record 2 lies at 0x80.
    messages_.push_back({(record - 1) * kRecordSize, header.conferenceNumber()});
  }

 private:
  std::vector<PacketMessageAt>& messages_;
};

// The sections of the file as boards find them: each from its "[...]" line to the next.
struct Section {
  std::string name;
  // None when the name yields no offset. Such a section belongs to no message: an update copies
  // it, a check reports it as noMessage.
  std::optional<std::uint64_t> offset;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool hasUtf8 = false;
  std::optional<std::string> conference;
};

struct ReadFile {
  std::vector<Section> sections;
  std::optional<std::string> lineEnd;
  std::uint64_t firstSection = 0;  // where the first section begins: what comes before stays
};

ReadFile readSections(std::string_view bytes) {
  class Collector final : public HeadersDatSink {
   public:
    explicit Collector(std::vector<Section>& sections) : sections_(sections) {}
    void line(const HeadersLine& line, std::uint64_t begin, std::uint64_t end) override {
      if (line.kind == HeadersLine::Kind::section) {
        sections_.push_back(
            {std::string(line.name), headersSectionOffset(line.name), begin, end, false, {}});
        return;
      }
      // Lines ahead of the first section belong to none; firstSection is what keeps them for the
      // update.
      if (sections_.empty()) return;
      Section& section = sections_.back();
      // Moved on before the test for keys, so comments and blank lines stay in the range of the
      // section above them.
      section.end = end;
      if (line.kind != HeadersLine::Kind::key) return;
      if (isHeadersKey(line.name, kUtf8Key)) section.hasUtf8 = true;
      if (isHeadersKey(line.name, kConferenceKey)) section.conference = std::string(line.value);
    }

   private:
    std::vector<Section>& sections_;
  };
  ReadFile file;
  Collector collector(file.sections);
  HeadersDatWalk walk(collector);
  walk.feed(bytes);
  walk.finish();
  if (walk.lineEnd()) file.lineEnd = std::string(*walk.lineEnd());
  // Without a section the whole text counts as lead-in, and an update appends after it instead of
  // losing it.
  file.firstSection = file.sections.empty() ? bytes.size() : file.sections.front().begin;
  return file;
}

}  // namespace

Result<std::vector<PacketMessageAt>> messagesOfPacket(PacketFile& packet) {
  std::vector<PacketMessageAt> messages;
  MessageCollector collector(messages);
  const Result<std::uint64_t> length = packet.length();
  if (!length.ok()) return length.status();
  const Result<WalkEnd> end = walkPacketFile(packet, length.value(), {}, &collector);
  if (!end.ok()) return end.status();
  // An empty packet is a success with no messages. After any other stop the list may be partial,
  // and a file built from it would leave messages without a section.
  if (end.value().stop != WalkStop::whole && end.value().stop != WalkStop::empty) {
    return Status::failure(error::kInternalError);
  }
  return messages;
}

std::optional<std::string> updatedHeadersDat(std::optional<std::string_view> existing,
                                             std::span<const PacketMessageAt> messages,
                                             const AddedSections& added, bool create) {
  if (!existing && !create) return std::nullopt;
  const std::string_view bytes = existing.value_or(std::string_view());
  const ReadFile file = readSections(bytes);
  const std::string lineEnd = file.lineEnd.value_or(std::string(kHeadersLineEnd));

  // A message cut back after it was added can still have its entry in added, but must not cost an
  // older section its place.
  std::set<std::uint64_t> written;  // offsets of this run's messages that are in the packet
  for (const PacketMessageAt& message : messages) {
    if (added.contains(message.headerOffset)) written.insert(message.headerOffset);
  }
  std::string updated(bytes.substr(0, file.firstSection));
  std::set<std::uint64_t> described;
  for (const Section& section : file.sections) {
    // Not entered in described, so the loop over the messages writes this run's section instead:
    // an old [300] goes and the new one lands after the kept sections.
    if (section.offset && written.contains(*section.offset)) continue;  // of what was there
    if (section.offset) described.insert(*section.offset);
    updated.append(bytes.substr(section.begin, section.end - section.begin));
  }
  // A last line without its end, such as "[180]", would otherwise run together with the "[300]"
  // that follows.
  if (!updated.empty() && updated.back() != '\n') updated += lineEnd;
  for (const PacketMessageAt& message : messages) {
    if (described.contains(message.headerOffset)) continue;
    if (const auto ours = added.find(message.headerOffset); ours != added.end()) {
      updated += formatHeadersSection(message.headerOffset, ours->second, lineEnd);
    } else {
      // Only the conference is known here: a message of conference 2001 at 0x180 gives [180] with
      // Utf8 = false and Conference: 2001.
      HeaderSection plain;
      plain.conference = message.conference;
      updated += formatHeadersSection(message.headerOffset, plain, lineEnd);
    }
  }
  return updated;
}

std::vector<HeadersProblem> checkHeadersDat(std::string_view headersDat,
                                            std::span<const PacketMessageAt> messages) {
  const ReadFile file = readSections(headersDat);
  std::vector<HeadersProblem> problems;
  // Holds pointers into file.sections, which must not grow or move from here on.
  std::vector<std::vector<const Section*>> ofMessage(messages.size());
  std::map<std::uint64_t, std::size_t> indexAt;
  for (std::size_t i = 0; i < messages.size(); ++i) indexAt.emplace(messages[i].headerOffset, i);
  std::vector<const Section*> orphans;
  for (const Section& section : file.sections) {
    const auto message = section.offset ? indexAt.find(*section.offset) : indexAt.end();
    if (message == indexAt.end()) {
      orphans.push_back(&section);
    } else {
      ofMessage[message->second].push_back(&section);
    }
  }
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    if (ofMessage[i].empty()) {
      problems.push_back({HeadersProblem::Kind::noSection, number, {}, {}, 0});
      continue;
    }
    for (std::size_t s = 0; s < ofMessage[i].size(); ++s) {
      const Section& section = *ofMessage[i][s];
      // The first section in the file's order passes as the message's own; three sections give two
      // repeatedSection entries.
      if (s > 0) {
        problems.push_back({HeadersProblem::Kind::repeatedSection, number, section.name, {}, 0});
      }
      if (!isCanonicalSectionName(section.name)) {
        problems.push_back({HeadersProblem::Kind::notCanonicalName, number, section.name, {}, 0});
      }
      if (!section.hasUtf8) {
        problems.push_back({HeadersProblem::Kind::noUtf8Key, number, section.name, {}, 0});
      }
      if (section.conference && digitsValue(*section.conference) != messages[i].conference) {
        problems.push_back({HeadersProblem::Kind::conferenceDiffers, number, section.name,
                            *section.conference, messages[i].conference});
      }
    }
  }
  for (const Section* section : orphans) {
    problems.push_back({HeadersProblem::Kind::noMessage, 0, section->name, {}, 0});
  }
  return problems;
}

void HeadersKeeper::appended(std::string_view packetId, std::uint64_t headerOffset,
                             HeaderSection section, bool create) {
  const std::string_view id = trimmedPacketId(packetId);
  auto packet = std::find_if(packets_.begin(), packets_.end(),
                             [id](const Packet& known) { return known.id == id; });
  if (packet == packets_.end())
    packet = packets_.insert(packets_.end(), Packet{std::string(id), {}, false});
  packet->added.insert_or_assign(headerOffset, std::move(section));
  // Once one message asks for the file, later ones without the wish do not withdraw it.
  packet->create = packet->create || create;
}

std::vector<PacketStore::Failure> HeadersKeeper::keepInStep(PacketStore& store) {
  std::vector<PacketStore::Failure> failures;
  // Taken out before work starts, so a second call finds nothing, even after a failure or when the
  // store keeps no companions.
  std::vector<Packet> packets = std::move(packets_);
  packets_.clear();
  if (!store.keepsCompanions()) return failures;
  for (const Packet& packet : packets) {
    // Its board would refuse the run's messages without their sections: the archive stays as
    // it was.
    const auto failed = [&](Status why) {
      failures.push_back({store.packetName(packet.id), why});
      store.leaveAsItWas(packet.id);
    };
    const Result<std::optional<std::string>> existing = store.companion(packet.id, kHeadersDatName);
    if (!existing.ok()) {
      failed(existing.status());
      continue;
    }
    // An absent file is an ok result holding none, unlike the failed read above. Nothing asked for
    // one, so the packet need not be opened.
    if (!existing.value() && !packet.create) continue;
    // The packet is open already: this finds the run's own copy, as it will be committed.
    Result<std::unique_ptr<PacketFile>> opened =
        store.openPacket(packet.id, PacketOpening::forAppend);
    if (!opened.ok()) {
      failed(opened.status());
      continue;
    }
    const Result<std::vector<PacketMessageAt>> messages = messagesOfPacket(*opened.value());
    if (!messages.ok()) {
      failed(messages.status());
      continue;
    }
    // A view into existing, which has to stay alive and unchanged until the comparison with
    // updated below.
    const std::optional<std::string_view> old =
        existing.value() ? std::optional<std::string_view>(*existing.value()) : std::nullopt;
    // Every message was cut back: nothing to describe in a file that is not there.
    if (!old && messages.value().empty()) continue;
    std::optional<std::string> updated =
        updatedHeadersDat(old, messages.value(), packet.added, packet.create);
    if (!updated || (old && *updated == *old)) continue;
    if (const Status set = store.setCompanion(packet.id, kHeadersDatName, std::move(*updated));
        !set.ok()) {
      failed(set);
    }
  }
  return failures;
}

}  // namespace quorvel
