// Preloaded into the program by end-to-end tests to make calls fail that a local disk never
// fails.
//
// QUORVEL_FAULT=<call>:<n>[:<kind>] makes the n-th call (from 1, counted in the process) of one
// call fail; only calls on files in the run's folder count (QUORVEL_FAULT_DIR, else the current
// directory, the folder itself included), so that the loader, libraries and the terminal do not
// shift the count. <kind> is an errno name (EIO when left out) or "short": a write or read that
// moves only part of its bytes, really, and says so (EIO on a call that moves none). n = 0 fails
// nothing and only counts. A failed close still closes, as the kernel's does.
// QUORVEL_FAULT_COUNT=<file> keeps in the file how many calls of the chosen kind the process has
// made so far, for the largest n worth trying. Calls: open, openat, pread, pwrite, write, fsync,
// fdatasync, rename, renameat2, unlink, unlinkat, ftruncate, fstat, close, flock (their 64-bit
// and fortified names count as them).
//
// The older modes, without a colon: QUORVEL_FAULT=close makes closing a packet (a file whose
// name ends in .MSG) report EIO after it closed, as network file systems do;
// QUORVEL_FAULT=ftruncate refuses to cut one back; QUORVEL_FAULT=libzip makes loading libzip
// fail, as on a system without it; QUORVEL_FAULT=fstat makes every fstat of an empty packet (one
// just created) fail with EIO.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The calls the shim stands in for, looked up on first use: the program's libraries may make
// one before the shim's initialisation has run.
auto realOpen() {
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  return real;
}
auto realOpenat() {
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
  return real;
}
auto realPread() {
  static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return real;
}
auto realPwrite() {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return real;
}
auto realWrite() {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  return real;
}
auto realFsync() {
  static const auto real = next<int (*)(int)>("fsync");
  return real;
}
auto realFdatasync() {
  static const auto real = next<int (*)(int)>("fdatasync");
  return real;
}
auto realRename() {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  return real;
}
auto realRenameat2() {
  static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  return real;
}
auto realUnlink() {
  static const auto real = next<int (*)(const char*)>("unlink");
  return real;
}
auto realUnlinkat() {
  static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
  return real;
}
auto realFtruncate() {
  static const auto real = next<int (*)(int, off_t)>("ftruncate");
  return real;
}
auto realFstat() {
  static const auto real = next<int (*)(int, struct stat*)>("fstat");
  return real;
}
auto realClose() {
  static const auto real = next<int (*)(int)>("close");
  return real;
}
auto realFlock() {
  static const auto real = next<int (*)(int, int)>("flock");
  return real;
}
auto realDlopen() {
  static const auto real = next<void* (*)(const char*, int)>("dlopen");
  return real;
}

constexpr int kShort = -1;  // the kind of a partial transfer

struct ErrnoName {
  const char* name;
  int value;
};
constexpr ErrnoName kErrnoNames[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EINTR", EINTR},   {"EACCES", EACCES},
    {"EPERM", EPERM},   {"EROFS", EROFS},   {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},
    {"ENOENT", ENOENT}, {"EEXIST", EEXIST}, {"EBADF", EBADF},   {"EAGAIN", EAGAIN},
    {"ENOMEM", ENOMEM}, {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"EXDEV", EXDEV},
    {"EBUSY", EBUSY},   {"EINVAL", EINVAL}, {"ENOLCK", ENOLCK}, {"ENOSYS", ENOSYS},
};

// What the environment asked for, read once when the shim is loaded: the program's own
// interposed calls may come from a signal handler, which must not parse or allocate.
struct Fault {
  char legacy[16] = "";  // an older mode, by its name
  char call[16] = "";    // the call counted
  long nth = 0;          // the call that fails; 0: none
  int kind = EIO;        // an errno value or kShort
  char folder[PATH_MAX] = "";
  std::size_t folderLength = 0;
  int countFd = -1;
  std::atomic<long> seen{0};
};
constinit Fault fault;

[[noreturn]] void refuse(const char* what, const char* value) {
  std::fprintf(stderr, "fault shim: %s: %s\n", what, value);
  std::abort();
}

