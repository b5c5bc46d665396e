// The run: command line, report, text file, and the loop that posts one part after another.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace quorvel {

class ArchiveFileSystem;

// arguments as the host gave them (after the program name). Returns the exit status. archives:
// the file system that --rep posts through (it wraps platform.fileSystem) and commits once the
// run ends, however it ends; without one, --rep is an unknown option.
int runProgram(const std::vector<std::string>& arguments, const Platform& platform,
               ArchiveFileSystem* archives = nullptr);

}  // namespace quorvel
