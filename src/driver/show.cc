/*
 * Runs the quorvel-show command, which lists, checks, exports from or removes from QWK reply
 * packets. runShow reads the options, settles on one mode and either hands the work to another
 * function or feeds the named files to Show one by one. A listing reads a packet twice:
 * PacketChecker first judges the whole of it, and only then does a second walk send its records
 * through PacketLister to the console. A check needs just the first pass and prints problems
 * instead. Text arrives in portions of any length, so LineLister keeps unfinished lines, unwritten
 * blanks and cut characters between calls, and needs finish() after the last one.
 */
#include "driver/show.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "board/board_profile.h"
#include "driver/exit_status.h"
#include "driver/remove_message.h"
#include "driver/show_export.h"
#include "driver/show_files.h"
#include "driver/show_json.h"
#include "packet/headers_keeping.h"
#include "packet/message_header.h"
#include "packet/packet_check.h"
#include "text/program_info.h"
#include "text/record_layout.h"
#include "text/text_rules.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

constexpr std::string_view kShowProgramName = "quorvel-show";
constexpr std::string_view kExportUsage = "Usage: quorvel-show --export N PACKET.MSG|ARCHIVE.REP";

// Into a pipe or a file every line is whole; only a terminal wraps it.
void writeLine(Console& console, std::string_view line) {
  console.writeLinePiece(line);
  console.endLine();
}

// Gives back an owned string, since the callers join it to others with +, which a string_view does
// not allow.
std::string trimmed(std::string_view field) { return std::string(trimTrailingBlanks(field)); }

// Shows the text of one message line by line as its records arrive. The text after the last
// line end is a line too, its trailing blanks dropped, when anything is left of it.
class LineLister {
 public:
  LineLister(Console& out, bool hostIsUtf8) : out_(out), hostIsUtf8_(hostIsUtf8) {}

