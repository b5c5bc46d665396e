// Sends the current part once to every recipient line of the group list, each to the packet,
// recipient, conference and privacy of its line. The list is opened and read anew every part.
#pragma once

#include <functional>
#include <string_view>

#include "group/group_line.h"
#include "packet/message_header.h"
#include "packet/send_request.h"
#include "platform/file_system.h"
#include "text/status.h"

namespace quorvel {

// What sending to one recipient asks of the run: go on with the next line, or stop the run.
enum class AfterSend { goOn, stopRun };
// Sends one message to the addressing it is given.
using SendStep = std::function<AfterSend(const SendRequest&)>;

// A line that no message goes to, and why. Lines count from 1, comments and blank lines included.
struct SkippedLine {
  enum class Problem {
    malformed,    // no packet ID, recipient and conference
    tooLong,      // longer than a line may be: never a recipient, whatever it holds
    badPacketId,  // the packet ID cannot name a file in the current directory
    conference,   // boards would misfile the conference (conferenceProblem tells why)
  };
  int lineNumber = 0;
  Problem problem = Problem::malformed;
  ConferenceProblem conferenceProblem = ConferenceProblem::none;
  GroupLine line;  // the recipient line as parsed, for badPacketId and conference
};

// What a pass over the list meets, as it happens, in order with the sends. The driver tells the
// user; listName is the list's name as shown, upper-cased.
class GroupReport {
 public:
  virtual ~GroupReport() = default;
  // Before the list is opened.
  virtual void listOpening(std::string_view listName) = 0;
  // A recipient line (lineNumber counts from 1, as for skipped lines), right before its send
  // step runs.
  virtual void recipientAddressed(const GroupLine& recipient, int lineNumber) = 0;
  // A line that is not sent to; the report may stop the run.
  virtual AfterSend lineSkipped(std::string_view listName, const SkippedLine& skipped) = 0;
  // Reading line lineNumber failed; the rest of the list is not sent this part.
  virtual void readFailed(std::string_view listName, int lineNumber, Status failure) = 0;
};

struct GroupPass {
  bool listOpened = true;     // false: take the group-file error exit (status tells why)
  bool stoppedRun = false;    // a send step or the report asked to stop
  bool skippedLines = false;  // a line could not be addressed and was skipped
  Status status;              // why the list did not open, or why reading it failed
  bool readFailed = false;    // the rest of the list was not sent
};

// The list is read by charset (text_decoding.h). Each recipient's send gets request with that
// line's packetId, toName, conference and statusFlag, in one copy that serves the whole pass (valid
// for the send only); request itself is not changed.
GroupPass sendToGroup(const SendRequest& request, FileSystem& fileSystem, Charset charset,
                      GroupReport& report, const SendStep& sendOne);

}  // namespace quorvel
