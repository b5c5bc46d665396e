// Every line a run writes between the usage screen and the error exits: the addressing report,
// the per-message and per-recipient lines on standard output, warnings and failures on standard
// error. The texts live here and nowhere else.
#pragma once

#include <string_view>

#include "group/group_line.h"
#include "packet/send_request.h"
#include "platform/console.h"

namespace quorvel {

// Report lines 1 to 5 for a whole command, or the lines of the fields before missingField.
enum class LongField { from, to, subject };

void writeAddressingReport(Console& out, const SendRequest& request, int missingField);

class RunReport {
 public:
  RunReport(Console& out, Console& err) : out_(out), err_(err) {}

  // The 25-byte subject field exactly as stored.
  void subjectLine(std::string_view subjectField);
  void conferenceOutOfRange(const SendRequest& addressed);
  // Boards file a reply by its 7-byte conference text, which says filedUnder.
  void conferenceFiledElsewhere(std::string_view conference, bool plainWholeNumber,
                                long filedUnder);
  void writeFailed(std::string_view packetFile, int errorNumber);
  void partialRecordCompleted(std::string_view packetFile);
  void textReadFailed(std::string_view textFile, int errorNumber, int partNumber);
  // The value is longer than limit characters: the header (withoutQwke) or readers keep less.
  void longFieldCut(LongField field, std::string_view value, std::size_t limit, bool qwkeLines);
  void textBeginsLikeAHeaderLine(std::string_view textFile, std::string_view line);
  void textHoldsLineEndByte(std::string_view textFile, int lineNumber);

  void listOpening(std::string_view listName);
  void recipientAddressed(const GroupLine& recipient);
  void lineSkipped(std::string_view listName, int lineNumber);
  void readFailed(std::string_view listName, int lineNumber, int errorNumber);

  // The part whose sending the group lines belong to, for the read-failure line.
  void setPartNumber(int partNumber) { partNumber_ = partNumber; }

 private:
  Console& out_;
  Console& err_;
  int partNumber_ = 1;
};

}  // namespace quorvel
