#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/path_text.h"
#include "platform/platform.h"
#include "platform/system_error.h"
#include "platform/write_all.h"

namespace hush {

const char kPathSeparator = '/';

bool IsPathSeparator(char c) { return c == '/'; }

bool SameFileName(const std::string& a, const std::string& b) { return a == b; }

bool CurrentWorkingDirectory(std::string& path) {
  std::string buffer(256, '\0');
  while (getcwd(&buffer[0], buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() >= 65536) return false;
    buffer.resize(buffer.size() * 2);
  }
  path = buffer.c_str();
  return true;
}

bool GetExecutablePath(std::string& path) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", &buffer[0], buffer.size());
    if (length <= 0) return false;
    // readlink truncates silently; a full buffer may mean a longer path.
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      path = buffer;
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegularFile;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kSymbolicLink;
  return FileKind::kOther;
}

}  // namespace

bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries, std::string& error) {
  entries.clear();
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    FileKind kind = FileKind::kOther;
    switch (entry->d_type) {
      case DT_REG: kind = FileKind::kRegularFile; break;
      case DT_DIR: kind = FileKind::kDirectory; break;
      case DT_LNK: kind = FileKind::kSymbolicLink; break;
      case DT_UNKNOWN: {
        // Some file systems leave the type to a look of its own.
        struct stat info {};
        kind = fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) == 0 ? KindOfMode(info.st_mode)
                                                                         : FileKind::kUnknown;
        break;
      }
      default: break;
    }
    const FileKind leadsTo = kind == FileKind::kSymbolicLink ? KindOfPath(JoinPath(directory, name)) : kind;
    entries.push_back(DirectoryEntry{name, kind, leadsTo});
  }
  const int failure = errno;
  closedir(dir);
  if (failure != 0) {
    error = std::strerror(failure);
    return false;
  }
  return true;
}

FileKind KindOfPath(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return KindOfMode(info.st_mode);
  return errno == ENOENT || errno == ENOTDIR ? FileKind::kMissing : FileKind::kUnknown;
}

bool ListMatches(const std::string& searchSpec, std::vector<DirectoryEntry>& matches) {
  matches.clear();
  const size_t slash = searchSpec.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : searchSpec.substr(0, slash));
  const std::string wildcard = slash == std::string::npos ? searchSpec : searchSpec.substr(slash + 1);

  std::vector<DirectoryEntry> entries;
  std::string ignored;
  // An error part-way keeps what was listed before it, as the walk always did.
  ListDirectory(directory, entries, ignored);
  for (DirectoryEntry& entry : entries) {
    if (fnmatch(wildcard.c_str(), entry.name.c_str(), FNM_PERIOD) == 0) matches.push_back(std::move(entry));
  }
  return !matches.empty();
}

void (*gBetweenCutAndWrite)() = nullptr;

InPlaceOutputFile::~InPlaceOutputFile() { Close(); }

bool InPlaceOutputFile::Open(const char* path) {
  Close();
  // No O_TRUNC: cutting to zero makes ext4 flush the file on close. Non-
  // blocking, so a FIFO planted in its place fails to open instead of
  // waiting for a reader; the flag does nothing to writes of a regular file.
  const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  bool created = false;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
    fd = open(path, flags);
    if (fd >= 0 || errno != ENOENT) break;
    // Only a file made here may lack write bits and still be written. The
    // mode applies only to the new file.
    fd = open(path, flags | O_CREAT | O_EXCL, 0666);
    created = fd >= 0;
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return false;
  // Held until Close: a second run waits here, then sees what the first
  // one left. Where the file system has no locks the list is still written.
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || (!created && (info.st_mode & 0222) == 0)) {
    close(fd);
    return false;
  }
  handle_ = fd;
  oldLength_ = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
  return true;
}

