#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace quorvel::e2e {

namespace {

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// The peak memory of a program counts the pages of the test process that the fork copied, up to
// the exec: what an earlier test freed goes back to the system first, so it does not count.
void releaseFreedMemory() { malloc_trim(0); }

// The primary group of the user the program is to run as, looked up before the fork.
gid_t groupOf(const Launch& launch) {
  if (!launch.user) return getgid();
  const passwd* entry = getpwuid(*launch.user);
  return entry != nullptr ? entry->pw_gid : static_cast<gid_t>(*launch.user);
}

// What the child runs, built before the fork: a child of a process with other threads (the fault
// tests run cases in threads) may call nothing that allocates, as another thread may have held
// the allocator's lock when the fork copied it.
struct Exec {
  std::vector<std::string> argv;
  std::vector<std::string> envp;
  std::vector<char*> argvPointers;
  std::vector<char*> envpPointers;
  gid_t group = 0;
};

Exec prepared(const std::string& binary, const Launch& launch) {
  Exec exec;
  exec.argv = {binary};
  exec.argv.insert(exec.argv.end(), launch.arguments.begin(), launch.arguments.end());
  exec.envp = launch.environment;
  exec.argvPointers = pointers(exec.argv);
  exec.envpPointers = pointers(exec.envp);
  exec.group = groupOf(launch);
  return exec;
}

[[noreturn]] void execute(const std::string& binary, const Launch& launch, const Exec& exec) {
  const gid_t group = exec.group;
  // Opened while the rights are still ours: another user may not reach the build folder (a
  // clone in a folder of mode 0700), and needs only to be let run the program itself.
  const int program = open(binary.c_str(), O_RDONLY | O_CLOEXEC);
  if (program < 0) _exit(127);
  // Then the user, so that the directory is entered with the user's rights.
  if (launch.user &&
      (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(*launch.user) != 0)) {
    _exit(123);
  }
  if (chdir(launch.directory.c_str()) != 0) _exit(120);
  if (launch.removeDirectoryFirst && rmdir(launch.directory.c_str()) != 0) _exit(121);
  if (launch.fileSizeLimit > 0) {
    const rlimit limit{static_cast<rlim_t>(launch.fileSizeLimit),
                       static_cast<rlim_t>(launch.fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(122);
  }
  if (launch.openFileLimit > 0) {
    const rlimit limit{static_cast<rlim_t>(launch.openFileLimit),
                       static_cast<rlim_t>(launch.openFileLimit)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(124);
  }
  signal(SIGPIPE, SIG_DFL);
  fexecve(program, exec.argvPointers.data(), exec.envpPointers.data());
  _exit(127);
}

// Reads both descriptors to their end without letting either pipe fill up, while input goes
// into inFd (non-blocking) as the program takes it; inFd is closed once it is all written or the
// program stops reading. False when the program fell silent for hangSeconds (half a minute unless
// set) without closing them.
bool drain(int outFd, int errFd, Outcome& outcome, int hangSeconds, int inFd = -1,
           std::string_view input = {}) {
  pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
  std::string* targets[2] = {&outcome.out, &outcome.err};
  int open = errFd >= 0 ? 2 : 1;
  while (open > 0) {
    if (poll(fds, 3, hangSeconds * 1000) <= 0) {
      for (const pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
      }
      return false;
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t count = input.empty() ? 0 : write(fds[2].fd, input.data(), input.size());
      if (count > 0) input.remove_prefix(static_cast<std::size_t>(count));
      if (input.empty() || (count < 0 && errno != EAGAIN)) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        targets[i]->append(buffer, static_cast<std::size_t>(count));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  if (fds[2].fd >= 0) close(fds[2].fd);
  return true;
}

int waitFor(pid_t child, long* maxResidentKiB = nullptr) {
  int raw = 0;
  rusage usage{};
  while (wait4(child, &raw, 0, &usage) < 0) {
  }
  if (maxResidentKiB != nullptr) *maxResidentKiB = usage.ru_maxrss;
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  return 128 + WTERMSIG(raw);
}

// A program that hangs fails its test instead of hanging the suite.
void finish(pid_t child, bool drained, Outcome& outcome) {
  if (!drained) {
    kill(child, SIGKILL);
    waitFor(child);
    outcome.status = -2;
    return;
  }
  outcome.status = waitFor(child, &outcome.maxResidentKiB);
}

}  // namespace

Outcome run(const std::string& binary, const Launch& launch) {
  Outcome outcome;
  const Exec exec = prepared(binary, launch);
  if (launch.onTerminal) {
    int master = -1;
    releaseFreedMemory();
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) throw std::runtime_error("forkpty failed");
    if (child == 0) execute(binary, launch, exec);
    // Reading the master ends in EIO once the child is gone.
    finish(child, drain(master, -1, outcome, launch.hangSeconds), outcome);
    return outcome;
  }
  int outPipe[2];
  int errPipe[2];
  int inPipe[2] = {-1, -1};
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
      (launch.input && pipe2(inPipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  // A program that ends without reading all of its input must not end the test with SIGPIPE.
  if (launch.input) signal(SIGPIPE, SIG_IGN);
  releaseFreedMemory();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(launch.input ? inPipe[0] : devNull, STDIN_FILENO);
    if (launch.outputClosed) close(outPipe[0]);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    execute(binary, launch, exec);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (launch.input) {
    close(inPipe[0]);
    (void)fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  }
  if (launch.outputClosed) {
    close(outPipe[0]);
    outPipe[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  finish(child,
         drain(outPipe[0], errPipe[0], outcome, launch.hangSeconds, inPipe[1],
               launch.input.value_or("")),
         outcome);
  return outcome;
}

std::string dosLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "Line " + std::to_string(i) + "\r\n";
  return text;
}

void writeWideLines(const std::filesystem::path& file, int count) {
  std::ofstream text(file, std::ios::binary);
  const std::string line = std::string(998, 'x') + "\r\n";
  for (int i = 0; i < count; ++i) text << line;
}

pid_t start(const std::string& binary, const Launch& launch) {
  const Exec exec = prepared(binary, launch);
  releaseFreedMemory();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (launch.ownProcessGroup) setpgid(0, 0);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(launch.inputDescriptor >= 0 ? launch.inputDescriptor : devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    execute(binary, launch, exec);
  }
  return child;
}

int waitForExit(pid_t program, int seconds) {
  const int raw = waitForWaitStatus(program, seconds);
  if (raw == -1) return -2;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

int waitForWaitStatus(pid_t program, int seconds) {
  for (int tenths = 0; tenths < seconds * 10; ++tenths) {
    int raw = 0;
    if (waitpid(program, &raw, WNOHANG) == program) return raw;
    usleep(100 * 1000);
  }
  kill(program, SIGKILL);
  waitFor(program);
  return -1;
}

std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (command) state ppid ...": the command may hold blanks and parentheses.
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream rest(line.substr(end + 1));
    char state = 0;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::write(const std::string& name, const std::string& bytes) const {
  std::ofstream file(path_ / name, std::ios::binary);
  file << bytes;
}

std::optional<std::string> ScratchDirectory::read(const std::string& name) const {
  std::ifstream file(path_ / name, std::ios::binary);
  if (!file.is_open()) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::vector<std::string> ScratchDirectory::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quorvel::e2e
