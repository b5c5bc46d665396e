// Preloaded into the program by end-to-end tests to make calls fail that a local disk never
// fails: QUORVEL_FAULT=close makes closing a packet (a file whose name ends in .MSG) report EIO
// after it closed, as network file systems do; QUORVEL_FAULT=ftruncate refuses to cut one back;
// QUORVEL_FAULT=libzip makes loading libzip fail, as on a system without it; QUORVEL_FAULT=fstat
// makes every fstat of an empty packet (one just created) fail with EIO.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

bool isPacket(int fd) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  return std::string_view(target, static_cast<std::size_t>(length)).ends_with(".MSG");
}

bool faultChosen(const char* call) {
  const char* chosen = std::getenv("QUORVEL_FAULT");
  return chosen != nullptr && std::strcmp(chosen, call) == 0;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int close(int fd) {
  static const auto real = next<int (*)(int)>("close");
  const bool fail = faultChosen("close") && isPacket(fd);
  const int result = real(fd);
  if (fail && result == 0) {
    errno = EIO;
    return -1;
  }
  return result;
}

extern "C" int ftruncate(int fd, off_t length) {
  static const auto real = next<int (*)(int, off_t)>("ftruncate");
  if (faultChosen("ftruncate") && isPacket(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, length);
}

extern "C" int fstat(int fd, struct stat* status) {
  static const auto real = next<int (*)(int, struct stat*)>("fstat");
  const int result = real(fd, status);
  if (result == 0 && faultChosen("fstat") && status->st_size == 0 && isPacket(fd)) {
    errno = EIO;
    return -1;
  }
  return result;
}

extern "C" void* dlopen(const char* file, int flags) {
  static const auto real = next<void* (*)(const char*, int)>("dlopen");
  if (faultChosen("libzip") && file != nullptr && std::string_view(file).starts_with("libzip")) {
    return nullptr;
  }
  return real(file, flags);
}
