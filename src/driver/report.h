// Every line a run writes between the usage screen and the error exits: the addressing report,
// the per-message and per-recipient lines on standard output, warnings and failures on standard
// error. The texts live here and nowhere else.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "board/board_profile.h"
#include "board/post_check.h"
#include "group/group_line.h"
#include "packet/message_header.h"
#include "packet/send_request.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/packet_store.h"
#include "text/status.h"

namespace quorvel {

// Report lines 1 to 5 for a whole command, or the lines of the fields before missingField.
enum class LongField { from, to, subject };

// A line of a group list, for the lines that name one.
struct ListLine {
  std::string_view listName;
  int lineNumber;
};

// "NOTICE.TXT: no such file": the line that says which file failed, and why in words.
std::string fileFailure(std::string_view fileName, Status failure);

// The text file as the report and the warnings name it: "(standard input)" for "-".
std::string_view shownTextFile(const SendRequest& request);

// An archive that could not be written, or cannot be replaced, and why: the one line for it.
std::string archiveNotWrittenLine(std::string_view archiveName, Status failure);
// What an archive is after its commit failed, and why.
std::string archiveFailureLine(const PacketStore::Failure& failure);
// What the store did on its own (leftovers removed, an archive written anew).
std::string noticeLine(const PacketStore::Notice& notice);
// An archive left as it was because the sections of its HEADERS.DAT could not be written: its
// board would refuse the run's messages without them.
std::string headersNotKeptLine(std::string_view archiveName, Status failure);

// The conference as the report shows it: "801 (General)" when the board's profile names it.
std::string conferenceShown(std::string_view conference, const BoardProfile* board);

// board: the profile of the post's board, which names the conference.
void writeAddressingReport(Console& out, const SendRequest& request, int missingField,
                           const BoardProfile* board = nullptr);

class RunReport {
 public:
  RunReport(Console& out, Console& err) : out_(out), err_(err) {}

  // The 25-byte subject field exactly as stored.
  void subjectLine(std::string_view subjectField);
  // The message to addressed is not posted; listLine names the group line it came from.
  void conferenceRefused(const SendRequest& addressed, ConferenceProblem problem,
                         std::optional<ListLine> listLine);
  void privateToAll(std::string_view packetId);
  // The board's own packet cannot be read: posts to the board are not checked against it.
  void boardPacketUnreadable(std::string_view packetName, std::string_view reason);
  // The packet held a message of the same conference, recipient and text already: boards that
  // keep checksums of earlier posts drop the repeat.
  void repeatedPost(std::string_view packetFile, std::string_view conference,
                    std::string_view toName);
  // A further file of the board's packet (MESSAGES.DAT, HEADERS.DAT) that cannot be read.
  void boardFileUnreadable(std::string_view packetName, std::string_view fileName,
                           std::string_view reason);
  // --reply-to names a message the board's packet does not hold: the number goes as given.
  void repliedMessageMissing(std::string_view packetName, std::uint32_t number,
                             std::string_view conference);
  // --reply-to with To or Subject "-" and no message to take them from: nothing is posted.
  // packetName: the board's packet, empty when there is none.
  void replyCannotBeFilled(std::string_view packetId, std::string_view packetName, bool messagesDat,
                           std::uint32_t number, std::string_view conference);
  // The board posts under another name than the sender given.
  void boardReplacesSender(const BoardProfile& board, std::string_view fromName);
  // The board would refuse or drop the post (packetName: its packet, for another board's);
  // listLine names the group line it came from.
  void boardRefused(const SendRequest& addressed, const BoardProfile& board,
                    const PostVerdict& verdict, std::string_view packetName,
                    std::optional<ListLine> listLine);
  // The folder holds the board's reply archive too, which the reader uploads instead.
  void archiveBeside(std::string_view packetFile, std::string_view archive);
  void writeFailed(std::string_view packetFile, Status failure);
  // The archive cannot take the run's messages: it stays as it was.
  void archiveNotWritten(std::string_view archiveName, Status failure);
  void partialRecordCompleted(std::string_view packetFile);
  void textReadFailed(std::string_view textFile, Status failure, int partNumber);
  // The value is longer than limit characters: the header (without QWKE lines) or readers keep
  // less. boardWithoutQwke: the board that reads no QWKE lines, when that is why.
  void longFieldCut(LongField field, std::string_view value, std::size_t limit, bool qwkeLines,
                    std::string_view boardWithoutQwke = {});
  void textIsEmpty(std::string_view textFile);
  void waitingForLock(std::string_view packetFile);
  // A dry run's description of the message it would append to packetFile.
  void wouldPost(std::string_view packetFile, const SendRequest& addressed,
                 std::string_view subjectField, int records, std::span<const std::string> qwke,
                 const BoardProfile* board = nullptr);
  void textBeginsLikeAHeaderLine(std::string_view textFile, std::string_view line);
  void textHoldsLineEndByte(std::string_view textFile, int lineNumber);
  // The text, taken for CP437 as it is no UTF-8, looks like Windows-1252 in line lineNumber (its
  // bytes as read).
  void textLooksLikeWindows1252(std::string_view textFile, int lineNumber, std::string_view line);

  void listOpening(std::string_view listName);
  void recipientAddressed(const GroupLine& recipient, const BoardProfile* board = nullptr);
  void lineSkipped(std::string_view listName, int lineNumber);
  void lineTooLong(std::string_view listName, int lineNumber);
  void listNamesNoRecipient(std::string_view listName);
  // The reason line of the output-file error exit for a packet ID that boards do not accept,
  // naming the group line it came from when it came from one.
  static std::string badPacketIdReason(std::optional<ListLine> listLine, std::string_view packetId);
  void readFailed(std::string_view listName, int lineNumber, Status failure);

  // A write failed for lack of space, of quota or the file-size limit: nothing later can be
  // written.
  void diskFull(std::string_view packetFile, Status failure);
  // The write failed and cutting it back failed too.
  void partialMessageLeft(std::string_view packetFile, Status failure, bool runStops,
                          bool inArchive = false);
  // The message was written, but closing the packet failed.
  void closeFailed(std::string_view packetFile, Status failure, bool runStops);
  // The packet's messages could not be read to check them before the append.
  void packetReadFailed(std::string_view packetFile, Status failure);
  // The record where a message header belongs is none: the packet cannot be walked.
  void packetDamaged(std::string_view packetFile, std::uint64_t record);
  // The packet's last message ran past its end: blanks completed it to its blockCount records.
  void lastMessageCompleted(std::string_view packetFile, int messageNumber, int blockCount,
                            std::uint64_t bytesAdded);
  // A header whose count claims over a megabyte more than the packet holds of its message.
  void packetOverclaims(std::string_view packetFile, std::uint64_t record, std::uint64_t bytes);
  // Record 1 of the file is not the packet's ID record: it is no reply packet.
  void noPacket(std::string_view packetFile);
  // The packet ended in the start of a message header, cut before its block count.
  void headerFragmentDropped(std::string_view packetFile, std::size_t bytes);
  // The reason line of the output-file error exit for a packet that is no regular file.
  static std::string notRegularFileReason(std::string_view packetFile, EntryKind kind);

  // The part whose sending the group lines belong to, for the read-failure line.
  void setPartNumber(int partNumber) { partNumber_ = partNumber; }

 private:
  Console& out_;
  Console& err_;
  int partNumber_ = 1;
};

}  // namespace quorvel
