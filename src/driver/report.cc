/*
 * Words what happened in a run and writes it to one of two consoles: the addressing, the list
 * headings and the dry run go to out_, warnings, refusals and errors to err_. The free functions
 * and the two methods named as reasons return their text instead of writing it. Nothing here
 * posts, undoes or stops anything: a line such as "the packet is as it was" is true only if the
 * caller has cut the write back first, so the choice of method matters as much as its arguments.
 * Where a recipient list is involved, an optional ListLine puts the list's line number in front.
 */
#include "driver/report.h"

#include <algorithm>
#include <array>
#include <string>

#include "codec/text_decoding.h"
#include "driver/failure_words.h"
#include "platform/packet_store.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

// Same order as the values in writeAddressingReport, which indexes both with one counter; moving a
// label means moving its value. The padding puts the colon in the column set by the longest label,
// the routing one.
constexpr std::array<std::string_view, 4> kAddressingLabels = {
    "File to be sent              : ",
    "To BBS Packet ID             : ",
    "This message is from         : ",
    "This message is to           : ",
};
constexpr std::string_view kRoutingLabel = "Routing to Conference Number : ";
constexpr std::string_view kSubjectLabel = "The Message Subject is       : ";
constexpr std::string_view kProcessingLabel = "Processing Names In          : ";
constexpr std::string_view kPacketLabel = "Packet                       : ";
constexpr std::string_view kSentToLabel = "Message Sent To              : ";
constexpr std::string_view kConferenceLabel = "Conference Number            : ";

// Only '*' means private; any other flag is shown as public. The leading blank belongs to the
// public text alone.
std::string_view privacyText(char statusFlag) {
  return statusFlag == '*' ? "and is considered ** PRIVATE **" : " and is considered Public";
}

void labelledLine(Console& out, std::string_view label, std::string_view value) {
  out.writePiece(label);
  out.writePiece(value);
  out.endLine();
}

// The conference and its privacy, in the pieces the screen wraps by: the public text brings its
// own blank, so a public line shows two blanks after the conference, a private one one.
void conferenceLine(Console& out, std::string_view label, std::string_view conference,
                    char statusFlag) {
  out.writePiece(label);
  out.writePiece(conference);
  out.writePiece(" ");
  out.writePiece(privacyText(statusFlag));
  out.endLine();
}

// The end of a line after a write that could not be undone, when nothing later can be written.
std::string runStopsClause(Status failure, bool runStops) {
  // Empty when the run goes on, so callers append it without a test; otherwise it brings its own
  // "; " to join the sentence before it.
  return runStops ? "; " + failureReason(failure, FailureLine::runStops) + ", the run stops here"
                  : std::string();
}

}  // namespace

// Carries no error number: writeFailed, textReadFailed and readFailed print it as a second line,
// under one that has the number and says what became of the message.
std::string fileFailure(std::string_view fileName, Status failure) {
  return std::string(fileName) + ": " + failureReason(failure, FailureLine::file);
}

// Also the ending archiveFailureLine falls back on, so an archive left alone is described in the
// same words by both.
std::string archiveNotWrittenLine(std::string_view archiveName, Status failure) {
  return "Write error " + std::to_string(failure.errorNumber) + " in " + std::string(archiveName) +
         ": " + failureReason(failure, FailureLine::archive) +
         "; the archive is as it was, nothing of this run is in it";
}

