#include "driver/show.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "archive/zip_reader.h"
#include "board/board_profile.h"
#include "driver/board_checks.h"
#include "driver/exit_status.h"
#include "driver/failure_words.h"
#include "packet/headers_keeping.h"
#include "packet/message_header.h"
#include "packet/packet_check.h"
#include "text/headers_dat.h"
#include "text/program_info.h"
#include "text/record_layout.h"
#include "text/text_rules.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

constexpr std::size_t kPortion = 64 * 1024;
constexpr std::string_view kShowProgramName = "quorvel-show";
// HEADERS.DAT is read whole: no reply packet's sections come near this.
constexpr std::size_t kMaxHeadersDat = 16 * 1024 * 1024;

// Into a pipe or a file every line is whole; only a terminal wraps it.
void writeLine(Console& console, std::string_view line) {
  console.writeLinePiece(line);
  console.endLine();
}

std::string trimmed(std::string_view field) { return std::string(trimTrailingBlanks(field)); }

// Opens the file's bytes anew: a packet is read twice when it is listed, once to know that it
// is whole and how many messages it holds, then to show them.
using Opener = std::function<Result<std::unique_ptr<ByteSource>>()>;

// Reads the whole source in portions, handing each to take; false when a read failed. take
// returns false to stop early.
bool readPortions(ByteSource& source, const std::function<bool(std::string_view)>& take) {
  std::array<char, kPortion> buffer;
  for (;;) {
    const Result<std::size_t> got = source.read(std::span<char>(buffer));
    if (!got.ok()) return false;
    if (got.value() == 0) return true;
    if (!take(std::string_view(buffer.data(), got.value()))) return true;
  }
}

std::string_view fieldName(CheckedField field) {
  switch (field) {
    case CheckedField::size:
      return "size";
    case CheckedField::packetId:
      return "packet ID";
    case CheckedField::status:
      return "status";
    case CheckedField::conferenceText:
      return "conference";
    case CheckedField::date:
      return "date";
    case CheckedField::time:
      return "time";
    case CheckedField::toName:
      return "to";
    case CheckedField::fromName:
      return "from";
    case CheckedField::subject:
      return "subject";
    case CheckedField::password:
      return "password";
    case CheckedField::reference:
      return "reference";
    case CheckedField::blockCount:
      return "block count";
    case CheckedField::activeFlag:
      return "active flag";
  }
  return "";
}

std::string_view problemText(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::empty:
      return "the file holds no record";
    case ProblemKind::partialRecord:
      return "not a whole number of 128-byte records";
    case ProblemKind::idEmpty:
      return "empty";
    case ProblemKind::idTooLong:
      return "longer than 8 characters";
    case ProblemKind::idCharacters:
      return "not letters, digits, \"-\" and \"_\" beginning with a letter or digit";
    case ProblemKind::idMismatch:
      return "not the name of the file";
    case ProblemKind::notANumber:
      return "not a number";
    case ProblemKind::belowOne:
      return "less than 1";
    case ProblemKind::pastEnd:
      return "runs past the end of the packet";
    case ProblemKind::notActive:
      return "not 225";
    case ProblemKind::unknownStatus:
      return "neither \"*\" (private) nor \" \" (public)";
    case ProblemKind::notWholeNumber:
      return "not a whole number";
    case ProblemKind::outOfRange:
      return "outside 0 to 65535";
    case ProblemKind::disagrees:
      return "the text and the binary number differ";
    case ProblemKind::malformed:
      return "not well formed";
    case ProblemKind::controlBytes:
      return "holds control bytes";
  }
  return "";
}

// "message 2, record 4, block count: not a number": where the problem is, and what it is.
std::string problemText(const PacketProblem& problem) {
  std::string text;
  if (problem.message != 0) text += "message " + std::to_string(problem.message) + ", ";
  text += "record " + std::to_string(problem.record) + ", " +
          std::string(fieldName(problem.field)) + ": " + std::string(problemText(problem.kind));
  if (problem.kind == ProblemKind::malformed) {
    text += problem.field == CheckedField::date ? " (MM-DD-YY)" : " (HH:MM)";
  }
  return text;
}

