// Runs the built binaries as a user's shell would: in a scratch directory, with chosen
// arguments and environment, capturing both streams and the exit status.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::e2e {

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended the process
  std::string out;
  std::string err;
};

struct Launch {
  std::vector<std::string> arguments;
  std::filesystem::path directory;
  std::vector<std::string> environment = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
  bool removeDirectoryFirst = false;  // run in a current directory that no longer exists
  bool onTerminal = false;            // both streams on a pseudo-terminal (out holds them all)
};

Outcome run(const std::string& binary, const Launch& launch);

// "Line 1" to "Line count", each ended by CR LF.
std::string dosLines(int count);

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