// The wording follows what is on the disk now, not the error: "as it was" may be said only where
// the run left the old archive in place. The error number opens each variant.
std::string archiveFailureLine(const PacketStore::Failure& failure) {
  using Left = PacketStore::Failure::Left;
  const std::string start = "Write error " + std::to_string(failure.status.errorNumber) + " in " +
                            failure.packetName + ": ";
  switch (failure.left) {
    case Left::asItWas:
      // Leaves the switch for the shared line at the end; the other cases return, since that line
      // would be untrue for them.
      break;
    case Left::changedByAnother:
      // The cause is spelled out here and in the next case, so failureReason is not asked for one.
      return start +
             "another program changed the archive while the run posted; it is as that program "
             "left it, nothing of this run is in it";
    case Left::gone:
      return start +
             "the archive was removed while the run posted (uploaded, say); it is not made again "
             "from the old copy, and nothing of this run is in it";
    case Left::notSynced:
      // The one outcome in which the run's messages are in the archive. The write itself worked
      // and only the folder's sync failed, so posting again would double them; the text warns of a
      // crash instead.
      return start + failureReason(failure.status, FailureLine::archive) +
             "; the archive holds this run's messages, but its folder could not be synced, so a "
             "crash may yet bring the old archive back";
  }
  return archiveNotWrittenLine(failure.packetName, failure.status);
}

// Gives one line for each notice, whatever the number of archives it names.
std::string noticeLine(const PacketStore::Notice& notice) {
  switch (notice.kind) {
    case PacketStore::Notice::Kind::leftoversRemoved:
      return "Warning: removed " + std::to_string(notice.count) + " temporary file(s) beside " +
             notice.packetName +
             " left by a run stopped while it wrote the archive; that run's messages are not "
             "in it";
    case PacketStore::Notice::Kind::writtenAnew:
      // Unlike Left::gone above, the run did write here: the archive is new and lacks what the
      // removed one held.
      return "Warning: " + notice.packetName +
             " was removed while the run posted (uploaded, say); a new archive holds only this "
             "run's messages";
    // Sorts the archives of the stopped run into those that hold its messages, those that lack
    // them and those that cannot be judged. With A and B holding, C lacking and D unknown the line
    // ends "its messages are in A, B, not in C; whether they are in D cannot be told, as it
    // changed since it was written or read".
    case PacketStore::Notice::Kind::cutRunFound: {
      const auto listed = [](const std::vector<std::string>& names) {
        std::string list;
        // The separator goes before each name but the first, so one name stands without a comma.
        for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
        return list;
      };
      // Of the archives of this folder: a run's others elsewhere are told by their own folder.
      std::string line = "Warning: a run stopped while it wrote its archives: ";
      // Holding and lacking archives share this opening, so it is written once if either list has
      // a name.
      if (!notice.holding.empty() || !notice.lacking.empty()) line += "its messages are ";
      if (!notice.holding.empty()) line += "in " + listed(notice.holding);
      if (!notice.holding.empty() && !notice.lacking.empty()) line += ", ";
      if (!notice.lacking.empty()) line += "not in " + listed(notice.lacking);
      if (!notice.unknown.empty()) {
        // The semicolon is needed only after a first clause; with unknown archives alone the line
        // goes straight from the colon to "whether".
        if (!notice.holding.empty() || !notice.lacking.empty()) line += "; ";
        line += "whether they are in " + listed(notice.unknown) +
                " cannot be told, as it changed since it was written or read";
      }
      return line;
    }
  }
  // A kind that no case handles gives an empty string.
  return {};
}

// Told apart from a plain write error because the cause lies in one member of the archive. The
// whole archive is given up for it, so messages and headers do not drift apart.
std::string headersNotKeptLine(std::string_view archiveName, Status failure) {
  return "Write error " + std::to_string(failure.errorNumber) + " in " + std::string(archiveName) +
         ": its HEADERS.DAT cannot be kept in step (" +
         failureReason(failure, FailureLine::archive) +
         "); the archive is as it was, nothing of this run is in it";
}

// The result may point into the request, so it must not be kept longer than the request lives.
std::string_view shownTextFile(const SendRequest& request) {
  return request.textFromStandardInput ? "(standard input)" : std::string_view(request.textFile);
}

