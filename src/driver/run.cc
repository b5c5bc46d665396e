#include "driver/run.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_set>

#include "compose/message_part.h"
#include "compose/part_composer.h"
#include "compose/qwke_lines.h"
#include "driver/append_report.h"
#include "driver/board_checks.h"
#include "driver/exit_status.h"
#include "driver/reply_fields.h"
#include "driver/report.h"
#include "driver/text_warnings.h"
#include "driver/usage.h"
#include "group/group_line.h"
#include "group/group_sender.h"
#include "packet/block_list.h"
#include "packet/message_header.h"
#include "packet/packet_writer.h"
#include "packet/repeated_posts.h"
#include "text/error_numbers.h"
#include "text/program_info.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

constexpr std::string_view kTaglineVariable = "QUORVEL_TAGLINE";

// The tagline text: the override from the environment when one is set, else the default.
std::string taglineText(const Platform& platform) {
  const std::optional<std::string> value = platform.environment.variable(kTaglineVariable);
  if (!value || value->empty()) return std::string(kDefaultTagline);
  // Control bytes and the line-end byte would break the tagline line apart.
  std::string text = platform.codec.fromArgument(*value);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return withoutLineTerminators(text).substr(0, kTaglineOverrideLimit);
}

// E-mail: a board mails to the address in To:, and an address may tell its cases apart.
bool isMailToAddress(const SendRequest& addressed) {
  return addressed.toName.find('@') != std::string::npos &&
         signedDigitsValue(trimLeadingBlanks(trimTrailingBlanks(addressed.conference))) == 0;
}

// One run of the program, from an opened text file to the last part.
class Run final : private GroupReport {
 public:
  Run(const Platform& platform, PacketStore& store, BoardChecks& boards, const Options& options,
      SendRequest request, TextReader& text, const Charset& textCharset, HeadersKeeper& headers,
      const HeadersSettings& headerSettings)
      : platform_(platform),
        store_(store),
        options_(options),
        headers_(headers),
        headerSettings_(headerSettings),
        lineEnd_(headerSettings.utf8 ? kUtf8LineEnd : kLineTerminator),
        request_(std::move(request)),
        text_(text),
        report_(platform.out, platform.err),
        appendReport_(report_, platform.err, platform.clock, store.keepsArchives()),
        boardChecks_(boards),
        textWarnings_(report_, std::string(shownTextFile(request_)),
                      options.charset == Charset::detect ? &textCharset : nullptr,
                      headerSettings.utf8) {}

  // Posts every part; returns the exit status.
  int postParts();
  // Someone watching learns why nothing happens while another run holds a lock; once per packet.
  void noticeLockWait(std::string_view packetFile) {
    if (platform_.err.isTerminal() && noticedLockWaits_.insert(std::string(packetFile)).second) {
      report_.waitingForLock(packetFile);
    }
  }

 private:
  AfterSend sendOne(const SendRequest& addressed, const ComposedPart& part,
                    const BlockList& partBlocks);
  AfterSend sendToEveryRecipient(const SendRequest& addressed, const ComposedPart& part,
                                 const BlockList& partBlocks);
  // Tells how an append ended and records its exit status; stopRun when nothing more can go.
  AfterSend reportAppend(const AppendOutcome& outcome);
  // A reader that keeps the board's replies in BBSID.REP uploads that archive alone: a bare
  // packet beside it would be left out. Looked for once per packet ID.
  void warnOfArchiveBeside(std::string_view packetId);
  // The lines that carry fields too long for the header, and the warnings of what is cut. board:
  // the profile of the post's board, which may read no QWKE lines.
  std::vector<std::string> longFieldLines(const SendRequest& addressed, int partNumber,
                                          const BoardProfile* board);
  // The message's section of HEADERS.DAT, for a store that keeps it.
  HeaderSection headerSection(const SendRequest& addressed, const MessageHeader& header,
                              int partNumber, const LocalTime& now) const;
  // Boards that keep checksums of earlier posts drop a repeat: told once per packet when the
  // packet holds a message of the same conference, recipient and text before this one.
  void warnOfRepeat(std::string_view packetId, const AppendOutcome& outcome,
                    const MessageHeader& header, const BlockList& blocks);
  // What the run's report shows of a message's own bytes: a UTF-8 message's in CP437.
  std::string shown(std::string_view bytes) const {
    return headerSettings_.utf8 ? Cp437Codec::transliterate(bytes) : std::string(bytes);
  }

