// The addressing of the message being posted, one for the run. Filled from the command line;
// in group mode every recipient line overwrites packetId, toName, conference and statusFlag.
#pragma once

#include <string>

namespace quorvel {

enum class SendMode { single, group };

struct SendRequest {
  std::string textFile;    // upper-cased
  std::string packetId;    // upper-cased
  std::string fromName;    // upper-cased, ";" made blanks
  std::string toName;      // upper-cased, ";" made blanks
  std::string subject;     // case kept, ";" made blanks; numbered for later parts
  std::string conference;  // upper-cased
  std::string groupArg;    // the conference as given, "#" included in group mode
  char statusFlag = ' ';   // '*' private, ' ' public
  SendMode mode = SendMode::single;
  int partNumber = 1;
};

}  // namespace quorvel