std::string problemLine(const std::string& name, const PacketProblem& problem) {
  return name + ": " + problemText(problem);
}

// HEADERS.DAT as an archive holds it beside the .MSG member it describes.
struct ArchiveHeaders {
  std::string member;  // its name as stored
  std::string bytes;
};

// "message 2: HEADERS.DAT section [a80]: conference 2002, header 802". messages: those the
// problems were found in.
std::string headersProblemText(const HeadersProblem& problem, std::string_view file,
                               std::span<const PacketMessageAt> messages) {
  const std::string message = "message " + std::to_string(problem.message) + ": ";
  const std::string section = std::string(file) + " section [" + problem.section + "]: ";
  switch (problem.kind) {
    case HeadersProblem::Kind::noSection:
      return message + "no section in " + std::string(file);
    case HeadersProblem::Kind::noMessage:
      return section + "no message starts there";
    case HeadersProblem::Kind::conferenceDiffers:
      return message + section + "conference " +
             (problem.conference.empty() ? "(empty)" : problem.conference) + ", header " +
             std::to_string(problem.headerConference);
    case HeadersProblem::Kind::notCanonicalName:
      return message + section + "not named [" +
             headersSectionName(
                 messages[static_cast<std::size_t>(problem.message) - 1].headerOffset) +
             "], as boards look it up";
    case HeadersProblem::Kind::noUtf8Key:
      return message + section + "no " + std::string(kUtf8Key) + " key";
    case HeadersProblem::Kind::repeatedSection:
      return message + section + "a second section for the message";
  }
  return "";
}

// What a message's section in HEADERS.DAT changes in its listing.
struct ListedSection {
  bool utf8 = false;  // text and fields are UTF-8, lines end at LF
  std::optional<std::string> to;
  std::optional<std::string> subject;
};
// By header offset; only the sections that change anything.
using ListedSections = std::map<std::uint64_t, ListedSection>;

// The sections as a board finds them: by the name it looks up (lower-case hex, which --check
// asks for), the first of each key. Of two sections of one name (which --check names) the first
// that changes anything counts.
ListedSections listedSections(std::string_view headersDat) {
  class Reader final : public HeadersDatSink {
   public:
    explicit Reader(ListedSections& sections) : sections_(sections) {}

    void line(const HeadersLine& line, std::uint64_t, std::uint64_t) override {
      if (line.kind == HeadersLine::Kind::section) {
        finish();
        if (!isCanonicalSectionName(line.name)) return;
        const std::uint64_t offset = *headersSectionOffset(line.name);
        if (sections_.contains(offset)) return;
        current_.emplace(offset, Read{});
        return;
      }
      if (!current_ || line.kind != HeadersLine::Kind::key) return;
      Read& read = current_->second;
      if (isHeadersKey(line.name, kUtf8Key) && !read.utf8) {
        read.utf8 = isTrueValue(line.value);
      } else if (isHeadersKey(line.name, kToKey) && !read.section.to) {
        read.section.to = std::string(line.value);
      } else if (isHeadersKey(line.name, kSubjectKey) && !read.section.subject) {
        read.section.subject = std::string(line.value);
      }
    }

    // Keeps the section read so far when it changes anything.
    void finish() {
      if (!current_) return;
      Read& read = current_->second;
      read.section.utf8 = read.utf8.value_or(false);
      if (read.section.utf8 || read.section.to || read.section.subject) {
        sections_.emplace(current_->first, std::move(read.section));
      }
      current_.reset();
    }

   private:
    struct Read {
      std::optional<bool> utf8;
      ListedSection section;
    };

    ListedSections& sections_;
    std::optional<std::pair<std::uint64_t, Read>> current_;
  };
  ListedSections sections;
  Reader reader(sections);
  HeadersDatWalk walk(reader);
  walk.feed(headersDat);
  walk.finish();
  reader.finish();
  return sections;
}