// The conference as it was typed, followed by its name when a board is known and has one: "12"
// becomes "12 (Chess)". A null board is allowed and gives the bare number.
std::string conferenceShown(std::string_view conference, const BoardProfile* board) {
  std::string shown(conference);
  // Has to come before the cast to 16 bits below: 65536 would turn into 0 and be shown with the
  // name of conference 0.
  if (board == nullptr || conferenceProblem(conference) != ConferenceProblem::none) return shown;
  // The number may have been typed with blanks around it; they are removed for the lookup only and
  // stay in the text shown.
  const std::optional<long> number =
      signedDigitsValue(trimLeadingBlanks(trimTrailingBlanks(conference)));
  if (const auto name = board->conferenceName(static_cast<std::uint16_t>(number.value_or(0)))) {
    shown += " (" + std::string(*name) + ")";
  }
  return shown;
}

// Shows the addressing as far as it is complete. A missingField of 0 means that nothing is
// missing; otherwise it is the position, from 1, of the first field that is.
void writeAddressingReport(Console& out, const SendRequest& request, int missingField,
                           const BoardProfile* board) {
  const std::string_view values[] = {shownTextFile(request), request.packetId, request.fromName,
                                     request.toName};
  // Only the fields before the missing one are shown: 3, no sender, gives two lines, file and
  // packet ID. With 5, no conference, all four appear; the cap keeps larger numbers inside the
  // label table.
  const int lines = missingField == 0 ? 4 : std::min(missingField - 1, 4);
  for (int i = 0; i < lines; ++i) {
    labelledLine(out, kAddressingLabels[static_cast<std::size_t>(i)], values[i]);
  }
  // The conference is the fifth field and has a layout of its own, so it stands outside the loop
  // and appears only when the addressing is complete.
  if (missingField == 0) {
    conferenceLine(out, kRoutingLabel, conferenceShown(request.conference, board),
                   request.statusFlag);
  }
}

// Kept out of writeAddressingReport, so the caller decides whether and when the subject follows
// the conference.
void RunReport::subjectLine(std::string_view subjectField) {
  labelledLine(out_, kSubjectLabel, subjectField);
}

void RunReport::conferenceRefused(const SendRequest& addressed, ConferenceProblem problem,
                                  std::optional<ListLine> listLine) {
  std::string why;
  switch (problem) {
    // Shares the text for a missing conference, so that the reason is not left blank should this
    // value be passed.
    case ConferenceProblem::none:
    case ConferenceProblem::missing:
      why = "no conference given";
      break;
    case ConferenceProblem::notWholeNumber:
      why = "conference " + addressed.conference + " is not a whole number";
      break;
    case ConferenceProblem::tooLong:
      // Shows what would go wrong: "123456789" would be read by boards as 1234567, another
      // conference.
      why = "conference " + addressed.conference + " has over 7 characters, boards would read " +
            addressed.conference.substr(0, 7);
      break;
    case ConferenceProblem::negative:
      why = "conference " + addressed.conference + " is negative";
      break;
    case ConferenceProblem::tooLarge:
      why = "conference " + addressed.conference + " is over 65535";
      break;
  }
  // Without a list the prefix is empty and the line begins with the reason itself.
  const std::string where = listLine ? "Line " + std::to_string(listLine->lineNumber) + " of " +
                                           std::string(listLine->listName) + ": "
                                     : std::string();
  err_.writeMessageLine(where + why + ": the message to " + addressed.toName + " in " +
                        addressed.packetId + " is not posted");
}

// A warning only; the message is still posted. That it is private and addressed to ALL is for the
// caller to find out, as neither is tested here.
void RunReport::privateToAll(std::string_view packetId) {
  err_.writeMessageLine("Warning: a private message to ALL in " + std::string(packetId) +
                        "; some boards refuse such messages");
}

// Losing the board's packet costs the checks, not the post: the run goes on without them.
void RunReport::boardPacketUnreadable(std::string_view packetName, std::string_view reason) {
  err_.writeMessageLine("Warning: " + std::string(packetName) +
                        " cannot be read as the board's packet (" + std::string(reason) +
                        "); posts to the board are not checked against it");
}