__attribute__((constructor)) void readFault() {
  const char* chosen = std::getenv("QUORVEL_FAULT");
  if (chosen == nullptr) return;
  const char* colon = std::strchr(chosen, ':');
  if (colon == nullptr) {
    std::snprintf(fault.legacy, sizeof fault.legacy, "%s", chosen);
    return;
  }
  const auto callLength = static_cast<std::size_t>(colon - chosen);
  if (callLength == 0 || callLength >= sizeof fault.call) refuse("no such call", chosen);
  std::memcpy(fault.call, chosen, callLength);
  char* end = nullptr;
  fault.nth = std::strtol(colon + 1, &end, 10);
  if (end == colon + 1 || fault.nth < 0 || (*end != '\0' && *end != ':')) {
    refuse("no call number", chosen);
  }
  if (*end == ':') {
    const char* kind = end + 1;
    if (std::strcmp(kind, "short") == 0) {
      fault.kind = kShort;
    } else {
      const auto known =
          std::find_if(std::begin(kErrnoNames), std::end(kErrnoNames),
                       [&](const ErrnoName& e) { return !std::strcmp(e.name, kind); });
      if (known == std::end(kErrnoNames)) refuse("no such kind", kind);
      fault.kind = known->value;
    }
  }
  const char* folder = std::getenv("QUORVEL_FAULT_DIR");
  if (folder != nullptr ? realpath(folder, fault.folder) == nullptr
                        : getcwd(fault.folder, sizeof fault.folder) == nullptr) {
    refuse("no folder", folder != nullptr ? folder : ".");
  }
  fault.folderLength = std::strlen(fault.folder);
  if (const char* count = std::getenv("QUORVEL_FAULT_COUNT")) {
    fault.countFd = realOpen()(count, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fault.countFd < 0) refuse("cannot write the count to", count);
  }
}

bool legacyChosen(const char* mode) { return std::strcmp(fault.legacy, mode) == 0; }

bool inFolder(std::string_view path) {
  const std::string_view folder(fault.folder, fault.folderLength);
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// What the descriptor names, as /proc shows it; empty for one it cannot tell.
std::string_view descriptorPath(int fd, char (&target)[PATH_MAX]) {
  char link[40];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  return length <= 0 ? std::string_view() : std::string_view(target, static_cast<size_t>(length));
}

bool descriptorInFolder(int fd) {
  char target[PATH_MAX];
  return inFolder(descriptorPath(fd, target));
}

// The path as an absolute one without "." or ".." steps (lexically, as the program names
// files), from the folder of at (AT_FDCWD: the current directory); false when it is too long.
bool absolutePath(int at, const char* path, char (&into)[2 * PATH_MAX]) {
  std::size_t length = 0;
  if (path[0] != '/') {
    char base[PATH_MAX];
    std::string_view folder;
    if (at == AT_FDCWD) {
      if (getcwd(base, sizeof base) != nullptr) folder = base;
    } else {
      folder = descriptorPath(at, base);
    }
    if (folder.empty()) return false;
    std::memcpy(into, folder.data(), folder.size());
    length = folder.size();
  }
  for (const char* step = path; *step != '\0';) {
    while (*step == '/') ++step;
    const char* stepEnd = step;
    while (*stepEnd != '\0' && *stepEnd != '/') ++stepEnd;
    const std::string_view name(step, static_cast<std::size_t>(stepEnd - step));
    if (name == "..") {
      while (length > 0 && into[length - 1] != '/') --length;
      if (length > 0) --length;
    } else if (!name.empty() && name != ".") {
      if (length + 1 + name.size() >= sizeof into) return false;
      into[length++] = '/';
      std::memcpy(into + length, name.data(), name.size());
      length += name.size();
    }
    step = stepEnd;
  }
  if (length == 0) into[length++] = '/';
  into[length] = '\0';
  return true;
}

bool pathInFolder(int at, const char* path) {
  char absolute[2 * PATH_MAX];
  return path != nullptr && absolutePath(at, path, absolute) && inFolder(absolute);
}

bool chosen(const char* call) { return fault.call[0] != '\0' && !std::strcmp(fault.call, call); }

// Counts a call of the chosen kind when it is on a file of the folder: true for the one that is
// to fail.
bool strikes(bool inTheFolder) {
  if (!inTheFolder) return false;
  const long count = ++fault.seen;
  if (fault.countFd >= 0) {
    char digits[24];
    const int width = std::snprintf(digits, sizeof digits, "%20ld\n", count);
    (void)realPwrite()(fault.countFd, digits, static_cast<std::size_t>(width), 0);
  }
  return count == fault.nth;
}

bool strikesDescriptor(const char* call, int fd) {
  return chosen(call) && strikes(descriptorInFolder(fd));
}
bool strikesPath(const char* call, int at, const char* path) {
  return chosen(call) && strikes(pathInFolder(at, path));
}
bool strikesEitherPath(const char* call, int fromAt, const char* from, int toAt, const char* to) {
  return chosen(call) && strikes(pathInFolder(fromAt, from) || pathInFolder(toAt, to));
}

int failWith(int kind) {
  errno = kind == kShort ? EIO : kind;
  return -1;
}

// Part of the count moved: at least one byte, never all of them; a single byte cannot be cut.
std::size_t shortened(std::size_t count) { return count > 1 ? count / 2 : count; }

bool isPacket(int fd) {
  char target[PATH_MAX];
  return descriptorPath(fd, target).ends_with(".MSG");
}

mode_t modeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(arguments, unsigned))
             : 0;
}

