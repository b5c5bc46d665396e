#include "group/group_sender.h"

#include <memory>
#include <string>
#include <utility>

#include "group/group_line.h"
#include "text/error_numbers.h"
#include "text/text_reader.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

constexpr std::string_view kProcessingLabel = "Processing Names In          : ";
constexpr std::string_view kPacketLabel = "Packet                       : ";
constexpr std::string_view kSentToLabel = "Message Sent To              : ";
constexpr std::string_view kConferenceLabel = "Conference Number            : ";

void reportRecipient(Console& out, const GroupLine& recipient) {
  out.writePiece(kPacketLabel);
  out.writePiece(recipient.packetId);
  out.endLine();
  out.writePiece(kSentToLabel);
  out.writePiece(recipient.toName);
  out.endLine();
  out.writePiece(kConferenceLabel);
  out.writePiece(recipient.conference);
  out.writePiece(" ");
  out.writePiece(privacyText(recipient.statusFlag));
  out.endLine();
}

// One pass over an opened list: the reader, where it stands, and what the pass has met so far.
class ListPass {
 public:
  ListPass(std::string listName, TextReader reader, Console& out, Console& err,
           const std::function<void()>& lineSkipped)
      : listName_(std::move(listName)),
        reader_(std::move(reader)),
        out_(out),
        err_(err),
        lineSkipped_(lineSkipped) {}

  GroupPass run(SendRequest& request, const SendStep& sendOne) {
    for (;;) {
      const Result<bool> atEnd = reader_.atEndOfText();
      if (!atEnd.ok()) return readFailure(atEnd.errorNumber(), request.partNumber);
      if (atEnd.value()) return pass_;
      const Result<std::string> line = reader_.readTextLine();
      if (!line.ok()) {
        if (line.errorNumber() == error::kEndOfText) return pass_;
        return readFailure(line.errorNumber(), request.partNumber);
      }
      ++lineNumber_;
      warnOfUnixLineEnds();
      if (handle(parseGroupLine(line.value()), request, sendOne) == AfterSend::stopRun) {
        pass_.stoppedRun = true;
        return pass_;
      }
    }
  }

 private:
  AfterSend handle(const GroupLine& line, SendRequest& request, const SendStep& sendOne) {
    switch (line.kind) {
      case GroupLine::Kind::comment:
      case GroupLine::Kind::blank:
        return AfterSend::goOn;
      case GroupLine::Kind::malformed:
        err_.writeMessageLine("Warning: line " + std::to_string(lineNumber_) + " of " + listName_ +
                              " cannot be addressed (it needs a packet ID, a recipient and a "
                              "conference); skipped");
        pass_.skippedLines = true;
        if (lineSkipped_) lineSkipped_();
        return AfterSend::goOn;
      case GroupLine::Kind::recipient:
        break;
    }
    request.packetId = line.packetId;
    request.toName = line.toName;
    request.conference = line.conference;
    request.statusFlag = line.statusFlag;
    reportRecipient(out_, line);
    return sendOne(request);
  }

  void warnOfUnixLineEnds() {
    if (warnedOfUnixLineEnds_ || !reader_.sawBareLineFeed()) return;
    warnedOfUnixLineEnds_ = true;
    err_.writeMessageLine("Warning: " + listName_ +
                          " has Unix line ends: it reads as one long line, so recipients after the "
                          "first are not found. Convert it to DOS line ends (for example with "
                          "unix2dos).");
  }

  GroupPass readFailure(int errorNumber, int partNumber) {
    err_.writeMessageLine("Read error " + std::to_string(errorNumber) + " in " + listName_ +
                          " at line " + std::to_string(lineNumber_ + 1) + ": part " +
                          std::to_string(partNumber) + " not sent to the rest of the list");
    pass_.readFailed = true;
    pass_.errorNumber = errorNumber;
    return pass_;
  }

  const std::string listName_;
  TextReader reader_;
  Console& out_;
  Console& err_;
  const std::function<void()>& lineSkipped_;
  GroupPass pass_;
  int lineNumber_ = 0;  // every line read, comments and blank lines included
  bool warnedOfUnixLineEnds_ = false;
};

}  // namespace

GroupPass sendToGroup(SendRequest& request, FileSystem& fileSystem, Console& out, Console& err,
                      const SendStep& sendOne, const std::function<void()>& lineSkipped) {
  // Shown and opened upper-cased, so the extension too: "#staff" is the file STAFF.GRP.
  const std::string listName = upperCase(groupListName(request.groupArg));
  out.writePiece(kProcessingLabel);
  out.writePiece(listName);
  out.endLine();
  out.endLine();

  Result<TextReader> list = openTextReader(fileSystem, listName);
  if (!list.ok()) {
    GroupPass pass;
    pass.listOpened = false;
    pass.errorNumber = list.errorNumber();
    return pass;
  }
  ListPass pass(listName, std::move(list).value(), out, err, lineSkipped);
  return pass.run(request, sendOne);
}

}  // namespace quorvel
