#include "driver/show.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "archive/zip_reader.h"
#include "board/board_profile.h"
#include "driver/board_checks.h"
#include "driver/exit_status.h"
#include "driver/failure_words.h"
#include "packet/message_header.h"
#include "packet/packet_check.h"
#include "text/program_info.h"
#include "text/record_layout.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

constexpr std::size_t kPortion = 64 * 1024;
constexpr std::string_view kShowProgramName = "quorvel-show";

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

// Shows the text of one message line by line as its records arrive. The text after the last
// line end is a line too, its trailing blanks dropped, when anything is left of it.
class LineLister {
 public:
  explicit LineLister(Console& out) : out_(out) {}

  void feed(std::string_view text) {
    for (;;) {
      const std::size_t end = text.find(kLineTerminator);
      if (end == std::string_view::npos) {
        append(text);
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
    if (started_) out_.endLine();
    started_ = false;
    pendingBlanks_ = 0;
  }

 private:
  void append(std::string_view piece) {
    const std::size_t last = piece.find_last_not_of(' ');
    if (last == std::string_view::npos) {
      pendingBlanks_ += piece.size();
      return;
    }
    start();
    writeBlanks();
    out_.writeLinePiece(piece.substr(0, last + 1));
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
  bool started_ = false;
  std::size_t pendingBlanks_ = 0;
};

// board: the profile of the packet's board, which names the conference.
void showHeader(Console& out, int number, std::string_view header, const BoardProfile* board) {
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
  writeLine(out, "  From   : " + trimmed(fieldOf(header, kFromField)));
  writeLine(out, "  To     : " + trimmed(fieldOf(header, kToField)));
  writeLine(out, "  Subject: " + trimmed(record.subjectField()));
}

// Lists a packet already known to be whole, as the walk meets its records.
class PacketLister final : public WalkSink {
 public:
  PacketLister(Console& out, std::string name, int messages, const BoardProfile* board)
      : out_(out), name_(std::move(name)), messages_(messages), board_(board), lines_(out) {}

  void idRecord(std::string_view record) override {
    writeLine(out_, name_ + ": packet " + trimmed(record) + ", " + std::to_string(messages_) +
                        " message(s)");
  }
  void header(int message, std::uint64_t, std::string_view bytes) override {
    lines_.finish();
    showHeader(out_, message, bytes, board_);
  }
  void text(std::string_view bytes) override { lines_.feed(bytes); }
  void finish() { lines_.finish(); }

 private:
  Console& out_;
  std::string name_;
  int messages_;
  const BoardProfile* board_;
  LineLister lines_;
};

class Show {
 public:
  Show(const Platform& platform, bool check) : platform_(platform), check_(check) {}

  // One file as named on the command line: a packet, or an archive of packets.
  void file(const std::string& argument);
  int status() const { return status_; }

 private:
  void packet(const std::string& name, const std::string& expectedId, const Opener& open,
              std::string_view firstBytes, ByteSource& source);
  void archive(const std::string& name, std::string_view firstBytes, ByteSource& source);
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
                  std::string_view firstBytes, ByteSource& source) {
  PacketChecker checker(expectedId);
  const auto report = [&](const std::vector<PacketProblem>& problems) {
    if (!check_) return;
    for (const PacketProblem& problem : problems) {
      platform_.out.writeMessageLine(problemLine(name, problem));
      status_ = exitStatus::kDataError;
    }
  };
  const auto take = [&](std::string_view bytes) {
    report(checker.feed(bytes));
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
    if (checker.problemsFound() == 0) {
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
  PacketLister lister(platform_.out, name, checker.messages(), board ? &*board : nullptr);
  PacketWalk walk(&lister);
  const bool listed = readPortions(*again.value(), [&walk](std::string_view bytes) {
    walk.feed(bytes);
    return true;
  });
  (void)walk.finish();
  lister.finish();
  if (!listed) cannotBeRead(name);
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
  bool anyPacket = false;
  for (std::size_t index = 0; index < zip.memberNames().size(); ++index) {
    const std::string& member = zip.memberNames()[index];
    if (!upperCase(member).ends_with(".MSG") || member.find('/') != std::string::npos) continue;
    anyPacket = true;
    const std::string memberName = name + ":" + member;
    const Opener open = [&zip, index] { return zip.openMember(index); };
    Result<std::unique_ptr<ByteSource>> first = open();
    if (!first.ok()) {
      cannotBeRead(memberName);
      continue;
    }
    packet(memberName, packetIdOfFileName(member), open, "", *first.value());
  }
  if (!anyPacket) damaged(name, "holds no .MSG member");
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
