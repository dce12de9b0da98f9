// Preloaded into a tool under test (LD_PRELOAD): close() fails with EIO,
// after really closing, for every descriptor whose path holds the text in
// HUSH_FAIL_CLOSE. A late write failure as NFS or a quota reports it.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int close(int fd) {
  using Close = int (*)(int);
  static Close real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
  const char* match = std::getenv("HUSH_FAIL_CLOSE");
  char path[4096];
  ssize_t length = -1;
  if (match != nullptr && *match != '\0') {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    length = readlink(link, path, sizeof path - 1);
  }
  const int result = real(fd);
  if (length > 0) {
    path[length] = '\0';
    if (std::strstr(path, match) != nullptr) {
      errno = EIO;
      return -1;
    }
  }
  return result;
}