  // The next message's text is UTF-8 with LF line ends (its HEADERS.DAT section says Utf8), or
  // CP437 split at 0xE3, a lead byte of many UTF-8 characters.
  void startMessage(bool utf8) {
    // The previous message is ended before utf8_ changes, because a character still carried must
    // be written in the encoding it came in.
    finish();
    utf8_ = utf8;
  }
  void feed(std::string_view text) {
    // Bytes held back from the previous portion go out first, so the search for line ends starts
    // on a character boundary.
    if (utf8_) text = completeCarried(text);
    const char lineEnd = utf8_ ? '\n' : kLineTerminator;
    for (;;) {
      const std::size_t end = text.find(lineEnd);
      if (end == std::string_view::npos) {
        // Only the piece after the last line end can be continued by the next portion, so only
        // there is a cut character held back. Before a line end nothing more can come to complete
        // it.
        append(utf8_ ? holdCutCharacter(text) : text);
        return;
      }
      append(text.substr(0, end));
      // An empty line has written nothing so far, so start() gives it its "  | " here. Blanks in
      // front of a line end belong to the line and are written too: "a  " with a line end shows
      // both blanks, while the same text at the end of the message shows only "a".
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
    // A rest made only of blanks never set started_, so it prints no line. The blanks are then
    // forgotten, or they would turn up in the first line of the next message.
    if (started_) out_.endLine();
    started_ = false;
    pendingBlanks_ = 0;
  }

 private:
  // The records arrive in portions that may end inside a UTF-8 character: its first bytes wait
  // for the rest, so the console gets it whole.
  std::string_view holdCutCharacter(std::string_view piece) {
    // Looks back at most 3 bytes, as a UTF-8 character has at most 4 and a cut one lacks at least
    // its last. For a piece ending in E2 82, the first step finds the continuation byte 82, the
    // second the lead byte E2, and both bytes move to carried_. An ASCII byte on the way ends the
    // search, since nothing is cut.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, piece.size()); ++back) {
      const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
      if (byte < 0x80) break;
      if (byte < 0xC0) continue;  // a continuation byte: its lead byte is further back
      // A last character that is already complete stays in the piece; only a sequence that does
      // not decode is held back.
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
    // Takes one continuation byte at a time until the character is whole. With E2 82 carried and a
    // portion starting with AC, one byte is moved and the rest of the portion goes back to feed().
    // A byte that is no continuation ends the loop, and what was carried is then written as it
    // stands, so malformed text cannot hold up the listing.
    while (!text.empty() && utf8SequenceAt(carried_) < 0 &&
           (static_cast<unsigned char>(text.front()) & 0xC0) == 0x80) {
      carried_ += text.front();
      text.remove_prefix(1);
    }
    // A portion too short to complete the character leaves it in carried_ for the next one; the
    // empty view returned gives feed() nothing to write.
    if (text.empty() && utf8SequenceAt(carried_) < 0) return text;  // still cut
    const std::string whole = std::move(carried_);
    // A moved-from string has no guaranteed contents, so it is emptied explicitly; append() must
    // not find the same bytes again later.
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
  // Writes a piece up to its last non-blank and only counts the blanks behind it, because whether
  // they are shown depends on what follows. "ab  " and then "c" write "ab", then two blanks and
  // "c". A piece of blanks alone, or an empty one, just adds its length to the count.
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
  // Writes the margin once per line, however many pieces the line comes in; started_ is reset when
  // the line ends.
  void start() {
    if (!started_) out_.writeLinePiece("  | ");
    started_ = true;
  }
  void writeBlanks() {
    // One shared run of blanks serves every call, written in slices: 600 pending blanks go out as
    // 256, 256 and 88.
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
  // Blanks met at the end of the current line but not yet written.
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
  // The label and value go out in the encoding of the message's section, so a From taken from the
  // packet header is also written as UTF-8 when the section says so. Without a section the plain
  // path is used.
  const auto field = [&](std::string_view label, const std::string& value) {
    if (section != nullptr && section->utf8) {
      out.writeUtf8LinePiece(std::string(label) + value, hostIsUtf8);
      out.endLine();
    } else {
      writeLine(out, std::string(label) + value);
    }
  };
  // To and Subject are replaced independently: a section with only one of them leaves the other to
  // the packet header.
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
    // Records count from 1 and sections are keyed by byte offset, so record 1 lies at 0 and record
    // 2 at kRecordSize.
    const auto found = sections_.find((record - 1) * kRecordSize);
    const ListedSection* section = found == sections_.end() ? nullptr : &found->second;
    // This comes before showHeader because it ends the last open line of the previous message,
    // which would otherwise run into the new header.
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

// Handles one packet at a time for the listing and for --check; record() gathers the exit status
// over all files, and runShow reads it at the end.
class Show final : public ShowFiles {
 public:
  Show(const Platform& platform, bool check) : ShowFiles(platform), check_(check) {}

 private:
  void packet(const std::string& name, const std::string& expectedId, const Opener& open,
              std::string_view firstBytes, ByteSource& source, const ArchiveHeaders* headers,
              bool described) override;
  // The problems of HEADERS.DAT against the messages of the packet of that name; their count.
  std::uint64_t checkHeaders(const std::string& name, const ArchiveHeaders& headers,
                             std::span<const PacketMessageAt> messages, const WalkEnd& walked);

  const bool check_;
};

void Show::packet(const std::string& name, const std::string& expectedId, const Opener& open,
                  std::string_view firstBytes, ByteSource& source, const ArchiveHeaders* headers,
                  bool) {
  PacketChecker checker(expectedId);
  // Only a check of HEADERS.DAT needs the messages' offsets, found by a walk of its own.
  std::vector<PacketMessageAt> messages;
  MessageOffsets offsets(messages);
  PacketWalk offsetWalk(&offsets);
  const bool findOffsets = check_ && headers != nullptr;
  const auto report = [&](const std::vector<PacketProblem>& problems) {
    // A listing drops the problems here; the one that matters to it is taken from the checker's
    // walk end after the pass.
    if (!check_) return;
    for (const PacketProblem& problem : problems) {
      platform_.out.writeMessageLine(problemLine(name, problem));
      record(exitStatus::kDataError);
    }
  };
  const auto take = [&](std::string_view bytes) {
    report(checker.feed(bytes));
    if (findOffsets) offsetWalk.feed(bytes);
    // A listing stops where the walk does; a check reads on to find the packet's size.
    return check_ || !checker.stopped();
  };
  // firstBytes were already taken from source, so they are fed before the rest. When they alone
  // stop a listing, nothing more is read and the pass counts as done.
  const bool checked = !take(firstBytes) || readPortions(source, take);
  // Reading also ends early when take() returns false, so a false result means a read failure only
  // if the checker has not stopped by itself.
  if (!checked && !checker.stopped()) {
    cannotBeRead(name);
    return;
  }
  // Some problems can only be told once the end of the packet is known, so the checker is finished
  // before its count is used below.
  report(checker.finish());
  if (check_) {
    // findOffsets implies that headers is not null, which the dereference depends on; without
    // HEADERS.DAT there is nothing to compare and the count is 0.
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
  // The first pass has used up source, so the packet is opened afresh for the listing. Nothing was
  // printed before this point, so a damaged packet never shows a partial list of messages.
  Result<std::unique_ptr<ByteSource>> again = open();
  if (!again.ok()) {
    cannotBeRead(name);
    return;
  }
  // board stays in scope until the listing ends, because the lister keeps a pointer into it.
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
  // Ends the last message, which no further header() call will do.
  lister.finish();
  // A read that fails in this second pass is reported after the messages already listed.
  if (!listed) cannotBeRead(name);
}

std::uint64_t Show::checkHeaders(const std::string& name, const ArchiveHeaders& headers,
                                 std::span<const PacketMessageAt> messages, const WalkEnd& walked) {
  const std::vector<std::string> problems = headersProblemTexts(headers, messages, walked);
  for (const std::string& problem : problems) {
    platform_.out.writeMessageLine(name + ": " + problem);
    record(exitStatus::kDataError);
  }
  return problems.size();
}

void showHelp(Console& out) {
  static constexpr std::string_view kLines[] = {
      "Usage: quorvel-show [--check] PACKET.MSG|ARCHIVE.REP...",
      "       quorvel-show --json [--check] PACKET.MSG|ARCHIVE.REP...",
      "       quorvel-show --export N PACKET.MSG|ARCHIVE.REP",
      "       quorvel-show [--dry-run] --remove N PACKET.MSG|ARCHIVE.REP",
      "List what QWK reply packets hold, so a packet can be checked before it is",
      "uploaded: the packet ID and the number of messages, then for every message",
      "its records, date, time, conference, privacy, From, To, Subject and text",
      "lines. A reply archive (.REP) is listed member by member. File names are",
      "matched without regard to case.",
      "",
      "Options:",
      "      --check     check every packet as a board would, one line per problem",
      "      --json      one JSON document of every file instead of the listing:",
      "                  packets, messages with their fields and text, problems",
      "      --export N  write the text of message N to standard output as UTF-8,",
      "                  without the lines the poster adds, to be posted again",
      "      --remove N  take message N back out of the packet (of an archive's",
      "                  packet member) in the current folder, before it is uploaded",
      "  -n, --dry-run   with --remove: say what would go and change nothing",
      "  -h, --help      show this help and exit",
      "      --version   show the version and exit",
      "",
      "Exit status:",
      "  0   every packet was listed (with --check: no problem was found)",
      "  64  no packet was named",
      "  65  a file is no whole reply packet (with --check: a problem was found;",
      "      with --export or --remove: the packet holds no message N)",
      "  66  a file cannot be read",
      "  74  with --remove: the packet cannot be written (it is as it was)",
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
  bool json = false;
  std::optional<std::string> exported;  // --export's message number, as typed
  std::optional<std::string> removed;   // --remove's
  bool dryRun = false;
  std::size_t first = 0;
  for (; first < arguments.size(); ++first) {
    if (arguments[first] == "--check") {
      check = true;
    } else if (arguments[first] == "--json") {
      json = true;
    } else if (arguments[first] == "--export") {
      // The next argument is taken as the value even if it looks like an option. When "--export"
      // comes last, the value is left empty and no name remains, so the test for exactly one name
      // below ends in the usage line; --remove works the same way.
      exported = first + 1 < arguments.size() ? arguments[++first] : std::string();
    } else if (arguments[first] == "--remove") {
      removed = first + 1 < arguments.size() ? arguments[++first] : std::string();
    } else if (arguments[first] == "--dry-run" || arguments[first] == "-n") {
      dryRun = true;
    } else {
      // The first argument that is no known option starts the names, and everything after it is a
      // name too. "--" is skipped, so a file called "--check" can be named behind it.
      if (arguments[first] == "--") ++first;
      break;
    }
  }
  if (removed || dryRun) {
    // --dry-run has a meaning only with --remove, and --remove excludes the other modes. Exactly
    // one name must be left, which also makes arguments[first] valid in the call below.
    if (!removed || check || json || exported || arguments.size() - first != 1) {
      writeLine(platform.err, kRemoveUsage);
      return exitStatus::kUsage;
    }
    return removeMessage({*removed, arguments[first], dryRun}, platform);
  }
  if (exported) {
    const std::optional<long> number = digitsValue(*exported);
    if (check || json || !number || *number < 1 || arguments.size() - first != 1) {
      writeLine(platform.err, kExportUsage);
      return exitStatus::kUsage;
    }
    return showExport(arguments[first], static_cast<int>(*number), platform);
  }
  if (first == arguments.size()) {
    writeLine(platform.err, "Usage: quorvel-show [--check] PACKET.MSG|ARCHIVE.REP...");
    return exitStatus::kUsage;
  }
  if (json) return showJson(std::span(arguments).subspan(first), platform, check);
  Show show(platform, check);
  // A failing file does not end the loop; the remaining names are still handled, and status()
  // answers for the whole run.
  for (std::size_t i = first; i < arguments.size(); ++i) show.file(arguments[i]);
  platform.out.finish();
  platform.err.finish();
  return show.status();
}

}  // namespace quorvel
