// The options of the command line: leading arguments that begin with "-" (but not "-" alone), up
// to the first that does not or up to "--", and after the six fields every argument that is
// exactly one of the options (up to a "--" there).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/text_decoding.h"

namespace quorvel {

struct Options {
  bool help = false;
  bool version = false;
  bool quiet = false;
  bool dryRun = false;
  bool qwkeLines = true;                 // long fields as header lines at the top of the text
  bool replyArchive = false;             // --rep: the packets go into reply archives, BBSID.REP
  bool boardProfiles = true;             // --no-board: no post is checked against its board
  std::optional<std::string> boardFile;  // --board FILE: the board's packet to check against
  std::optional<std::string> replyTo;    // --reply-to N: the board's number of the message answered
  bool headers = false;                  // --headers: a reply archive gets HEADERS.DAT
  bool utf8 = false;                     // --utf8: text and fields as UTF-8, marked in HEADERS.DAT
  Charset charset = Charset::detect;     // how the text file and the group list are read
};

struct ParsedArguments {
  Options options;
  std::vector<std::string> command;          // the arguments after the options
  std::optional<std::string> unknownOption;  // set: a usage error naming it
};

ParsedArguments parseOptions(const std::vector<std::string>& arguments);

}  // namespace quorvel
