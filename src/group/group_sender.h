// Sends the current part once to every recipient line of the group list, each to the packet,
// recipient, conference and privacy of its line. The list is opened and read anew every part.
#pragma once

#include <functional>
#include <string_view>

#include "group/group_line.h"
#include "packet/send_request.h"
#include "platform/file_system.h"
#include "text/status.h"

namespace quorvel {

// What sending to one recipient asks of the run: go on with the next line, or stop the run.
enum class AfterSend { goOn, stopRun };
// Sends one message to the addressing it is given.
using SendStep = std::function<AfterSend(const SendRequest&)>;

// What a pass over the list meets, as it happens, in order with the sends. The driver tells the
// user; listName is the name the list is opened under.
class GroupReport {
 public:
  virtual ~GroupReport() = default;
  // Before the list is opened.
  virtual void listOpening(std::string_view listName) = 0;
  // A recipient line, right before its send step runs.
  virtual void recipientAddressed(const GroupLine& recipient) = 0;
  // A line that cannot be addressed; lines count from 1, comments and blank lines included.
  virtual void lineSkipped(std::string_view listName, int lineNumber) = 0;
  // Reading line lineNumber failed; the rest of the list is not sent this part.
  virtual void readFailed(std::string_view listName, int lineNumber, int errorNumber) = 0;
};

struct GroupPass {
  bool listOpened = true;     // false: take the group-file error exit (errorNumber tells why)
  bool stoppedRun = false;    // a send step asked to stop
  bool skippedLines = false;  // a line could not be addressed and was skipped
  int errorNumber = 0;        // why the list did not open, or why reading it failed
  bool readFailed = false;    // the rest of the list was not sent
};

// Each recipient's send gets a copy of request with that line's packetId, toName, conference and
// statusFlag; request itself is not changed.
GroupPass sendToGroup(const SendRequest& request, FileSystem& fileSystem, GroupReport& report,
                      const SendStep& sendOne);

}  // namespace quorvel