  // What the group list meets goes to the report; skipped lines and read failures count as they
  // happen, so the first of 65 and 74 really is the first in time.
  void listOpening(std::string_view listName) override { report_.listOpening(listName); }
  void recipientAddressed(const GroupLine& recipient, int) override {
    report_.recipientAddressed(recipient, boardChecks_.profileFor(recipient.packetId));
  }
  AfterSend lineSkipped(std::string_view listName, const SkippedLine& skipped) override;
  // Reads the whole list once before anything is posted, reporting every line that cannot be
  // sent to. The exit status when the run must end here.
  std::optional<int> checkGroupList();
  // Archives are written at the end of the run: each board's is opened and walked before the
  // first message, so one that cannot take the run's messages stops the run before any board
  // has part of them. The exit status when the run must end here.
  std::optional<int> inspectArchives();
  void readFailed(std::string_view listName, int lineNumber, Status failure) override {
    report_.readFailed(listName, lineNumber, failure);
    status_.record(exitStatus::kIoError);
  }

  const Platform& platform_;
  PacketStore& store_;
  const Options& options_;
  HeadersKeeper& headers_;
  const HeadersSettings& headerSettings_;
  const char lineEnd_;  // of every text line
  const SendRequest request_;
  TextReader& text_;
  RunReport report_;
  AppendReport appendReport_;
  BoardChecks& boardChecks_;
  int listLineNumber_ = 0;  // the group line the list check is at
  TextWarnings textWarnings_;
  RunStatus status_;
  std::optional<int> errorExitStatus_;  // set when an error exit ended the run
  std::set<std::string> warnedOfLongFields_;
  std::set<std::string> refusedConferences_;  // conference and packet, each reported once
  std::set<std::string> privateToAllWarned_;  // packet IDs
  // Packet IDs whose BBSID.REP was looked for; found without building a string per post.
  std::set<std::string, std::less<>> archivesLookedFor_;
  std::set<int> reportedListLines_;  // each skipped list line is reported once
  // With archives: the packet IDs of the list, in its order, once each (inspectArchives).
  std::vector<std::string> listedBoards_;
  std::unordered_set<std::string> listedBoardSet_;
  std::set<std::string> noticedLockWaits_;  // packets whose lock wait was told
  // Reused part after part and message after message.
  BlockList partBlocks_;
  std::string messageBuffer_;
  VerifiedPackets verifiedPackets_;  // so a packet's walk resumes where it ended
  // The keys of the messages of the packets posted to (the run's own included), each mixed with
  // its packet's name.
  std::unordered_set<std::uint64_t> postKeys_;
  std::set<std::string> repeatsWarned_;  // packets
  // The digest of the part's blocks (partBlocks_), which serve every recipient.
  int digestedPart_ = 0;
  std::uint64_t partDigest_ = 0;
  int partNumber_ = 0;
};

int Run::postParts() {
  // An archive's folder is locked when the archive is first opened, before the append's own.
  // The store hears no more of this run once it ends, however it ends.
  store_.onLockWait([this](std::string_view packetFile) { noticeLockWait(packetFile); });
  struct Unhooked {
    PacketStore& store;
    ~Unhooked() { store.onLockWait({}); }
  } unhooked{store_};
  if (request_.mode == SendMode::group) {
    if (const std::optional<int> status = checkGroupList()) return *status;
    if (store_.keepsArchives()) {
      if (const std::optional<int> status = inspectArchives()) return *status;
    }
  }
  const std::string tagline = taglineText(platform_);
  PartComposer composer(text_, request_.subject,
                        headerSettings_.utf8 ? Cp437Codec::cp437ToUtf8(tagline) : tagline,
                        headerSettings_.utf8);
  for (int partNumber = 1;; ++partNumber) {
    const Result<const ComposedPart*> next = composer.next();
    if (!next.ok()) {
      report_.textReadFailed(shownTextFile(request_), next.status(), partNumber);
      status_.record(exitStatus::kIoError);
      break;
    }
    const ComposedPart* part = next.value();
    if (part == nullptr) break;
    textWarnings_.look(*part);
    packBlocks(part->lines, partBlocks_, lineEnd_);
    const BlockList& blocks = partBlocks_;
    SendRequest addressed = request_;
    addressed.subject = part->subject;
    report_.setPartNumber(part->number);
    partNumber_ = part->number;
    const AfterSend after = request_.mode == SendMode::group
                                ? sendToEveryRecipient(addressed, *part, blocks)
                                : sendOne(addressed, *part, blocks);
    if (after == AfterSend::stopRun) return *errorExitStatus_;
  }
  return status_.status();
}