bool WriteAll(intptr_t handle, const unsigned char* bytes, size_t length) {
  const int fd = static_cast<int>(handle);
  while (length > 0) {
    const ssize_t put = write(fd, bytes, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    bytes += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

bool InPlaceOutputFile::WriteFromStart(const unsigned char* bytes, size_t length) {
  // Still at the start: opening put it there and a cut does not move it
  // (a pipe has no position to set).
  return WriteAll(handle_, bytes, length);
}

bool InPlaceOutputFile::CutAt(uint64_t length) {
  if (length > static_cast<uint64_t>(INT64_MAX)) return false;
  const int fd = static_cast<int>(handle_);
  if (ftruncate(fd, static_cast<off_t>(length)) == 0) return true;
  // As with O_TRUNC, a file that is not regular has no length to cut.
  struct stat info {};
  return errno == EINVAL && fstat(fd, &info) == 0 && !S_ISREG(info.st_mode);
}

bool InPlaceOutputFile::Replace(const unsigned char* bytes, size_t length) {
  if (handle_ < 0) return false;
  if (length < oldLength_) {
    if (!CutAt(length)) return false;
    if (gBetweenCutAndWrite != nullptr) gBetweenCutAndWrite();
    return WriteFromStart(bytes, length);
  }
  return WriteFromStart(bytes, length) && CutAt(length);
}

bool InPlaceOutputFile::Close() {
  if (handle_ < 0) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  oldLength_ = 0;
  return close(fd) == 0;
}

const char* const kNoSuchFile = "no such file or directory";

std::string SystemErrorText(uint32_t code) { return std::strerror(static_cast<int>(code)); }

namespace {

std::string OpenFailure(int error) {
  switch (error) {
    case ENOENT: return kNoSuchFile;
    case ENOTDIR: return "a part of the path is not a directory";
    case EACCES:
    case EPERM: return "permission denied";
    case EISDIR: return "is a directory";
    case ELOOP: return "a loop of symbolic links";
    case ENAMETOOLONG: return "name too long";
    default: break;
  }
  std::string words = SystemErrorText(static_cast<uint32_t>(error));
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] = static_cast<char>(words[0] - 'A' + 'a');
  return words;
}

}  // namespace

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path) {
  std::string reason;
  return Open(path, reason);
}

bool InputFile::Open(const std::string& path, std::string& reason) {
  Close();
  // Non-blocking so that a FIFO or device with a matching name cannot hang
  // the open; such files are refused right after. The flag does nothing to
  // reads of a regular file, so it stays set.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = OpenFailure(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    reason = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file";
    close(fd);
    return false;
  }
  // Read-ahead pays only for files longer than one read.
  if (info.st_size > (1 << 20)) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  handle_ = fd;
  size_ = static_cast<uint64_t>(info.st_size);
  return true;
}

namespace {
std::atomic<uint64_t> bytesReadFromInputs{0};  ///< bytes all InputFiles have read
}  // namespace

uint64_t BytesReadFromInputs() { return bytesReadFromInputs.load(std::memory_order_relaxed); }

size_t InputFile::ReadAt(uint64_t offset, unsigned char* into, size_t want) {
  if (handle_ < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return 0;
  const int fd = static_cast<int>(handle_);
  size_t done = 0;
  while (done < want) {
    const ssize_t got = pread(fd, into + done, want - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  bytesReadFromInputs.fetch_add(done, std::memory_order_relaxed);
  return done;
}

bool InputFile::CurrentSize(uint64_t& bytes) const {
  struct stat info {};
  if (handle_ < 0 || fstat(static_cast<int>(handle_), &info) != 0) return false;
  bytes = static_cast<uint64_t>(info.st_size);
  return true;
}

bool InputFile::Identity(FileIdentity& identity) const {
  struct stat info {};
  if (handle_ < 0 || fstat(static_cast<int>(handle_), &info) != 0) return false;
  identity = FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return true;
}

void InputFile::Close() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
  size_ = 0;
  position_ = 0;
}

void GuardStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Read-only, so that writing to a closed standard output still fails.
    const int placeholder = open("/dev/null", O_RDONLY);
    if (placeholder >= 0 && placeholder != fd) {
      dup2(placeholder, fd);
      close(placeholder);
    }
  }
}

bool CloseStandardOutput() {
  int closed = close(1);
  if (closed != 0 && errno == EINTR) closed = 0;  // closed all the same on Linux
  return closed == 0 || errno == EBADF;
}

void BinaryStandardOutput() {}

bool WriteFoundBrokenPipe(int error) { return error == EPIPE; }

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

void EndByBrokenPipe() {
  std::fflush(stderr);
  signal(SIGPIPE, SIG_DFL);
  raise(SIGPIPE);
}

namespace {

std::atomic<bool> deferring{false};  ///< interrupts only mark the run
std::atomic<int> pending{0};         ///< the first signal that came while deferred
std::atomic<bool> late{false};       ///< the output is in place: interrupts are dropped
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");
constexpr int kCleanups = 4;
std::atomic<InterruptCleanup> cleanups[kCleanups];  ///< what to remove before the process ends

void RunCleanups() {
  for (std::atomic<InterruptCleanup>& slot : cleanups) {
    if (const InterruptCleanup cleanup = slot.load()) cleanup();
  }
}

extern "C" void OnInterrupt(int signal) {
  if (late.load()) return;
  if (!deferring.load()) {
    RunCleanups();
    // Blocked until the handler returns, then delivered as if never caught.
    ::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  int none = 0;
  pending.compare_exchange_strong(none, signal);
}

void InstallInterruptHandlers() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now {};
    // A signal the caller ignores (a background job's SIGINT) stays ignored.
    if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

void DeferInterrupts(bool on) {
  if (on) InstallInterruptHandlers();
  deferring.store(on);
}

int PendingInterrupt() { return pending.load(); }

void AddInterruptCleanup(InterruptCleanup cleanup) {
  InstallInterruptHandlers();
  for (std::atomic<InterruptCleanup>& slot : cleanups) {
    InterruptCleanup none = nullptr;
    if (slot.load() == cleanup || slot.compare_exchange_strong(none, cleanup)) return;
  }
}

void DropLateInterrupts() {
  InstallInterruptHandlers();
  late.store(true);
  pending.store(0);
}

void EndIfInterrupted() {
  const int signal = pending.load();
  if (signal == 0) return;
  RunCleanups();
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace hush
