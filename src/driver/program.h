// The program: options and the early exits, the command line and its report, the text file, then
// the run (run.h), and the store committed however the run ends.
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