// The post is not held back. The conference is trimmed since it may be padded with blanks, which
// would leave a gap in the middle of the sentence.
void RunReport::repeatedPost(std::string_view packetFile, std::string_view conference,
                             std::string_view toName) {
  err_.writeMessageLine("Warning: " + std::string(packetFile) + " already holds a message to " +
                        std::string(toName) + " in conference " +
                        std::string(trimTrailingBlanks(conference)) +
                        " with this text; boards that keep checksums of earlier posts drop the "
                        "repeat (vary the text, with the date for one)");
}

void RunReport::boardFileUnreadable(std::string_view packetName, std::string_view fileName,
                                    std::string_view reason) {
  err_.writeMessageLine("Warning: " + std::string(fileName) + " of " + std::string(packetName) +
                        " cannot be read (" + std::string(reason) + ")");
}

// For a reply whose To and Subject were both typed: fillReplyFields warns with this line and lets
// the post go out with the number given. When a "-" waits to be filled, replyCannotBeFilled is
// used instead.
void RunReport::repliedMessageMissing(std::string_view packetName, std::uint32_t number,
                                      std::string_view conference) {
  err_.writeMessageLine("Warning: " + std::string(packetName) + " holds no message " +
                        std::to_string(number) + " in conference " +
                        std::string(trimTrailingBlanks(conference)) +
                        "; the reply refers to that number all the same");
}

// Ends the post, unlike repliedMessageMissing, since a "-" would remain as its recipient or
// subject.
void RunReport::replyCannotBeFilled(std::string_view packetId, std::string_view packetName,
                                    bool messagesDat, std::uint32_t number,
                                    std::string_view conference) {
  // Tested from the outside in: first whether a packet was found, then whether it has a
  // MESSAGES.DAT, then the message. Without a packet name messagesDat tells nothing, so the order
  // must stay.
  const std::string where =
      packetName.empty()
          ? "no packet of " + std::string(packetId) + " is at hand"
          : (messagesDat ? std::string(packetName) + " holds no message " + std::to_string(number) +
                               " in conference " + std::string(trimTrailingBlanks(conference))
                         : std::string(packetName) + " holds no MESSAGES.DAT");
  err_.writeMessageLine(
      "Not posted: To and Subject \"-\" are taken from the message answered, "
      "and " +
      where);
}

// The typed name is not changed in the request; the line sets it beside the one that readers of
// the board will see.
void RunReport::boardReplacesSender(const BoardProfile& board, std::string_view fromName) {
  err_.writeMessageLine("Warning: " + board.packetId() + " posts under the name " +
                        board.postingName() + ", not " + std::string(trimTrailingBlanks(fromName)) +
                        ": the board replaces the sender's name");
}

// Turns the verdict of the board's checks into one line; the verdict itself is reached elsewhere.
// With Refusal::none nothing is written.
void RunReport::boardRefused(const SendRequest& addressed, const BoardProfile& board,
                             const PostVerdict& verdict, std::string_view packetName,
                             std::optional<ListLine> listLine) {
  using Refusal = PostVerdict::Refusal;
  const std::string conference = std::string(trimTrailingBlanks(addressed.conference));
  std::string area = board.packetId() + " conference " + conference;
  // Expects a conference that has already passed conferenceProblem: text that is no number would
  // be looked up as 0. Trailing blanks went when the string was made, so only leading ones are
  // left to trim.
  if (const auto name = board.conferenceName(static_cast<std::uint16_t>(
          signedDigitsValue(trimLeadingBlanks(conference)).value_or(0)))) {
    area += " (" + std::string(*name) + ")";
  }
  std::string why;
  switch (verdict.refusal) {
    case Refusal::none:
      return;
    case Refusal::otherBoard:
      // Names both boards by packet ID and leaves out the conference, which means nothing in
      // another board's packet.
      why = std::string(packetName) + " is the packet of " + board.packetId() + ", not of " +
            std::string(trimmedPacketId(addressed.packetId));
      break;
    case Refusal::unknownConference: {
      // Uses the bare number rather than the area text, as a conference the board lacks has no
      // name to show.
      why = board.packetId() + " has no conference " + conference;
      std::string nearest;
      for (const std::uint16_t n : verdict.nearest) {
        nearest += (nearest.empty() ? "" : ", ") + std::to_string(n);
      }
      // With 10 and 12 as the nearest to 11 the reason ends "has no conference 11 (it has 10,
      // 12)"; with none to offer the brackets are left out.
      if (!nearest.empty()) why += " (it has " + nearest + ")";
      break;
    }
    case Refusal::readOnly:
      why = area + " is read-only";
      break;
    case Refusal::publicOnly:
      why = area + " takes public messages only";
      break;
    case Refusal::privateOnly:
      why = area + " takes private messages only";
      break;
  }
  const std::string where = listLine ? "Line " + std::to_string(listLine->lineNumber) + " of " +
                                           std::string(listLine->listName) + ": "
                                     : std::string();
  // Only "private" is spelled out; a public message is just "the message". This explains a refusal
  // by an area that takes public messages only.
  err_.writeMessageLine(where + why + ": the " + (addressed.statusFlag == '*' ? "private " : "") +
                        "message to " + std::string(trimTrailingBlanks(addressed.toName)) + " in " +
                        std::string(trimmedPacketId(addressed.packetId)) + " is not posted");
}