// The header offsets and conferences of the messages, for the check of HEADERS.DAT.
class MessageOffsets final : public WalkSink {
 public:
  explicit MessageOffsets(std::vector<PacketMessageAt>& messages) : messages_(messages) {}
  void header(int, std::uint64_t record, std::string_view bytes) override {
    messages_.push_back(
        {(record - 1) * kRecordSize, MessageHeader{std::string(bytes)}.conferenceNumber()});
  }

 private:
  std::vector<PacketMessageAt>& messages_;
};

// Shows the text of one message line by line as its records arrive. The text after the last
// line end is a line too, its trailing blanks dropped, when anything is left of it.
class LineLister {
 public:
  LineLister(Console& out, bool hostIsUtf8) : out_(out), hostIsUtf8_(hostIsUtf8) {}

  // The next message's text is UTF-8 with LF line ends (its HEADERS.DAT section says Utf8), or
  // CP437 split at 0xE3, a lead byte of many UTF-8 characters.
  void startMessage(bool utf8) {
    finish();
    utf8_ = utf8;
  }
  void feed(std::string_view text) {
    if (utf8_) text = completeCarried(text);
    const char lineEnd = utf8_ ? '\n' : kLineTerminator;
    for (;;) {
      const std::size_t end = text.find(lineEnd);
      if (end == std::string_view::npos) {
        append(utf8_ ? holdCutCharacter(text) : text);
        return;
      }
      append(text.substr(0, end));
      start();
      writeBlanks();
      out_.endLine();
      started_ = false;
      text.remove_prefix(end + 1);
    }
  }
  void finish() {
    if (!carried_.empty()) {
      const std::string cut = std::move(carried_);
      carried_.clear();
      append(cut);  // a character cut by the end of the text: shown as "?"
    }
    if (started_) out_.endLine();
    started_ = false;
    pendingBlanks_ = 0;
  }

 private:
  // The records arrive in portions that may end inside a UTF-8 character: its first bytes wait
  // for the rest, so the console gets it whole.
  std::string_view holdCutCharacter(std::string_view piece) {
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, piece.size()); ++back) {
      const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
      if (byte < 0x80) break;
      if (byte < 0xC0) continue;  // a continuation byte: its lead byte is further back
      if (utf8SequenceAt(piece.substr(piece.size() - back)) < 0) {
        carried_.assign(piece.substr(piece.size() - back));
        piece.remove_suffix(back);
      }
      break;
    }
    return piece;
  }
  std::string_view completeCarried(std::string_view text) {
    if (carried_.empty()) return text;
    while (!text.empty() && utf8SequenceAt(carried_) < 0 &&
           (static_cast<unsigned char>(text.front()) & 0xC0) == 0x80) {
      carried_ += text.front();
      text.remove_prefix(1);
    }
    if (text.empty() && utf8SequenceAt(carried_) < 0) return text;  // still cut
    const std::string whole = std::move(carried_);
    carried_.clear();
    append(whole);
    return text;
  }
  void write(std::string_view piece) {
    if (utf8_) {
      out_.writeUtf8LinePiece(piece, hostIsUtf8_);
    } else {
      out_.writeLinePiece(piece);
    }
  }
  void append(std::string_view piece) {
    const std::size_t last = piece.find_last_not_of(' ');
    if (last == std::string_view::npos) {
      pendingBlanks_ += piece.size();
      return;
    }
    start();
    writeBlanks();
    write(piece.substr(0, last + 1));
    pendingBlanks_ = piece.size() - last - 1;
  }
  void start() {
    if (!started_) out_.writeLinePiece("  | ");
    started_ = true;
  }
  void writeBlanks() {
    static const std::string kBlanks(256, ' ');
    for (; pendingBlanks_ > 0;) {
      const std::size_t count = std::min(pendingBlanks_, kBlanks.size());
      out_.writeLinePiece(std::string_view(kBlanks).substr(0, count));
      pendingBlanks_ -= count;
    }
  }

  Console& out_;
  const bool hostIsUtf8_;
  bool utf8_ = false;
  bool started_ = false;
  std::size_t pendingBlanks_ = 0;
  std::string carried_;  // the start of a UTF-8 character the last portion cut
};

