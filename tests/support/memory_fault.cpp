// Preloaded into a tool under test (LD_PRELOAD): the failures of a process
// short of memory, on cue, so that a case sees the same one every run.
//   HUSH_FAIL_NEW_OFF_MAIN=1  every operator new on a thread other than the
//                             main one throws std::bad_alloc: threads start,
//                             then find no room for their first allocations.
//   HUSH_FAIL_NEW_FROM=N      every operator new of N bytes or more throws.
//   HUSH_FAIL_COPY=TEXT       copy_file_range into a file whose path holds
//                             TEXT throws HUSH_FAIL_COPY_WITH: bad_alloc (the
//                             default), system_error or length_error.
//   HUSH_STALL_COPY=TEXT      copy_file_range into such a file waits 20 ms
//                             and says EINTR, again and again: a slow piece.
//   HUSH_FAULT_MARKS=DIR      DIR/failed and DIR/stalled appear when a copy
//                             first throws or stalls.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

bool OffMainThread() { return syscall(SYS_gettid) != getpid(); }

bool Refused(std::size_t size) {
  static const bool offMain = std::getenv("HUSH_FAIL_NEW_OFF_MAIN") != nullptr;
  static const char* const from = std::getenv("HUSH_FAIL_NEW_FROM");
  static const unsigned long long limit = from != nullptr ? std::strtoull(from, nullptr, 10) : 0;
  return (offMain && OffMainThread()) || (limit != 0 && size >= limit);
}

// Whether descriptor `fd` is a file whose path holds the text in `variable`.
bool PathHas(int fd, const char* variable) {
  const char* match = std::getenv(variable);
  if (match == nullptr || *match == '\0') return false;
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  return std::strstr(path, match) != nullptr;
}

void Mark(const char* name) {
  const char* directory = std::getenv("HUSH_FAULT_MARKS");
  if (directory == nullptr) return;
  char path[4096];
  std::snprintf(path, sizeof path, "%s/%s", directory, name);
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

}  // namespace

void* operator new(std::size_t size) {
  if (Refused(size)) throw std::bad_alloc();
  for (;;) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

extern "C" ssize_t copy_file_range(int from, loff_t* fromOffset, int to, loff_t* toOffset, size_t length,
                                   unsigned int flags) {
  using Copy = ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned int);
  static const Copy real = reinterpret_cast<Copy>(dlsym(RTLD_NEXT, "copy_file_range"));
  if (PathHas(to, "HUSH_FAIL_COPY")) {
    Mark("failed");
    const char* with = std::getenv("HUSH_FAIL_COPY_WITH");
    const std::string kind = with != nullptr ? with : "bad_alloc";
    if (kind == "system_error") throw std::system_error(EAGAIN, std::generic_category());
    if (kind == "length_error") throw std::length_error("vector::reserve");
    throw std::bad_alloc();
  }
  if (PathHas(to, "HUSH_STALL_COPY")) {
    Mark("stalled");
    usleep(20000);
    errno = EINTR;
    return -1;
  }
  return real(from, fromOffset, to, toOffset, length, flags);
}