// Nothing has failed here: the message is in the loose packet, but an upload of the archive would
// not carry it.
void RunReport::archiveBeside(std::string_view packetFile, std::string_view archive) {
  err_.writeMessageLine("Warning: " + std::string(archive) +
                        " is here too: an offline reader uploads that archive and would leave " +
                        std::string(packetFile) +
                        " out; post with --rep to put the message into it");
}

// Right only after the write was undone; if that failed too, partialMessageLeft is the line to
// use. The first line tells what became of the message, the second why.
void RunReport::writeFailed(std::string_view packetFile, Status failure) {
  err_.writeMessageLine("Write error " + std::to_string(failure.errorNumber) + " in " +
                        std::string(packetFile) +
                        ": the message was not posted, the packet is as it was");
  err_.writeMessageLine(fileFailure(packetFile, failure));
}

void RunReport::archiveNotWritten(std::string_view archiveName, Status failure) {
  err_.writeMessageLine(archiveNotWrittenLine(archiveName, failure));
}

// Records have a fixed length, so the rest is filled up to let the next message begin on a record
// boundary. A message short of whole records is told by lastMessageCompleted.
void RunReport::partialRecordCompleted(std::string_view packetFile) {
  err_.writeMessageLine("Warning: " + std::string(packetFile) +
                        " ended in a partial record; it was filled up with blanks");
}

// Takes the part number as an argument, while readFailed uses the one kept in partNumber_.
void RunReport::textReadFailed(std::string_view textFile, Status failure, int partNumber) {
  err_.writeMessageLine("Read error " + std::to_string(failure.errorNumber) + " in " +
                        std::string(textFile) + ": part " + std::to_string(partNumber) +
                        " was not sent");
  err_.writeMessageLine(fileFailure(textFile, failure));
}

// Tells how much of a long field readers will see. A name of 30 bytes with a limit of 25 gives
// "has 30 characters" and then the first 25 of them; size() counts bytes, so the field should come
// in a one-byte encoding.
void RunReport::longFieldCut(LongField field, std::string_view value, std::size_t limit,
                             bool qwkeLines, std::string_view boardWithoutQwke) {
  // Indexed by the value of LongField, so the order must match that enumeration.
  const std::string_view names[] = {"sender's name", "recipient's name", "subject"};
  const std::string kept(value.substr(0, limit));
  // The bracket about the board appears only if a board without QWKE is named; an empty view
  // leaves it out.
  const std::string why = boardWithoutQwke.empty()
                              ? std::string()
                              : " (" + std::string(boardWithoutQwke) +
                                    " reads no QWKE header lines: its packet has no TOREADER.EXT)";
  err_.writeMessageLine("Warning: the " + std::string(names[static_cast<int>(field)]) + " has " +
                        std::to_string(value.size()) + " characters; " +
                        (qwkeLines ? "readers show" : "the message header keeps") +
                        " only its first " + std::to_string(limit) + ": " + kept + why);
}

