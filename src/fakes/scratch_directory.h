// For tests against the real disk: a fresh temporary directory that is the current directory
// while the object lives, removed with all it holds at the end.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quorvel {

// The constructor notes where the process stands, makes a uniquely named directory under /tmp and
// enters it, so relative names, also those given to addFile and bytesOf, resolve there. The
// destructor goes back first and deletes the tree only if that worked. The current directory
// belongs to the whole process, so objects whose lives overlap must end in reverse order.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::array<char, PATH_MAX> cwd{};
    if (getcwd(cwd.data(), cwd.size()) == nullptr) throw std::runtime_error("getcwd");
    previous_ = cwd.data();
    std::string pattern = "/tmp/quorvel-scratch-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    directory_ = pattern;
    if (chdir(directory_.c_str()) != 0) throw std::runtime_error("chdir");
  }
  ~ScratchDirectory() {
    if (chdir(previous_.c_str()) != 0) return;
    // FTW_DEPTH reports a directory after its contents, since remove takes only empty ones;
    // FTW_PHYS has a symbolic link removed itself, not followed.
    nftw(
        directory_.c_str(),
        [](const char* path, const struct stat*, int, FTW*) { return std::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& directory() const { return directory_; }

  static void addFile(const std::string& hostName, const std::string& bytes) {
    std::ofstream(hostName, std::ios::binary) << bytes;
  }
  static std::string bytesOf(const std::string& hostName) {
    std::ifstream file(hostName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

 private:
  std::string previous_;
  std::string directory_;
};

}  // namespace quorvel
