// quorvel-show's run: lists what reply packets hold, message by message, so a user can check a
// packet before the offline reader uploads it.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace quorvel {

// arguments as the host gave them (after the program name): the packets to list, "--check"
// first to check them as a board would, "--json" to describe them in one JSON document
// (show_json.h), "--export N" and one packet to write a message's text (show_export.h), or
// "--help" ("-h") or "--version" as the first argument. Returns the exit status: 64 without a name,
// else that of the last file that failed (66: it cannot be read, 65: it is no whole packet, or with
// --check a problem was found), 0 when every file was listed or clean, or the help or version was
// asked for.
int runShow(const std::vector<std::string>& arguments, const Platform& platform);

}  // namespace quorvel