// Goes to out_, since in a dry run this is the result asked for and not a warning. It is worded as
// "would", so it must not be used for a run that writes.
void RunReport::wouldPost(std::string_view packetFile, const SendRequest& addressed,
                          std::string_view subjectField, int records,
                          std::span<const std::string> qwke, const BoardProfile* board) {
  out_.writeMessageLine("Dry run: would append " + std::to_string(records) + " records to " +
                        std::string(packetFile) + ": to " + addressed.toName + ", conference " +
                        conferenceShown(addressed.conference, board) +
                        (addressed.statusFlag == '*' ? ", private" : ", public") + ", subject \"" +
                        std::string(subjectField) + "\"");
  // One line for each header line, indented under the summary; without any the summary stands
  // alone.
  for (const std::string& line : qwke) out_.writeMessageLine("  with the header line " + line);
}

// Belongs before the call that blocks on the lock: once the run is waiting it can print nothing.
void RunReport::waitingForLock(std::string_view packetFile) {
  err_.writeMessageLine("Waiting for " + std::string(packetFile) +
                        ": another run is posting to it (Ctrl+C gives up)");
}

// The message is posted all the same, with the tagline as its whole text.
void RunReport::textIsEmpty(std::string_view textFile) {
  err_.writeMessageLine("Warning: " + std::string(textFile) +
                        " is empty: the message holds only the tagline");
}

// Quotes at most 40 bytes; a shorter line is quoted whole, as substr stops at its end. The text
// itself is left unchanged, so the user has to add the empty line.
void RunReport::textBeginsLikeAHeaderLine(std::string_view textFile, std::string_view line) {
  err_.writeMessageLine("Warning: the first line of " + std::string(textFile) + " (\"" +
                        std::string(line.substr(0, 40)) +
                        "\") will be read as a header line by readers; start the text with an "
                        "empty line to keep it as text");
}

void RunReport::textHoldsLineEndByte(std::string_view textFile, int lineNumber) {
  // The byte is written raw, to appear as the sign CP437 has for it. The blank after the escape is
  // needed: a hex escape takes in all hex digits that follow it.
  err_.writeMessageLine("Warning: line " + std::to_string(lineNumber) + " of " +
                        std::string(textFile) +
                        " holds the byte 0xE3 (\xE3 in CP437), which readers take for a line end; "
                        "they will break the line there");
}

void RunReport::textLooksLikeWindows1252(std::string_view textFile, int lineNumber,
                                         std::string_view line) {
  // The line read as Windows-1252, so that it shows the letters it was written with.
  constexpr std::size_t kQuoted = 50;
  // Cut before it is decoded: in Windows-1252 each byte is one character, so 50 bytes can be taken
  // without splitting one, which a cut through decoded UTF-8 could do.
  std::string quoted = fromCodePage(line.substr(0, kQuoted), Charset::cp1252);
  // A line of exactly 50 bytes is complete and gets no dots; from 51 on they show that something
  // is missing.
  if (line.size() > kQuoted) quoted += "...";
  err_.writeMessageLine("Warning: " + std::string(textFile) + " looks like Windows-1252 (line " +
                        std::to_string(lineNumber) + ": \"" + quoted +
                        "\"), not CP437; it is posted as CP437 bytes: use --charset=cp1252 to "
                        "convert it");
}

// The empty line sets the list's name apart from the recipients, each reported by
// recipientAddressed.
void RunReport::listOpening(std::string_view listName) {
  labelledLine(out_, kProcessingLabel, listName);
  out_.endLine();
}

// Everything comes from the recipient's own list line, privacy included, so one list can mix
// boards and public with private messages. A null board shows the conference without a name.
void RunReport::recipientAddressed(const GroupLine& recipient, const BoardProfile* board) {
  labelledLine(out_, kPacketLabel, recipient.packetId);
  labelledLine(out_, kSentToLabel, recipient.toName);
  conferenceLine(out_, kConferenceLabel, conferenceShown(recipient.conference, board),
                 recipient.statusFlag);
}