AfterSend Run::sendOne(const SendRequest& addressed, const ComposedPart& part,
                       const BlockList& partBlocks) {
  // A conference that boards would misfile is never posted: one typo could hide other replies.
  if (const ConferenceProblem problem = conferenceProblem(addressed.conference);
      problem != ConferenceProblem::none) {
    if (refusedConferences_.insert(addressed.conference + '\n' + addressed.packetId).second) {
      report_.conferenceRefused(addressed, problem, std::nullopt);
    }
    status_.record(exitStatus::kDataError);
    return AfterSend::goOn;
  }
  // What the board would refuse or drop is not posted, silently at the board otherwise.
  const BoardProfile* board = boardChecks_.profileFor(addressed.packetId);
  if (!boardChecks_.allows(addressed, board, std::nullopt)) {
    status_.record(exitStatus::kDataError);
    return AfterSend::goOn;
  }
  // The part's blocks serve every recipient whose fields all fit the header.
  std::vector<std::string> lines = longFieldLines(addressed, part.number, board);
  BlockList ownBlocks;
  if (!lines.empty()) {
    lines.insert(lines.end(), part.lines.begin(), part.lines.end());
    ownBlocks = packBlocks(lines, lineEnd_);
  }
  const BlockList& blocks = lines.empty() ? partBlocks : ownBlocks;

  if (addressed.statusFlag == '*' && trimTrailingBlanks(addressed.toName) == "ALL" &&
      privateToAllWarned_.insert(addressed.packetId).second) {
    report_.privateToAll(addressed.packetId);
  }
  warnOfArchiveBeside(addressed.packetId);
  const LocalTime now = platform_.clock.now();
  const Result<MessageHeader> header = buildHeader(addressed, blocks.blockCount(), now);
  assert(header.ok());  // the conference has a 16-bit form
  // Shown as stored; a UTF-8 message's in CP437, which costs a copy.
  std::string cp437Subject;
  std::string_view shownSubject = header.value().subjectField();
  if (headerSettings_.utf8) shownSubject = cp437Subject = shown(shownSubject);
  report_.subjectLine(shownSubject);

  AppendOptions append;
  append.mode = options_.dryRun ? AppendMode::plan : AppendMode::write;
  append.buffer = &messageBuffer_;
  append.onLockWait = [this](std::string_view packetFile) { noticeLockWait(packetFile); };
  const AppendOutcome outcome =
      appendToPacket(store_, verifiedPackets_, addressed.packetId, header.value(), blocks, append);
  if (options_.dryRun && outcome.kind == AppendOutcome::Kind::appended) {
    // The QWKE lines are the first of the message's lines, up to and including the empty one.
    const std::size_t qwkeCount =
        lines.empty() ? 0
                      : static_cast<std::size_t>(
                            std::find(lines.begin(), lines.end(), std::string()) - lines.begin());
    std::vector<std::string> shownLines;
    for (std::size_t i = 0; i < qwkeCount; ++i) shownLines.push_back(shown(lines[i]));
    report_.wouldPost(outcome.fileName, shownAddressing(addressed), shownSubject,
                      blocks.blockCount(), shownLines, board);
  }
  if (!options_.dryRun && outcome.kind == AppendOutcome::Kind::appended &&
      store_.keepsCompanions()) {
    headers_.appended(addressed.packetId, outcome.headerOffset,
                      headerSection(addressed, header.value(), part.number, now),
                      headerSettings_.create || (board != nullptr && board->readsHeadersDat()));
  }
  const AfterSend after = reportAppend(outcome);
  // After what the append itself says (a message it completed, say).
  if (outcome.kind == AppendOutcome::Kind::appended) {
    warnOfRepeat(addressed.packetId, outcome, header.value(), blocks);
  }
  return after;
}

