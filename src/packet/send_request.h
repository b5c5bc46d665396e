// The addressing of a message. The run's comes from the command line; in group mode every
// recipient's send gets a copy with the packetId, toName, conference and statusFlag of its line,
// and every part's send the subject of its part.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

enum class SendMode { single, group };

struct SendRequest {
  std::string textFile;  // upper-cased
  // The text file as typed: the file of that very name opens when there is one.
  std::string textFileAsTyped;
  // The text file was given as "-": the text comes from standard input.
  bool textFromStandardInput = false;
  std::string packetId;  // upper-cased
  std::string fromName;  // upper-cased, ";" made blanks
  std::string toName;    // upper-cased, ";" made blanks
  // The recipient as typed, ";" made blanks: an e-mail address keeps its case in the To: line.
  std::string toNameAsTyped;
  std::string subject;     // case kept, ";" made blanks
  std::string conference;  // upper-cased
  std::string groupArg;    // the conference as given, "#" included in group mode
  char statusFlag = ' ';   // '*' private, ' ' public
  SendMode mode = SendMode::single;
  // The conference as typed, not upper-cased: "#staff" reads staff.grp when there is one.
  std::string groupArgAsTyped;
  // The board's number of the message this one answers (--reply-to); 0 for none.
  std::uint32_t replyTo = 0;
  // The names and the subject are UTF-8 (--utf8), not CP437: cut between characters, only
  // ASCII letters upper-cased.
  bool utf8Fields = false;
};

}  // namespace quorvel