// Only this line is passed over; the rest of the list is still worked through.
void RunReport::lineSkipped(std::string_view listName, int lineNumber) {
  err_.writeMessageLine("Warning: line " + std::to_string(lineNumber) + " of " +
                        std::string(listName) +
                        " cannot be addressed (it needs a packet ID, a recipient and a "
                        "conference); skipped");
}

void RunReport::lineTooLong(std::string_view listName, int lineNumber) {
  // The limit is printed from the constant, so the text stays right if the constant changes.
  err_.writeMessageLine("Warning: line " + std::to_string(lineNumber) + " of " +
                        std::string(listName) + " is longer than " +
                        std::to_string(kMaxStringLength) + " bytes; skipped");
}

// Without the word "Warning", as the run has posted nothing at all.
void RunReport::listNamesNoRecipient(std::string_view listName) {
  err_.writeMessageLine(std::string(listName) + " names no recipient: nothing was posted");
}

// Returns the reason so that the caller can decide where it goes. The same sentence serves a typed
// packet ID and one from a list.
std::string RunReport::badPacketIdReason(std::optional<ListLine> listLine,
                                         std::string_view packetId) {
  const std::string what = "packet ID " + std::string(packetId) +
                           " is not one boards accept: 1 to 8 letters, digits, \"-\" or \"_\", "
                           "beginning with a letter or digit";
  // At the start of a line the sentence needs a capital: the first letter is dropped and "P" put
  // in its place. That works only as long as the text above begins with "p".
  if (!listLine) return "P" + what.substr(1);
  return "Line " + std::to_string(listLine->lineNumber) + " of " + std::string(listLine->listName) +
         ": " + what;
}

// Recipients above the failing line may have the part already, so the line speaks of the rest of
// the list and not of the whole of it.
void RunReport::readFailed(std::string_view listName, int lineNumber, Status failure) {
  err_.writeMessageLine("Read error " + std::to_string(failure.errorNumber) + " in " +
                        std::string(listName) + " at line " + std::to_string(lineNumber) +
                        ": part " + std::to_string(partNumber_) +
                        " not sent to the rest of the list");
  err_.writeMessageLine(fileFailure(listName, failure));
}

// Differs from writeFailed in that the run ends here: a full disk would fail the next post as
// well. The packet has to be cut back before this is said.
void RunReport::diskFull(std::string_view packetFile, Status failure) {
  err_.writeMessageLine("Write error " + std::to_string(failure.errorNumber) + " in " +
                        std::string(packetFile) + ": " +
                        failureReason(failure, FailureLine::fullDisk) +
                        "; the message was not posted, the packet is as it was, and the run "
                        "stops here");
}

// Two failures in a row, the write and its undoing, so the packet cannot be called unchanged. In
// an archive run the damage is in the run's own copy and the archive is left out of it; a loose
// packet is damaged itself until a later run completes it, as lastMessageCompleted tells.
void RunReport::partialMessageLeft(std::string_view packetFile, Status failure, bool runStops,
                                   bool inArchive) {
  err_.writeMessageLine("Write error " + std::to_string(failure.errorNumber) + " in " +
                        std::string(packetFile) + ", and cutting the write back failed too: " +
                        (inArchive ? "the run's copy of its packet ends in a partial message, so "
                                     "the archive is not written"
                                   : "the packet now ends in a partial message, which the next "
                                     "run completes") +
                        runStopsClause(failure, runStops));
}

// Data still buffered may fail to reach the disk only on closing, when the message counts as
// written. So the line cannot say whether it was posted and sends the user to the check instead.
void RunReport::closeFailed(std::string_view packetFile, Status failure, bool runStops) {
  err_.writeMessageLine("Write error " + std::to_string(failure.errorNumber) + " in " +
                        std::string(packetFile) +
                        " on closing it: the message may not all be on the disk; check the "
                        "packet with quorvel-show --check" +
                        runStopsClause(failure, runStops));
}