void Run::warnOfRepeat(std::string_view packetId, const AppendOutcome& outcome,
                       const MessageHeader& header, const BlockList& blocks) {
  // A part's blocks serve all its recipients: their text is digested once. A message with lines
  // of its own (long fields) has blocks of its own.
  std::uint64_t digest = 0;
  if (&blocks == &partBlocks_) {
    if (digestedPart_ != partNumber_) {
      digestedPart_ = partNumber_;
      partDigest_ = textDigest(blocks.records);
    }
    digest = partDigest_;
  } else {
    digest = textDigest(blocks.records);
  }
  const std::uint64_t key =
      postKey(header.conferenceNumber(), fieldOf(header.bytes, kToField), digest);
  // The keys of all packets in one set: the packet's name is part of each.
  const auto ofPacket = [&outcome](std::uint64_t messageKey) {
    return std::hash<std::string_view>{}(outcome.fileName) ^ (messageKey * 0x9e3779b97f4a7c15ULL);
  };
  // The first message of a packet has nothing before it to repeat: the packet is not read.
  if (outcome.firstOfRun && outcome.headerOffset > kRecordSize) {
    const PacketOpening opening =
        options_.dryRun ? PacketOpening::forInspection : PacketOpening::forAppend;
    Result<std::unique_ptr<PacketFile>> packet =
        store_.openPacket(trimmedPacketId(packetId), opening);
    if (packet.ok()) {
      // A dry run's message is not in the packet: nothing there is left out.
      const Result<std::unordered_set<std::uint64_t>> read =
          postKeysOfPacket(*packet.value(), options_.dryRun ? UINT64_MAX : outcome.headerOffset);
      if (read.ok()) {
        for (const std::uint64_t earlier : read.value()) postKeys_.insert(ofPacket(earlier));
      }
      (void)packet.value()->close();
    }
  }
  if (!postKeys_.insert(ofPacket(key)).second && repeatsWarned_.insert(outcome.fileName).second) {
    report_.repeatedPost(outcome.fileName,
                         trimTrailingBlanks(fieldOf(header.bytes, kConferenceTextField)),
                         trimTrailingBlanks(fieldOf(header.bytes, kToField)));
  }
}

HeaderSection Run::headerSection(const SendRequest& addressed, const MessageHeader& header,
                                 int partNumber, const LocalTime& now) const {
  HeaderSection section;
  section.utf8 = headerSettings_.utf8;
  section.conference = header.conferenceNumber();
  // An address keeps its case, as in the To: line.
  section.to = isMailToAddress(addressed) ? addressed.toNameAsTyped : addressed.toName;
  section.subject = wholeSubjectValue(request_.subject, partNumber);
  section.whenWritten = whenWrittenValue(
      {now.year, now.month, now.day, now.hour, now.minute, now.second, now.utcOffsetMinutes});
  section.inReplyTo = headerSettings_.inReplyTo;
  return section;
}

AfterSend Run::reportAppend(const AppendOutcome& outcome) {
  const AppendVerdict verdict = appendReport_.tell(outcome);
  switch (verdict.then) {
    case AppendVerdict::Then::goOn:
      if (verdict.status != 0) status_.record(verdict.status);
      return AfterSend::goOn;
    case AppendVerdict::Then::stopRun:
      status_.record(verdict.status);
      errorExitStatus_ = status_.status();  // the 65 that came first wins over the 74
      return AfterSend::stopRun;
    case AppendVerdict::Then::errorExit:
      errorExitStatus_ = verdict.status;
      return AfterSend::stopRun;
  }
  return AfterSend::goOn;
}

