// Runs the built binaries as a user's shell would: in a scratch directory, with chosen
// arguments and environment, capturing both streams and the exit status.
#pragma once

#include <sys/types.h>
#include <filesystem>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::e2e {

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended the process; -2: hung
  std::string out;
  std::string err;
  long maxResidentKiB = 0;  // the program's peak memory
};

struct Launch {
  std::vector<std::string> arguments;
  std::filesystem::path directory;
  std::vector<std::string> environment = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
  bool removeDirectoryFirst = false;  // run in a current directory that no longer exists
  bool onTerminal = false;            // both streams on a pseudo-terminal (out holds them all)
  bool outputClosed = false;          // standard output is a pipe nobody reads: writes fail
  long fileSizeLimit = 0;             // bytes a file may grow to (ulimit -f); 0: no limit
  long openFileLimit = 0;             // descriptors the program may hold (ulimit -n); 0: no limit
  // In a process group of its own (start only), which a test signals as a whole the way a
  // terminal's Ctrl+C signals its foreground job.
  bool ownProcessGroup = false;
  // Run as this user, in its primary group and no other (needs root), for tests of permissions,
  // which mean nothing to root.
  std::optional<uid_t> user = std::nullopt;
  // Seconds the program may be silent with its streams open before it counts as hung (run only).
  int hangSeconds = 30;
  // Standard input is a pipe that these bytes are written into, then closed (run only, not on a
  // terminal); unset: /dev/null.
  std::optional<std::string> input = std::nullopt;
  // Standard input reads this descriptor instead of /dev/null (start only): a pipe whose writing
  // end the test holds, say.
  int inputDescriptor = -1;
};

Outcome run(const std::string& binary, const Launch& launch);

// Starts the program with both streams on /dev/null and returns at once, for tests that signal
// it while it runs. The process id of the program.
pid_t start(const std::string& binary, const Launch& launch);
// Its exit status once it ends; when it has not ended within the seconds given, it is killed
// and -2 comes back.
int waitForExit(pid_t program, int seconds);
// The same wait, giving the raw status of waitpid (for WIFSIGNALED and WTERMSIG); -1 when the
// program had to be killed.
int waitForWaitStatus(pid_t program, int seconds);
// The processes whose parent is the one given (found in /proc).
std::vector<pid_t> childrenOf(pid_t parent);

// "Line 1" to "Line count", each ended by CR LF.
std::string dosLines(int count);
// count lines of 998 "x" each ended by CR LF, written to file one by one so that a text of many
// megabytes never stands in the test's own memory.
void writeWideLines(const std::filesystem::path& file, int count);

// A fresh directory under the system's temporary one, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const;
  std::optional<std::string> read(const std::string& name) const;
  // Names of the entries, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

}  // namespace quorvel::e2e