int faultedOpen(const char* path, int flags, mode_t mode) {
  if (strikesPath("open", AT_FDCWD, path)) return failWith(fault.kind);
  return realOpen()(path, flags, mode);
}

int faultedOpenat(int at, const char* path, int flags, mode_t mode) {
  if (strikesPath("openat", at, path)) return failWith(fault.kind);
  return realOpenat()(at, path, flags, mode);
}

ssize_t faultedPread(int fd, void* buffer, size_t count, off_t offset) {
  if (strikesDescriptor("pread", fd)) {
    if (fault.kind != kShort) return failWith(fault.kind);
    count = shortened(count);
  }
  return realPread()(fd, buffer, count, offset);
}

ssize_t faultedPwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (strikesDescriptor("pwrite", fd)) {
    if (fault.kind != kShort) return failWith(fault.kind);
    count = shortened(count);
  }
  return realPwrite()(fd, buffer, count, offset);
}

int faultedFtruncate(int fd, off_t length) {
  if (legacyChosen("ftruncate") && isPacket(fd)) return failWith(EIO);
  if (strikesDescriptor("ftruncate", fd)) return failWith(fault.kind);
  return realFtruncate()(fd, length);
}

int faultedFstat(int fd, struct stat* status) {
  if (strikesDescriptor("fstat", fd)) return failWith(fault.kind);
  const int result = realFstat()(fd, status);
  if (result == 0 && legacyChosen("fstat") && status->st_size == 0 && isPacket(fd)) {
    return failWith(EIO);
  }
  return result;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return faultedOpen(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return faultedOpen(path, flags, mode);
}

int __open_2(const char* path, int flags) { return faultedOpen(path, flags, 0); }
int __open64_2(const char* path, int flags) { return faultedOpen(path, flags, 0); }

int openat(int at, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return faultedOpenat(at, path, flags, mode);
}

int openat64(int at, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return faultedOpenat(at, path, flags, mode);
}

int __openat_2(int at, const char* path, int flags) { return faultedOpenat(at, path, flags, 0); }
int __openat64_2(int at, const char* path, int flags) { return faultedOpenat(at, path, flags, 0); }

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  return faultedPread(fd, buffer, count, offset);
}
ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  return faultedPread(fd, buffer, count, offset);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  return faultedPwrite(fd, buffer, count, offset);
}
ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  return faultedPwrite(fd, buffer, count, offset);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  if (strikesDescriptor("write", fd)) {
    if (fault.kind != kShort) return failWith(fault.kind);
    count = shortened(count);
  }
  return realWrite()(fd, buffer, count);
}

int fsync(int fd) {
  if (strikesDescriptor("fsync", fd)) return failWith(fault.kind);
  return realFsync()(fd);
}

int fdatasync(int fd) {
  if (strikesDescriptor("fdatasync", fd)) return failWith(fault.kind);
  return realFdatasync()(fd);
}

int rename(const char* from, const char* to) {
  if (strikesEitherPath("rename", AT_FDCWD, from, AT_FDCWD, to)) return failWith(fault.kind);
  return realRename()(from, to);
}

int renameat2(int fromAt, const char* from, int toAt, const char* to, unsigned flags) {
  if (strikesEitherPath("renameat2", fromAt, from, toAt, to)) return failWith(fault.kind);
  return realRenameat2()(fromAt, from, toAt, to, flags);
}

int unlink(const char* path) {
  if (strikesPath("unlink", AT_FDCWD, path)) return failWith(fault.kind);
  return realUnlink()(path);
}

int unlinkat(int at, const char* path, int flags) {
  if (strikesPath("unlinkat", at, path)) return failWith(fault.kind);
  return realUnlinkat()(at, path, flags);
}

int ftruncate(int fd, off_t length) { return faultedFtruncate(fd, length); }
int ftruncate64(int fd, off64_t length) { return faultedFtruncate(fd, length); }

int fstat(int fd, struct stat* status) { return faultedFstat(fd, status); }
int fstat64(int fd, struct stat64* status) {
  static_assert(sizeof(struct stat) == sizeof(struct stat64), "one stat on this system");
  return faultedFstat(fd, reinterpret_cast<struct stat*>(status));
}

int close(int fd) {
  const bool fail = (legacyChosen("close") && isPacket(fd)) || strikesDescriptor("close", fd);
  const int result = realClose()(fd);
  if (fail && result == 0) return failWith(fault.call[0] != '\0' ? fault.kind : EIO);
  return result;
}

int flock(int fd, int operation) {
  if (strikesDescriptor("flock", fd)) return failWith(fault.kind);
  return realFlock()(fd, operation);
}

void* dlopen(const char* file, int flags) {
  if (legacyChosen("libzip") && file != nullptr && std::string_view(file).starts_with("libzip")) {
    return nullptr;
  }
  return realDlopen()(file, flags);
}

}  // extern "C"
