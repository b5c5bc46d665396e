// The run: command line, report, text file, and the loop that posts one part after another.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace quorvel {

// arguments as the host gave them (after the program name). Returns the exit status.
int runProgram(const std::vector<std::string>& arguments, const Platform& platform);

}  // namespace quorvel
