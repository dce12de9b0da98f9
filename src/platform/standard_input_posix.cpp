#include "platform/standard_input.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/removal_slots.h"
#include "platform/write_all.h"

namespace hush {

namespace {

std::atomic<bool> handlersInstalled{false};

// unlink and nanosleep are safe in a signal handler.
void RemoveFile(const char* path) { unlink(path); }

void PauseAMillisecond() {
  const timespec pause{0, 1000000};
  nanosleep(&pause, nullptr);
}

// Run by the platform's interrupt handling, which then ends the process as
// the signal would have.
void RemoveSpools() { RemoveHeldPaths(RemoveFile, PauseAMillisecond); }

void InstallHandlers() {
  if (!handlersInstalled.exchange(true)) AddInterruptCleanup(RemoveSpools);
}

}  // namespace

namespace {

// A read shorter than this means the writer is slower than the scan; 0 when
// standard input is not a pipe whose size is known.
size_t shortRead = 0;

}  // namespace

void StandardInput::Prepare() {
#ifdef F_SETPIPE_SZ
  // 1 MiB, the usual most an unprivileged process may ask; a smaller pipe
  // (or not a pipe at all) is fine too.
  static bool done = false;
  if (!done) {
    done = true;
    fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
    const int size = fcntl(STDIN_FILENO, F_GETPIPE_SZ);
    if (size > 0) shortRead = static_cast<size_t>(size) / 16;
  }
#endif
}

size_t StandardInput::Read(unsigned char* into, size_t want) {
  size_t done = 0;
  while (done < want) {
    const ssize_t got = read(STDIN_FILENO, into + done, want - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
    // Behind a slower writer (a decoder), every few KiB it writes would wake
    // the scan for a copy of its own; a millisecond's wait lets the pipe
    // fill, so each wake-up takes more (about half the CPU behind ffmpeg).
    // A writer that fills the pipe meanwhile finds a full read and no wait.
    if (done < want && static_cast<size_t>(got) < shortRead) {
      const timespec pause{0, 1000000};
      nanosleep(&pause, nullptr);
    }
  }
  return done;
}

bool StandardInput::IsDirectory() {
  struct stat info {};
  return fstat(STDIN_FILENO, &info) == 0 && S_ISDIR(info.st_mode);
}

TemporaryFile::~TemporaryFile() { Remove(); }

bool TemporaryFile::Create(const std::string& directory, std::string& error) {
  Remove();
  std::string base = directory;
  if (base.empty()) {
    const char* tmp = getenv("TMPDIR");
    base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  if (base.back() != '/') base += '/';
  std::string pattern = base + ".hushkit-stdin-XXXXXX";
  InstallHandlers();
  // A signal between making the file and holding its name would leave the
  // file: this thread takes none meanwhile, and another waits for the slot.
  sigset_t interrupts, before;
  sigemptyset(&interrupts);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal);
  pthread_sigmask(SIG_BLOCK, &interrupts, &before);
  BeginMakingHeldFile();
  const int fd = mkostemp(&pattern[0], O_CLOEXEC);
  const int reason = errno;
  if (fd >= 0) {
    path_ = pattern;
    handle_ = fd;
    slot_ = TakeRemovalSlot(path_);
  }
  EndMakingHeldFile();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) {
    error = "cannot create a temporary file in " + base + ": " + std::strerror(reason);
    return false;
  }
  return true;
}

bool TemporaryFile::Write(const unsigned char* bytes, size_t length) {
  if (handle_ < 0) return false;
  if (WriteAll(handle_, bytes, length)) return true;
  failure_ = std::strerror(errno);
  return false;
}

bool TemporaryFile::FinishWriting() {
  if (handle_ < 0) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (close(fd) == 0) return true;
  failure_ = std::strerror(errno);
  return false;
}

void TemporaryFile::Remove() {
  FinishWriting();
  if (path_.empty()) return;
  unlink(path_.c_str());
  ReleaseRemovalSlot(slot_);
  slot_ = -1;
  path_.clear();
}

}  // namespace hush
