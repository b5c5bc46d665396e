// quorvel-show's run: lists what reply packets hold, message by message, so a user can check a
// packet before the offline reader uploads it.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace quorvel {

// arguments as the host gave them (after the program name): the packets to list, or with
// "--check" first, the packets to check for what keeps them from taking more messages (65). Returns
// the exit status: 64 without a name, else that of the last file that failed (66: it cannot be
// read, 65: it is no whole packet), 0 when every file was listed.
int runShow(const std::vector<std::string>& arguments, const Platform& platform);

}  // namespace quorvel
