// The run: command line, report, text file, and the loop that posts one part after another.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace quorvel {

// arguments as the host gave them (after the program name). Returns the exit status. The run
// posts into platform.packets, or with --rep into platform.archives, and commits that store
// once the run ends, however it ends.
int runProgram(const std::vector<std::string>& arguments, const Platform& platform);

}  // namespace quorvel