// The failure comes while the messages are checked, ahead of the write, so there is nothing to
// undo.
void RunReport::packetReadFailed(std::string_view packetFile, Status failure) {
  err_.writeMessageLine("Read error " + std::to_string(failure.errorNumber) + " in " +
                        std::string(packetFile) +
                        ": its messages could not be checked; the message was not posted, the "
                        "packet is as it was");
}

// A message can be added only behind the last one, and that is found by going from header to
// header. A record that is no header breaks this chain, so the run stops rather than guess where
// to write.
void RunReport::packetDamaged(std::string_view packetFile, std::uint64_t record) {
  err_.writeMessageLine(std::string(packetFile) + " is damaged: record " + std::to_string(record) +
                        " is no message header, so messages cannot be added; nothing was "
                        "posted to it and the run stops here; see quorvel-show --check " +
                        std::string(packetFile));
}

// The count comes from the message's header, which tells how far to fill. A message that counts 5
// records and has only 3 gets the other 2 as blank text, and the new one begins after them.
void RunReport::lastMessageCompleted(std::string_view packetFile, int messageNumber, int blockCount,
                                     std::uint64_t bytesAdded) {
  err_.writeMessageLine(
      "Warning: message " + std::to_string(messageNumber) + " of " + std::string(packetFile) +
      " ended early; it was completed with blank text to its " + std::to_string(blockCount) +
      " records (" + std::to_string(bytesAdded) + " bytes added), and the new message follows it");
}

// A shortfall as in lastMessageCompleted, but refused instead of filled: the count itself is taken
// to be damaged, and filling up to it would add that many bytes of blanks.
void RunReport::packetOverclaims(std::string_view packetFile, std::uint64_t record,
                                 std::uint64_t bytes) {
  err_.writeMessageLine(std::string(packetFile) + " is damaged: the header in record " +
                        std::to_string(record) + " counts " + std::to_string(bytes) +
                        " bytes more than the packet holds of its message, so messages cannot be "
                        "added; nothing was posted to it and the run stops here; see "
                        "quorvel-show --check " +
                        std::string(packetFile));
}

// A reply packet opens with the packet ID, so a file that does not is left alone as something
// else, not reported as damaged.
void RunReport::noPacket(std::string_view packetFile) {
  err_.writeMessageLine(std::string(packetFile) +
                        " is no reply packet: its first record is not the packet ID; nothing was "
                        "posted to it and the run stops here");
}

// The opposite remedy to lastMessageCompleted: without a block count there is no length to fill up
// to, so the fragment is overwritten.
void RunReport::headerFragmentDropped(std::string_view packetFile, std::size_t bytes) {
  err_.writeMessageLine("Warning: " + std::string(packetFile) + " ended in " +
                        std::to_string(bytes) +
                        " bytes of a message header cut off before its block count, which no "
                        "reader can use; the new message was written in their place");
}

// Returns the sentence for the caller to write. Each kind needs wording that fits between "is" and
// the semicolon.
std::string RunReport::notRegularFileReason(std::string_view packetFile, EntryKind kind) {
  std::string what;
  switch (kind) {
    case EntryKind::directory:
      what = "a directory";
      break;
    case EntryKind::device:
      what = "a device";
      break;
    case EntryKind::fifo:
      what = "a FIFO (named pipe)";
      break;
    case EntryKind::socket:
      what = "a socket";
      break;
    case EntryKind::danglingLink:
      // Kept apart from a missing file: writing through the link would create its target somewhere
      // else.
      what = "a link to a file that does not exist, which is not followed";
      break;
    // These share one wording, so that the sentence is complete even for a kind that gives no
    // better description.
    case EntryKind::missing:
    case EntryKind::regularFile:
    case EntryKind::other:
      what = "no regular file";
      break;
  }
  return std::string(packetFile) + " is " + what + "; a reply packet must be a regular file";
}

}  // namespace quorvel
