// Sends the current part once to every recipient line of the group list, each to the packet,
// recipient, conference and privacy of its line. The list is opened and read anew every part.
#pragma once

#include <functional>

#include "packet/send_request.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "text/status.h"

namespace quorvel {

// What sending to one recipient asks of the run: go on with the next line, or stop the run.
enum class AfterSend { goOn, stopRun };
using SendStep = std::function<AfterSend(const SendRequest&)>;

struct GroupPass {
  bool listOpened = true;     // false: take the group-file error exit (errorNumber tells why)
  bool stoppedRun = false;    // a send step asked to stop
  bool skippedLines = false;  // a line could not be addressed and was skipped
  int errorNumber = 0;        // why the list did not open, or why reading it failed
  bool readFailed = false;    // the rest of the list was not sent
};

// Prints the "Processing Names In" line and, per recipient, its three lines on out; warnings
// (skipped lines, Unix line ends, a read failure) go to err. lineSkipped, when given, hears of
// every skipped line as it happens, in order with the sends. request's packetId, toName,
// conference and statusFlag hold the last recipient's values afterwards.
GroupPass sendToGroup(SendRequest& request, FileSystem& fileSystem, Console& out, Console& err,
                      const SendStep& sendOne, const std::function<void()>& lineSkipped = {});

}  // namespace quorvel