// board: the profile of the packet's board, which names the conference; section: the message's
// in HEADERS.DAT, whose whole To and Subject stand for the header's 25 characters.
void showHeader(Console& out, int number, std::string_view header, const BoardProfile* board,
                const ListedSection* section, bool hostIsUtf8) {
  const MessageHeader record{std::string(header)};
  const std::string_view count =
      trimTrailingBlanks(trimLeadingBlanks(fieldOf(header, kBlockCountField)));
  writeLine(out, "");
  writeLine(out, "Message " + std::to_string(number) + " (" + std::string(count) + " records)  " +
                     std::string(fieldOf(header, kDateField)) + " " +
                     std::string(fieldOf(header, kTimeField)) + "  conference " +
                     trimmed(fieldOf(header, kConferenceTextField)) + " (" +
                     std::to_string(record.conferenceNumber()) +
                     (board != nullptr && board->conferenceName(record.conferenceNumber())
                          ? ", " + std::string(*board->conferenceName(record.conferenceNumber()))
                          : std::string()) +
                     ")" + (fieldOf(header, kStatusField)[0] == '*' ? "  private" : "  public"));
  const auto field = [&](std::string_view label, const std::string& value) {
    if (section != nullptr && section->utf8) {
      out.writeUtf8LinePiece(std::string(label) + value, hostIsUtf8);
      out.endLine();
    } else {
      writeLine(out, std::string(label) + value);
    }
  };
  const bool hasTo = section != nullptr && section->to;
  const bool hasSubject = section != nullptr && section->subject;
  field("  From   : ", trimmed(fieldOf(header, kFromField)));
  field("  To     : ", hasTo ? *section->to : trimmed(fieldOf(header, kToField)));
  field("  Subject: ", hasSubject ? *section->subject : trimmed(record.subjectField()));
}

// Lists a packet already known to be whole, as the walk meets its records.
class PacketLister final : public WalkSink {
 public:
  // sections: those of HEADERS.DAT beside the packet.
  PacketLister(Console& out, std::string name, int messages, const BoardProfile* board,
               const ListedSections& sections, bool hostIsUtf8)
      : out_(out),
        name_(std::move(name)),
        messages_(messages),
        board_(board),
        sections_(sections),
        hostIsUtf8_(hostIsUtf8),
        lines_(out, hostIsUtf8) {}

  void idRecord(std::string_view record) override {
    writeLine(out_, name_ + ": packet " + trimmed(record) + ", " + std::to_string(messages_) +
                        " message(s)");
  }
  void header(int message, std::uint64_t record, std::string_view bytes) override {
    const auto found = sections_.find((record - 1) * kRecordSize);
    const ListedSection* section = found == sections_.end() ? nullptr : &found->second;
    lines_.startMessage(section != nullptr && section->utf8);
    showHeader(out_, message, bytes, board_, section, hostIsUtf8_);
  }
  void text(std::string_view bytes) override { lines_.feed(bytes); }
  void finish() { lines_.finish(); }

 private:
  Console& out_;
  std::string name_;
  int messages_;
  const BoardProfile* board_;
  const ListedSections& sections_;
  const bool hostIsUtf8_;
  LineLister lines_;
};

class Show {
 public:
  Show(const Platform& platform, bool check) : platform_(platform), check_(check) {}

  // One file as named on the command line: a packet, or an archive of packets.
  void file(const std::string& argument);
  int status() const { return status_; }

