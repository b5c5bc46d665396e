/*
 * Turns the files quorvel-show is given into one JSON document. ShowFiles goes through a file and
 * calls back with the packets and failures it meets; the overrides here write them into the entry
 * of the file or of the packet. file_ and packet_ say which entry is open: describe sets file_
 * before it starts a file, packet sets packet_ while the bytes are read, and failed picks its
 * target by them. showJson prints only after the last file, so the document is written in one go.
 */
#include "driver/show_json.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/exit_status.h"
#include "driver/show_files.h"
#include "driver/show_message.h"
#include "packet/message_header.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

using Json = nlohmann::ordered_json;

// Every string the document holds passes here: the writer throws on bytes of no UTF-8
// character. Names (typed, or an archive's) and HEADERS.DAT's words are UTF-8 where they are
// well formed, CP437 elsewhere.
Json text(std::string_view bytes, bool utf8) { return Json(asUtf8(bytes, utf8)); }
Json name(std::string_view bytes) { return text(bytes, true); }

std::string trimmed(std::string_view field) { return std::string(trimTrailingBlanks(field)); }

// packet_ points into the "packets" array of the entry at file_. Adding to that array can move its
// elements, so no packet may be added while packet_ is set; failed looks for a member's entry only
// when it is null.
class JsonShow final : public ShowFiles {
 public:
  JsonShow(const Platform& platform, bool check) : ShowFiles(platform), check_(check) {}

  void describe(const std::string& argument) {
    fileName_ = platform_.codec.fromHost(argument);
    Json entry = Json{{"name", name(fileName_)}, {"packets", Json::array()}};
    file_ = &entry;
    file(argument);
    file_ = nullptr;
    // A file that failed before any packet was met shows its name and error alone; one with
    // neither packets nor error keeps the empty list.
    if (entry["packets"].empty() && entry.contains("error")) entry.erase("packets");
    files_.push_back(std::move(entry));
  }

  Json document() const { return Json{{"files", files_}}; }

 private:
  void packet(const std::string& shownName, const std::string& expectedId, const Opener& open,
              std::string_view firstBytes, ByteSource& source, const ArchiveHeaders* headers,
              bool described) override;
  // A failure line belongs to the packet it names, else to the file: "error" holds its words.
  void failed(const std::string& shownName, std::string_view what, int status) override;
  Json& packetEntry(const std::string& shownName);
  // Fills the packet's entry.
  void read(Json& entry, const std::string& shownName, const std::string& expectedId,
            std::string_view firstBytes, ByteSource& source, const ArchiveHeaders* headers);
  Json messageEntry(WalkedMessage& walked, const ListedSections& sections,
                    const BoardProfile* board);

  const bool check_;
  // An array from the start: a default Json would print as null if no file were described.
  Json files_ = Json::array();
  std::string fileName_;    // the file's, as shown
  Json* file_ = nullptr;    // its entry
  Json* packet_ = nullptr;  // the entry of the packet being read
};

// Looks the packet up by its shown name before adding it, so a failure and a reading of the same
// packet share one entry.
Json& JsonShow::packetEntry(const std::string& shownName) {
  Json& packets = (*file_)["packets"];
  for (Json& packet : packets) {
    if (packet["name"] == name(shownName)) return packet;
  }
  packets.push_back(Json{{"name", name(shownName)}});
  return packets.back();
}

void JsonShow::failed(const std::string& shownName, std::string_view what, int status) {
  ShowFiles::failed(shownName, what, status);
  Json* entry = packet_ != nullptr ? packet_ : file_;
  std::string words(what);
  // Before the packet is read: "ARCHIVE.REP:MEMBER" names a member's packet, or the archive's
  // HEADERS.DAT.
  if (packet_ == nullptr && shownName.starts_with(fileName_ + ":")) {
    // For the file a.rep, "a.rep:X.MSG" puts the words in the entry of that packet, while
    // "a.rep:HEADERS.DAT" gives the file's own entry "HEADERS.DAT: " and the words.
    const std::string member = shownName.substr(fileName_.size() + 1);
    if (upperCase(member).ends_with(".MSG")) {
      entry = &packetEntry(shownName);
    } else {
      words = member + ": " + words;
    }
  }
  // The first failure of an entry stays; later ones do not replace it.
  if (!entry->contains("error")) (*entry)["error"] = name(words);
}

void JsonShow::packet(const std::string& shownName, const std::string& expectedId, const Opener&,
                      std::string_view firstBytes, ByteSource& source,
                      const ArchiveHeaders* headers, bool) {
  // Set only while read runs, so a failure reported from there lands in this packet's entry and
  // not in the file's.
  packet_ = &packetEntry(shownName);
  read(*packet_, shownName, expectedId, firstBytes, source, headers);
  packet_ = nullptr;
}