AfterSend Run::sendToEveryRecipient(const SendRequest& addressed, const ComposedPart& part,
                                    const BlockList& partBlocks) {
  const GroupPass pass = sendToGroup(
      addressed, platform_.fileSystem, options_.charset, *this, [&](const SendRequest& recipient) {
        if (!headerSettings_.utf8) return sendOne(recipient, part, partBlocks);
        // The list is read as CP437: its names take their UTF-8 form.
        SendRequest utf8 = recipient;
        utf8.toName = Cp437Codec::cp437ToUtf8(recipient.toName);
        utf8.toNameAsTyped = Cp437Codec::cp437ToUtf8(recipient.toNameAsTyped);
        return sendOne(utf8, part, partBlocks);
      });
  if (!pass.listOpened) {
    groupFileErrorExit(platform_.err, platform_.clock,
                       fileFailure(upperCase(groupListName(request_.groupArg)), pass.status));
    errorExitStatus_ = exitStatus::kNoInput;
    return AfterSend::stopRun;
  }
  if (pass.stoppedRun) return AfterSend::stopRun;
  return AfterSend::goOn;
}

std::optional<int> Run::checkGroupList() {
  // Hears of the problems only: the pass sends nothing and shows no recipient.
  class Check final : public GroupReport {
   public:
    explicit Check(Run& run) : run_(run) {}
    void listOpening(std::string_view) override {}
    void recipientAddressed(const GroupLine&, int lineNumber) override {
      run_.listLineNumber_ = lineNumber;
    }
    AfterSend lineSkipped(std::string_view listName, const SkippedLine& skipped) override {
      return run_.lineSkipped(listName, skipped);
    }
    void readFailed(std::string_view listName, int lineNumber, Status failure) override {
      run_.readFailed(listName, lineNumber, failure);
    }

   private:
    Run& run_;
  } check(*this);

  int recipients = 0;
  const std::string listName = upperCase(groupListName(request_.groupArg));
  // Each board of the list is checked against its own packet here, line by line; the passes
  // that post skip what was refused without a word.
  const GroupPass pass = sendToGroup(
      request_, platform_.fileSystem, options_.charset, check, [&](const SendRequest& recipient) {
        ++recipients;
        if (!boardChecks_.allows(recipient, boardChecks_.profileFor(recipient.packetId),
                                 ListLine{listName, listLineNumber_})) {
          status_.record(exitStatus::kDataError);
        } else if (store_.keepsArchives() && listedBoardSet_.insert(recipient.packetId).second) {
          listedBoards_.push_back(recipient.packetId);
        }
        return AfterSend::goOn;
      });
  if (!pass.listOpened) {
    groupFileErrorExit(platform_.err, platform_.clock,
                       fileFailure(upperCase(groupListName(request_.groupArg)), pass.status));
    return exitStatus::kNoInput;
  }
  if (pass.stoppedRun) return *errorExitStatus_;
  if (pass.readFailed) return status_.status();
  if (recipients == 0) {
    report_.listNamesNoRecipient(upperCase(groupListName(request_.groupArg)));
    status_.record(exitStatus::kDataError);
    return status_.status();
  }
  return std::nullopt;
}

std::optional<int> Run::inspectArchives() {
  AppendOptions inspection;
  inspection.mode = options_.dryRun ? AppendMode::plan : AppendMode::write;
  inspection.onLockWait = [this](std::string_view packetFile) { noticeLockWait(packetFile); };
  for (const std::string& board : listedBoards_) {
    const AppendOutcome outcome = inspectPacket(store_, verifiedPackets_, board, inspection);
    // Only what ends the run is told here; the appends tell the rest (what they complete, an
    // archive refused, a read that failed) as they meet it, for their own messages.
    using Kind = AppendOutcome::Kind;
    const bool endsTheRun = outcome.kind == Kind::notOpened || outcome.kind == Kind::damaged ||
                            outcome.kind == Kind::notAPacket;
    if (endsTheRun && reportAppend(outcome) == AfterSend::stopRun) return *errorExitStatus_;
  }
  return std::nullopt;
}