 private:
  // headers: HEADERS.DAT beside the packet in its archive.
  void packet(const std::string& name, const std::string& expectedId, const Opener& open,
              std::string_view firstBytes, ByteSource& source,
              const ArchiveHeaders* headers = nullptr);
  // The problems of HEADERS.DAT against the messages of the packet of that name; their count.
  std::uint64_t checkHeaders(const std::string& name, const ArchiveHeaders& headers,
                             std::span<const PacketMessageAt> messages, const WalkEnd& walked);
  void archive(const std::string& name, std::string_view firstBytes, ByteSource& source);
  // The archive's member whole, up to kMaxHeadersDat; none, the failure named, when it cannot be.
  std::optional<ArchiveHeaders> archiveHeaders(const std::string& archiveName, ZipReader& zip,
                                               std::size_t index);
  // The profile of the board whose packet ID the file names, when its own packet is in the
  // folder and can be read; looked up once per ID. It only names the conferences.
  const std::optional<BoardProfile>& boardProfile(const std::string& packetId);
  void cannotBeRead(const std::string& name) {
    platform_.err.writeMessageLine(name + ": cannot be read");
    status_ = exitStatus::kNoInput;
  }
  void damaged(const std::string& name, std::string_view what) {
    platform_.err.writeMessageLine(name + ": " + std::string(what));
    status_ = exitStatus::kDataError;
  }

  const Platform& platform_;
  const bool check_;
  int status_ = exitStatus::kSuccess;
  std::map<std::string, std::optional<BoardProfile>> boards_;
};

const std::optional<BoardProfile>& Show::boardProfile(const std::string& packetId) {
  const std::string id = upperCase(packetId);
  auto known = boards_.find(id);
  if (known != boards_.end()) return known->second;
  std::optional<BoardProfile> profile;
  if (const Result<std::optional<BoardPacketFiles>> found = platform_.boards.find(id);
      found.ok() && found.value()) {
    BoardRead<BoardProfile> read = profileOf(*found.value());
    if (read.ok()) profile = std::move(read).value();
  }
  return boards_.emplace(id, std::move(profile)).first->second;
}

void Show::file(const std::string& argument) {
  // Shown as typed; opened as the main program opens its text file: the file of the name as
  // typed when there is one.
  const std::string shownName = platform_.codec.fromHost(argument);
  const std::string openName = platform_.codec.fromArgument(argument);
  FileSystem& disk = platform_.fileSystem;
  const Opener open = [&disk, openName] { return disk.openForReading(openName); };
  Result<std::unique_ptr<ByteSource>> opened = open();
  if (!opened.ok()) {
    cannotBeRead(shownName);
    return;
  }
  // Enough of the start to tell an archive from a packet.
  std::string firstBytes;
  std::array<char, 4> start;
  while (firstBytes.size() < start.size()) {
    const Result<std::size_t> got =
        opened.value()->read(std::span<char>(start).first(start.size() - firstBytes.size()));
    if (!got.ok()) {
      cannotBeRead(shownName);
      return;
    }
    if (got.value() == 0) break;
    firstBytes.append(start.data(), got.value());
  }
  if (looksLikeZip(firstBytes)) {
    archive(shownName, firstBytes, *opened.value());
  } else {
    packet(shownName, packetIdOfFileName(platform_.codec.fromArgument(argument)), open, firstBytes,
           *opened.value());
  }
}