void JsonShow::read(Json& entry, const std::string& shownName, const std::string& expectedId,
                    std::string_view firstBytes, ByteSource& source,
                    const ArchiveHeaders* headers) {
  // One pass: the check's problems, and every message the walk meets.
  PacketChecker checker(expectedId);
  MessageCollector collector;
  PacketWalk walk(&collector);
  std::vector<std::string> problems;
  const auto take = [&](std::string_view bytes) {
    for (const PacketProblem& problem : checker.feed(bytes))
      problems.push_back(problemText(problem));
    walk.feed(bytes);
    return true;
  };
  // firstBytes go in ahead of the rest, so checker and walk both see the packet from its start.
  // When reading fails, the entry gets no id, messages or problems, even if some were already
  // collected.
  if (!take(firstBytes) || !readPortions(source, take)) {
    cannotBeRead(shownName);
    return;
  }
  for (const PacketProblem& problem : checker.finish()) problems.push_back(problemText(problem));
  const WalkEnd walked = walk.finish();
  std::vector<WalkedMessage>& messages = collector.messages();
  if (headers != nullptr) {
    std::vector<PacketMessageAt> offsets;
    // Records count from 1 and HEADERS.DAT from byte 0: a header in record 2 is at (2 - 1) * 128 =
    // 0x80. This runs before messages is cut to the whole ones below.
    for (const WalkedMessage& message : messages) {
      offsets.push_back(
          {(message.record - 1) * kRecordSize, MessageHeader{message.header}.conferenceNumber()});
    }
    for (std::string& problem : headersProblemTexts(*headers, offsets, checker.walkEnd())) {
      problems.push_back(std::move(problem));
    }
  }
  if (const std::optional<std::string>& id = collector.idRecordBytes()) {
    entry["id"] = name(trimmed(*id));
  }
  // Only the messages found whole: the header that stopped the walk starts none.
  messages.resize(std::min(messages.size(), static_cast<std::size_t>(walked.whole.messages)));
  // Looked up by the ID expected of the packet, not by the one its first record holds.
  const std::optional<BoardProfile>& board = boardProfile(expectedId);
  const ListedSections sections = headers ? listedSections(headers->bytes) : ListedSections();
  Json listed = Json::array();
  for (WalkedMessage& message : messages) {
    listed.push_back(messageEntry(message, sections, board ? &*board : nullptr));
  }
  entry["messages"] = std::move(listed);
  Json named = Json::array();
  for (const std::string& problem : problems) named.push_back(name(problem));
  entry["problems"] = std::move(named);
  // A packet that is not whole is a failure with or without --check; other problems change the
  // status only with it.
  if (const std::optional<PacketProblem> stop = stopProblem(checker.walkEnd())) {
    damaged(shownName, "not a whole reply packet: " + problemText(*stop));
  } else if (check_ && !problems.empty()) {
    record(exitStatus::kDataError);
  }
}

// Uses walked up: its header is moved out and its text cleared once the lines are taken, so call
// it once per message.
Json JsonShow::messageEntry(WalkedMessage& walked, const ListedSections& sections,
                            const BoardProfile* board) {
  // Sections are keyed by the byte offset of the message's header. A message without a section is
  // read as CP437.
  const auto found = sections.find((walked.record - 1) * kRecordSize);
  const ListedSection* section = found == sections.end() ? nullptr : &found->second;
  const bool utf8 = section != nullptr && section->utf8;
  const MessageHeader header{std::move(walked.header)};
  const std::vector<std::string> lines = textLines(walked.text, utf8);
  walked.text.clear();
  const QwkeFields qwke = qwkeFieldsOf(lines);

  Json message = Json::object();
  message["number"] = walked.number;
  message["records"] = blockCountOf(fieldOf(header.bytes, kBlockCountField)).value_or(0);
  message["status"] = fieldOf(header.bytes, kStatusField)[0] == '*' ? "private" : "public";
  Json conference = Json{{"number", header.conferenceNumber()}};
  if (board != nullptr) {
    // The name is left out when the board has none for this number. It is read as CP437 even in a
    // UTF-8 message.
    if (const std::optional<std::string_view> conferenceName =
            board->conferenceName(header.conferenceNumber())) {
      conference["name"] = text(*conferenceName, false);
    }
  }
  message["conference"] = std::move(conference);
  message["date"] = text(fieldOf(header.bytes, kDateField), false);
  message["time"] = text(fieldOf(header.bytes, kTimeField), false);
  // The whole fields where the message gives them: HEADERS.DAT's section, whose To and Subject
  // boards take over the header's, then the QWKE lines.
  const std::string from = trimmed(fieldOf(header.bytes, kFromField));
  const std::string to = trimmed(fieldOf(header.bytes, kToField));
  const std::string subject = trimmed(header.subjectField());
  const bool sectionTo = section != nullptr && section->to;
  const bool sectionSubject = section != nullptr && section->subject;
  // From is never taken from the section: the QWKE line gives it, else the header.
  message["from"] = text(qwke.from.value_or(from), utf8);
  message["to"] = text(sectionTo ? *section->to : qwke.to.value_or(to), utf8);
  message["subject"] =
      text(sectionSubject ? *section->subject : qwke.subject.value_or(subject), utf8);
  // The header's own values, which may be cut short: "TOMAS PELLIGREW OF THE NO" beside a longer
  // "from".
  message["header"] =
      Json{{"from", text(from, utf8)}, {"to", text(to, utf8)}, {"subject", text(subject, utf8)}};
  message["utf8"] = utf8;
  std::string joined;
  for (const std::string& line : lines) {
    // Compares addresses, not whether joined is empty, so an empty first line keeps its line
    // break.
    if (&line != &lines.front()) joined += '\n';
    joined += line;
  }
  message["text"] = text(joined, utf8);
  return message;
}

}  // namespace

int showJson(std::span<const std::string> arguments, const Platform& platform, bool check) {
  JsonShow show(platform, check);
  for (const std::string& argument : arguments) show.describe(argument);
  // Every character past ASCII escaped: the document reads the same in any locale, and its
  // lines go out as they are.
  const std::string document = show.document().dump(2, ' ', /*ensure_ascii=*/true);
  std::string_view rest = document;
  // The last line has no LF after it: find gives npos, substr takes all that is left, and the loop
  // must end there, since npos + 1 is 0 and rest would never get shorter.
  for (std::size_t end = rest.find('\n');; end = rest.find('\n')) {
    platform.out.writeLinePiece(rest.substr(0, end));
    platform.out.endLine();
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  platform.out.finish();
  platform.err.finish();
  return show.status();
}

}  // namespace quorvel
