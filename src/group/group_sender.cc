#include "group/group_sender.h"

#include <string>
#include <utility>

#include "packet/packet_writer.h"
#include "text/error_numbers.h"
#include "text/text_reader.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

// One pass over an opened list: the reader, where it stands, and what the pass has met so far.
class ListPass {
 public:
  ListPass(std::string listName, TextReader reader, const SendRequest& request, GroupReport& report)
      : listName_(std::move(listName)),
        reader_(std::move(reader)),
        addressed_(request),
        report_(report) {}

  GroupPass run(const SendStep& sendOne) {
    for (;;) {
      const Result<bool> atEnd = reader_.atEndOfText();
      if (!atEnd.ok()) return readFailure(atEnd.status());
      if (atEnd.value()) return pass_;
      const Result<std::string_view> line = reader_.readLine();
      if (!line.ok()) {
        if (line.errorNumber() == error::kEndOfText) return pass_;
        return readFailure(line.status());
      }
      ++lineNumber_;
      AfterSend after = AfterSend::goOn;
      if (reader_.lastLineWasCut()) {
        // The rest of a long line is never taken for lines of its own.
        if (const Status skipped = reader_.skipRestOfLine(); !skipped.ok()) {
          return readFailure(skipped);
        }
        after = skip({lineNumber_, SkippedLine::Problem::tooLong, {}, {}});
      } else {
        after = handle(parseGroupLine(line.value()), sendOne);
      }
      if (after == AfterSend::stopRun) {
        pass_.stoppedRun = true;
        return pass_;
      }
    }
  }

 private:
  AfterSend handle(const GroupLine& line, const SendStep& sendOne) {
    switch (line.kind) {
      case GroupLine::Kind::comment:
      case GroupLine::Kind::blank:
        return AfterSend::goOn;
      case GroupLine::Kind::malformed:
        return skip({lineNumber_, SkippedLine::Problem::malformed, {}, {}});
      case GroupLine::Kind::recipient:
        break;
    }
    if (!isAcceptedPacketId(line.packetId)) {
      return skip({lineNumber_, SkippedLine::Problem::badPacketId, {}, line});
    }
    if (const ConferenceProblem problem = conferenceProblem(line.conference);
        problem != ConferenceProblem::none) {
      return skip({lineNumber_, SkippedLine::Problem::conference, problem, line});
    }
    // One copy of the request serves the whole pass; only the line's fields change.
    addressed_.packetId = line.packetId;
    addressed_.toName = line.toName;
    addressed_.toNameAsTyped = line.toNameAsTyped;
    addressed_.conference = line.conference;
    addressed_.statusFlag = line.statusFlag;
    report_.recipientAddressed(line, lineNumber_);
    return sendOne(addressed_);
  }

  AfterSend skip(const SkippedLine& skipped) {
    pass_.skippedLines = true;
    return report_.lineSkipped(listName_, skipped);
  }

  GroupPass readFailure(Status failure) {
    report_.readFailed(listName_, lineNumber_ + 1, failure);
    pass_.readFailed = true;
    pass_.status = failure;
    return pass_;
  }

  const std::string listName_;
  TextReader reader_;
  SendRequest addressed_;  // the request with the current line's addressing
  GroupReport& report_;
  GroupPass pass_;
  int lineNumber_ = 0;  // every line read, comments and blank lines included
};

}  // namespace

GroupPass sendToGroup(const SendRequest& request, FileSystem& fileSystem, Charset charset,
                      GroupReport& report, const SendStep& sendOne) {
  // Shown upper-cased, the extension too, and opened as typed: "#staff" shows STAFF.GRP and
  // reads staff.grp when there is one.
  const std::string listName = upperCase(groupListName(request.groupArg));
  report.listOpening(listName);
  Result<TextReader> list =
      openTextReader(fileSystem, groupListName(request.groupArgAsTyped), charset);
  if (!list.ok()) {
    GroupPass pass;
    pass.listOpened = false;
    pass.status = list.status();
    return pass;
  }
  ListPass pass(listName, std::move(list).value(), request, report);
  return pass.run(sendOne);
}

}  // namespace quorvel
