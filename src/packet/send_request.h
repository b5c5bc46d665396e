// The addressing of the message being posted, one for the run. Filled from the command line;
// in group mode every recipient line overwrites packetId, toName, conference and statusFlag.
#pragma once

#include <string>
#include <string_view>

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

// How the report lines end for a status flag. The public text brings its own blank, so a public
// line shows two blanks after the conference, a private one one.
inline std::string_view privacyText(char statusFlag) {
  return statusFlag == '*' ? "and is considered ** PRIVATE **" : " and is considered Public";
}

}  // namespace quorvel