void Show::packet(const std::string& name, const std::string& expectedId, const Opener& open,
                  std::string_view firstBytes, ByteSource& source, const ArchiveHeaders* headers) {
  PacketChecker checker(expectedId);
  // Only a check of HEADERS.DAT needs the messages' offsets, found by a walk of its own.
  std::vector<PacketMessageAt> messages;
  MessageOffsets offsets(messages);
  PacketWalk offsetWalk(&offsets);
  const bool findOffsets = check_ && headers != nullptr;
  const auto report = [&](const std::vector<PacketProblem>& problems) {
    if (!check_) return;
    for (const PacketProblem& problem : problems) {
      platform_.out.writeMessageLine(problemLine(name, problem));
      status_ = exitStatus::kDataError;
    }
  };
  const auto take = [&](std::string_view bytes) {
    report(checker.feed(bytes));
    if (findOffsets) offsetWalk.feed(bytes);
    // A listing stops where the walk does; a check reads on to find the packet's size.
    return check_ || !checker.stopped();
  };
  const bool checked = !take(firstBytes) || readPortions(source, take);
  if (!checked && !checker.stopped()) {
    cannotBeRead(name);
    return;
  }
  report(checker.finish());
  if (check_) {
    const std::uint64_t headersProblems =
        findOffsets ? checkHeaders(name, *headers, messages, checker.walkEnd()) : 0;
    if (checker.problemsFound() == 0 && headersProblems == 0) {
      writeLine(platform_.out,
                name + ": " + std::to_string(checker.messages()) + " message(s), no problem found");
    }
    return;
  }
  // The problem the writer would refuse or complete is the one named here.
  if (const std::optional<PacketProblem> stop = stopProblem(checker.walkEnd())) {
    damaged(name, "not a whole reply packet: " + problemText(*stop));
    return;
  }
  Result<std::unique_ptr<ByteSource>> again = open();
  if (!again.ok()) {
    cannotBeRead(name);
    return;
  }
  const std::optional<BoardProfile>& board = boardProfile(expectedId);
  const ListedSections sections = headers ? listedSections(headers->bytes) : ListedSections();
  PacketLister lister(platform_.out, name, checker.messages(), board ? &*board : nullptr, sections,
                      platform_.codec.hostIsUtf8());
  PacketWalk walk(&lister);
  const bool listed = readPortions(*again.value(), [&walk](std::string_view bytes) {
    walk.feed(bytes);
    return true;
  });
  (void)walk.finish();
  lister.finish();
  if (!listed) cannotBeRead(name);
}

std::uint64_t Show::checkHeaders(const std::string& name, const ArchiveHeaders& headers,
                                 std::span<const PacketMessageAt> messages, const WalkEnd& walked) {
  const auto problem = [&](const std::string& text) {
    platform_.out.writeMessageLine(name + ": " + text);
    status_ = exitStatus::kDataError;
  };
  // Sections would be matched against some messages only; the packet's problems are named.
  if (walked.stop != WalkStop::whole && walked.stop != WalkStop::empty) {
    problem(headers.member + " not checked: not every message can be found");
    return 1;
  }
  const std::vector<HeadersProblem> problems = checkHeadersDat(headers.bytes, messages);
  for (const HeadersProblem& found : problems) {
    problem(headersProblemText(found, headers.member, messages));
  }
  return problems.size();
}

std::optional<ArchiveHeaders> Show::archiveHeaders(const std::string& archiveName, ZipReader& zip,
                                                   std::size_t index) {
  ArchiveHeaders headers{zip.memberNames()[index], {}};
  const std::string name = archiveName + ":" + headers.member;
  Result<std::unique_ptr<ByteSource>> opened = zip.openMember(index);
  if (!opened.ok()) {
    cannotBeRead(name);
    return std::nullopt;
  }
  bool tooLarge = false;
  const bool read = readPortions(*opened.value(), [&](std::string_view bytes) {
    tooLarge = bytes.size() > kMaxHeadersDat - headers.bytes.size();
    if (!tooLarge) headers.bytes.append(bytes);
    return !tooLarge;
  });
  if (!read) {
    cannotBeRead(name);
    return std::nullopt;
  }
  if (tooLarge) {
    damaged(name, "larger than 16 MiB, not read");
    return std::nullopt;
  }
  return headers;
}

