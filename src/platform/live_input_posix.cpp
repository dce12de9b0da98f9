#include "platform/live_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace hush {

LiveInput::~LiveInput() {
  if (handle_ != -1) close(static_cast<int>(handle_));
}

bool LiveInput::Open(const std::string& path, std::string& reason) {
  // Blocking: a FIFO's open waits for its writer, as a reader should. An
  // interrupt meanwhile ends the run as usual, for nothing was read yet.
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR && PendingInterrupt() == 0);
  if (fd < 0) {
    reason = errno == ENOENT ? "no such file or directory" : std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    reason = "is a directory";
    return false;
  }
  handle_ = fd;
  return true;
}

size_t LiveInput::ReadSome(unsigned char* into, size_t want) {
  const int fd = handle_ == -1 ? STDIN_FILENO : static_cast<int>(handle_);
  for (;;) {
    if (PendingInterrupt() != 0) return 0;
    // A signal cuts the wait short (poll is never restarted); the timeout
    // covers one that came just before it began.
    pollfd wait{fd, POLLIN, 0};
    const int ready = poll(&wait, 1, 200);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    const ssize_t got = read(fd, into, want);
    if (got > 0) return static_cast<size_t>(got);
    if (got == 0) return 0;
    if (errno == EINTR || errno == EAGAIN) continue;
    failure_ = std::strerror(errno);
    return 0;
  }
}

}  // namespace hush