AfterSend Run::lineSkipped(std::string_view listName, const SkippedLine& skipped) {
  using Problem = SkippedLine::Problem;
  if (skipped.problem == Problem::badPacketId) {
    outputFileErrorExit(platform_.err, platform_.clock, error::kBadFileName,
                        RunReport::badPacketIdReason(ListLine{listName, skipped.lineNumber},
                                                     skipped.line.packetId));
    errorExitStatus_ = exitStatus::kCannotCreate;
    return AfterSend::stopRun;
  }
  status_.record(exitStatus::kDataError);
  // Reported when the list is checked; every later pass skips the line silently.
  if (!reportedListLines_.insert(skipped.lineNumber).second) return AfterSend::goOn;
  switch (skipped.problem) {
    case Problem::malformed:
      report_.lineSkipped(listName, skipped.lineNumber);
      break;
    case Problem::tooLong:
      report_.lineTooLong(listName, skipped.lineNumber);
      break;
    case Problem::conference: {
      SendRequest addressed = request_;
      addressed.packetId = skipped.line.packetId;
      addressed.toName = skipped.line.toName;
      addressed.conference = skipped.line.conference;
      report_.conferenceRefused(addressed, skipped.conferenceProblem,
                                ListLine{listName, skipped.lineNumber});
      break;
    }
    case Problem::badPacketId:
      break;
  }
  return AfterSend::goOn;
}

void Run::warnOfArchiveBeside(std::string_view packetId) {
  const std::string_view id = trimmedPacketId(packetId);
  if (store_.keepsArchives() || archivesLookedFor_.find(id) != archivesLookedFor_.end()) return;
  archivesLookedFor_.emplace(id);
  if (!isAcceptedPacketId(id)) return;
  const std::string archive = std::string(id) + std::string(kArchiveExtension);
  if (platform_.fileSystem.entryKind(archive) != EntryKind::missing) {
    report_.archiveBeside(store_.packetName(id), archive);
  }
}

std::vector<std::string> Run::longFieldLines(const SendRequest& addressed, int partNumber,
                                             const BoardProfile* board) {
  // Without a profile the board is taken to read them, as QWKE readers do.
  const bool qwke = options_.qwkeLines && (board == nullptr || board->qwke());
  const std::string_view boardWithoutQwke =
      options_.qwkeLines && !qwke ? std::string_view(board->packetId()) : std::string_view();
  const struct {
    LongField field;
    std::string_view value;
  } fields[] = {{LongField::from, addressed.fromName},
                {LongField::to, addressed.toName},
                {LongField::subject, request_.subject}};
  // HEADERS.DAT carries To and Subject whole, however long.
  const bool sectionsCarry =
      store_.keepsCompanions() &&
      (headerSettings_.create || (board != nullptr && board->readsHeadersDat()));
  for (const auto& [field, value] : fields) {
    const std::size_t limit = qwke ? kQwkeValueLimit : kHeaderNameWidth;
    if (value.size() <= limit) continue;
    if (sectionsCarry && field != LongField::from) continue;
    // Once for every value, not for every part and recipient.
    if (!warnedOfLongFields_.insert(std::to_string(static_cast<int>(field)) + std::string(value))
             .second) {
      continue;
    }
    report_.longFieldCut(field, value, limit, qwke, boardWithoutQwke);
  }
  if (!qwke) return {};
  if (isMailToAddress(addressed)) {
    return qwkeLines(addressed.fromName, addressed.toNameAsTyped, request_.subject, partNumber,
                     QwkeOrder::mailToAddress, headerSettings_.utf8);
  }
  return qwkeLines(addressed.fromName, addressed.toName, request_.subject, partNumber,
                   QwkeOrder::fromToSubject, headerSettings_.utf8);
}

}  // namespace

int postParts(const Platform& platform, PacketStore& store, BoardChecks& boards,
              const Options& options, SendRequest request, TextReader& text,
              const Charset& textCharset, HeadersKeeper& headers,
              const HeadersSettings& headerSettings) {
  Run run(platform, store, boards, options, std::move(request), text, textCharset, headers,
          headerSettings);
  return run.postParts();
}

}  // namespace quorvel