void Show::archive(const std::string& name, std::string_view firstBytes, ByteSource& source) {
  Result<std::unique_ptr<ZipReader>> opened = ZipReader::open(firstBytes, source);
  if (!opened.ok()) {
    if (opened.status().cause == Cause::zipLibraryMissing) {
      platform_.err.writeMessageLine(name + ": " +
                                     failureReason(opened.status(), FailureLine::file));
      status_ = exitStatus::kNoInput;
    } else if (opened.errorNumber() == 51) {
      damaged(name, "not a readable ZIP archive");
    } else {
      cannotBeRead(name);
    }
    return;
  }
  ZipReader& zip = *opened.value();
  std::vector<std::size_t> packets;
  std::optional<std::size_t> headersMember;
  for (std::size_t index = 0; index < zip.memberNames().size(); ++index) {
    const std::string& member = zip.memberNames()[index];
    if (member.find('/') != std::string::npos) continue;
    const std::string upper = upperCase(member);
    if (upper.ends_with(".MSG")) {
      packets.push_back(index);
    } else if (upper == kHeadersDatName && !headersMember) {
      headersMember = index;
    }
  }
  if (packets.empty()) {
    damaged(name, "holds no .MSG member");
    return;
  }
  // HEADERS.DAT describes the packet the board reads: the member of the archive's ID, or the
  // only one.
  const std::string archiveId = upperCase(packetIdOfFileName(name));
  std::optional<std::size_t> described;
  for (const std::size_t index : packets) {
    if (upperCase(packetIdOfFileName(zip.memberNames()[index])) == archiveId) {
      described = index;
      break;
    }
  }
  if (!described && packets.size() == 1) described = packets.front();
  for (const std::size_t index : packets) {
    const std::string& member = zip.memberNames()[index];
    const std::string memberName = name + ":" + member;
    // Read for its packet only, and dropped after it: it may take up to kMaxHeadersDat.
    const std::optional<ArchiveHeaders> headers = headersMember && index == described
                                                      ? archiveHeaders(name, zip, *headersMember)
                                                      : std::nullopt;
    const Opener open = [&zip, index] { return zip.openMember(index); };
    Result<std::unique_ptr<ByteSource>> first = open();
    if (!first.ok()) {
      cannotBeRead(memberName);
      continue;
    }
    packet(memberName, packetIdOfFileName(member), open, "", *first.value(),
           headers ? &*headers : nullptr);
  }
}

void showHelp(Console& out) {
  static constexpr std::string_view kLines[] = {
      "Usage: quorvel-show [--check] PACKET.MSG|ARCHIVE.REP...",
      "List what QWK reply packets hold, so a packet can be checked before it is",
      "uploaded: the packet ID and the number of messages, then for every message",
      "its records, date, time, conference, privacy, From, To, Subject and text",
      "lines. A reply archive (.REP) is listed member by member. File names are",
      "matched without regard to case.",
      "",
      "Options:",
      "      --check    check every packet as a board would, one line per problem",
      "  -h, --help     show this help and exit",
      "      --version  show the version and exit",
      "",
      "Exit status:",
      "  0   every packet was listed (with --check: no problem was found)",
      "  64  no packet was named",
      "  65  a file is no whole reply packet (with --check: a problem was found)",
      "  66  a file cannot be read",
      "After a failure the next file is listed; the status is that of the last",
      "failure.",
      "",
      "The manual page has the whole story: man quorvel-show",
  };
  for (const std::string_view line : kLines) writeLine(out, line);
}

}  // namespace

int runShow(const std::vector<std::string>& arguments, const Platform& platform) {
  // Asked for in front of the names; a later "--help" is a file of that name.
  if (!arguments.empty() && (arguments.front() == "--help" || arguments.front() == "-h")) {
    showHelp(platform.out);
    platform.out.finish();
    return exitStatus::kSuccess;
  }
  if (!arguments.empty() && arguments.front() == "--version") {
    writeLine(platform.out, std::string(kShowProgramName) + " " + std::string(kVersionText));
    platform.out.finish();
    return exitStatus::kSuccess;
  }
  bool check = false;
  std::size_t first = 0;
  for (; first < arguments.size(); ++first) {
    if (arguments[first] == "--check") {
      check = true;
    } else {
      if (arguments[first] == "--") ++first;
      break;
    }
  }
  if (first == arguments.size()) {
    writeLine(platform.err, "Usage: quorvel-show [--check] PACKET.MSG|ARCHIVE.REP...");
    return exitStatus::kUsage;
  }
  Show show(platform, check);
  for (std::size_t i = first; i < arguments.size(); ++i) show.file(arguments[i]);
  platform.out.finish();
  platform.err.finish();
  return show.status();
}

}  // namespace quorvel
