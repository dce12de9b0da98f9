/*
 * Writes output files under temporary names that are then renamed into place, and keeps a results
 * file that grows by whole appends, through POSIX descriptors. An OutputFile goes through Create,
 * then Write or AppendRange, then Commit; handle_ and temporaryPath_ hold its state, and Discard,
 * called by Create, the destructor and a Commit that fails after closing, closes and unlinks what
 * they still name. AppendRange tries a copy inside the kernel first and goes through a buffer
 * where that is refused. AppendedFile locks its file in Open and keeps length_ as the size to
 * which a failed Append is cut back.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/output_file.h"
#include "platform/write_all.h"

namespace hush {

namespace {

// Longest part of the final name kept in the temporary name, so that the
// prefix and suffix still fit within the system's name limit.
constexpr size_t kNameKept = 200;
// The error of a copy whose source ends early.
const char* const kShortSource = "the input ended before the bytes it was parsed with";
// Bytes per copy step: the unit of progress reports.
constexpr size_t kCopyStep = 8u << 20;
// The buffer of a copy through user space.
constexpr size_t kBufferBytes = 1u << 20;

// Reads errno at the moment of the call, so it has to come before a clean-up such as close or
// unlink, which may change it.
std::string SystemReason() { return std::strerror(errno); }

// Joins the process id, a count and the low 24 bits of a clock, as in "4711-0-a3f09c". Over the
// first three attempts in one thread the middle number runs 0, 2, 4, since counter and attempt
// both grow. This only makes a clash unlikely: O_EXCL in Create decides.
std::string UniqueSuffix(unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  char text[64];
  std::snprintf(text, sizeof text, "%ld-%u-%llx", static_cast<long>(getpid()), counter++ + attempt,
                static_cast<unsigned long long>(ticks) & 0xFFFFFFull);
  return text;
}


// False with errno set; a source that ends early sets `shortSource`.
// The copies stop between steps once an interrupt is pending.
bool Interrupted() {
  if (PendingInterrupt() == 0) return false;
  // The copy then fails like any system call, and `unsupported` stays false, so no second copy
  // starts. AppendRange asks PendingInterrupt again to choose the message.
  errno = EINTR;
  return true;
}

// Adds to `done` as it goes. `unsupported` asks the caller to copy another way and is set only
// while `done` is 0; a failure after some bytes have been copied is final.
bool CopyInKernel(int from, uint64_t offset, uint64_t length, int to, const OutputFile::Progress& progress,
                  uint64_t& done, bool& unsupported, bool& shortSource) {
#ifdef __linux__
  loff_t at = static_cast<loff_t>(offset);
  while (done < length) {
    if (Interrupted()) return false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyStep, length - done));
    // The call advances `at`, not the source descriptor's own offset, so a shared source is left
    // where it was. The null output position means that `to` is written at its current offset,
    // after the earlier bytes.
    const ssize_t got = copy_file_range(from, &at, to, nullptr, want, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Systems or file systems without it: copy through user space instead.
      unsupported = done == 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
                                  errno == EOPNOTSUPP || errno == EBADF);
      return false;
    }
    if (got == 0) {
      shortSource = true;
      return false;
    }
    done += static_cast<uint64_t>(got);
    if (progress) progress(done);
  }
  return true;
#else
  (void)from, (void)offset, (void)length, (void)to, (void)progress, (void)done, (void)shortSource;
  unsupported = true;
  return false;
#endif
}

// Reads at offset + done, so a short read needs no special care: the next round goes on right
// after the bytes that came. `done` grows only once those bytes are written.
bool CopyThroughBuffer(int from, uint64_t offset, uint64_t length, int to, const OutputFile::Progress& progress,
                       uint64_t& done, bool& shortSource) {
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBufferBytes]);
  uint64_t sinceReport = 0;
  while (done < length) {
    if (Interrupted()) return false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBufferBytes, length - done));
    const ssize_t got = pread(from, buffer.get(), want, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) {
      shortSource = true;
      return false;
    }
    if (!WriteAll(to, buffer.get(), static_cast<size_t>(got))) return false;
    done += static_cast<uint64_t>(got);
    sinceReport += static_cast<uint64_t>(got);
    // Reports about every 8 MiB and at the end: with full reads, a copy of 9 MiB reports at 8 MiB
    // and at 9 MiB. A zero length never enters the loop and reports nothing.
    if (progress && (sinceReport >= kCopyStep || done == length)) {
      progress(done);
      sinceReport = 0;
    }
  }
  return true;
}

// Renames without ever replacing an existing file.
bool RenameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  // The kernel checks the name and renames in one step, so no file can take the name in between.
  // Only an error that means the call or flag is not supported leads to the hard link; EEXIST and
  // the rest are final.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
#endif
  // A hard link fails when the name is taken, then the old name goes.
  if (link(from, to) == 0) {
    unlink(from);
    return true;
  }
  return false;
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& directory, const std::string& finalName, std::string& error) {
  Discard();
  // The longest name is 244 bytes: a dot, 200 kept bytes, a dot, at most 38 of suffix and 4 of
  // ".tmp".
  const std::string prefix = (directory.empty() ? std::string() : directory + "/") + "." +
                             finalName.substr(0, kNameKept) + ".";
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix + UniqueSuffix(attempt) + ".tmp";
    // O_EXCL makes a taken name, even a dangling link, fail with EEXIST, and the loop tries
    // another suffix. Other errors would not go away with a new name, so they end it.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      handle_ = fd;
      temporaryPath_ = std::move(path);  // cannot fail, so the file is always removed
      struct stat info {};
      if (fstat(fd, &info) == 0) identity_ = FileIdentity{static_cast<uint64_t>(info.st_dev), info.st_ino};
      return true;
    }
    if (errno != EEXIST) break;
  }
  error = "cannot create a temporary file in " + (directory.empty() ? std::string(".") : directory) + ": " +
          SystemReason();
  return false;
}

bool OutputFile::Write(const unsigned char* bytes, size_t length, std::string& error) {
  if (handle_ < 0) {
    error = "no file is open";
    return false;
  }
  // In steps, so that an interrupt stops a long write within one.
  size_t done = 0;
  // The test comes last so that an empty write also notices a pending interrupt. A write of 2.5
  // MiB takes steps of 1, 1 and 0.5 MiB.
  do {
    if (PendingInterrupt() != 0) {
      error = "interrupted";
      return false;
    }
    const size_t step = std::min(kBufferBytes, length - done);
    if (step > 0 && !WriteAll(handle_, bytes + done, step)) {
      error = "cannot write: " + SystemReason();
      return false;
    }
    done += step;
  } while (done < length);
  return true;
}

bool OutputFile::AppendRange(const std::string& sourcePath, uint64_t offset, uint64_t length,
                             const Progress& progress, std::string& error) {
  InputFile source;
  if (!source.Open(sourcePath)) {
    error = "cannot open " + sourcePath + ": " + SystemReason();
    return false;
  }
  if (!AppendRange(source, offset, length, progress, error)) {
    // Compares the text, not the pointer; only here is the path known, so the message can name the
    // file.
    if (error == kShortSource) error = sourcePath + " ended before the bytes it was parsed with";
    return false;
  }
  return true;
}

bool OutputFile::AppendRange(const InputFile& source, uint64_t offset, uint64_t length, const Progress& progress,
                             std::string& error) {
  if (handle_ < 0 || source.handle_ < 0) {
    error = "no file is open";
    return false;
  }
  const int from = static_cast<int>(source.handle_);
  const int to = static_cast<int>(handle_);
  uint64_t done = 0;
  bool unsupported = false, shortSource = false;
  bool ok = CopyInKernel(from, offset, length, to, progress, done, unsupported, shortSource);
  // Runs only when the kernel copied nothing, so `done` is still 0 and no byte is written twice.
  if (!ok && unsupported) ok = CopyThroughBuffer(from, offset, length, to, progress, done, shortSource);
  if (ok) return true;
  if (shortSource) {
    error = kShortSource;
  } else if (PendingInterrupt() != 0) {
    error = "interrupted";
  } else {
    error = "cannot write: " + SystemReason();
  }
  return false;
}

bool OutputFile::Commit(const std::string& finalPath, bool replace, std::string& error,
                        const std::vector<FileIdentity>& kept) {
  if (handle_ < 0) {
    error = "no file is open";
    return false;
  }
  // A late write failure (e.g. on a network file system) shows on close.
  const int closed = close(static_cast<int>(handle_));
  // Cleared whether or not close succeeded, so that Discard cannot close the number again when it
  // may already belong to another file.
  handle_ = -1;
  if (closed != 0) {
    error = "cannot write: " + SystemReason();
    Discard();
    return false;
  }
  std::string refusal;
  // Without `replace` no check is needed: RenameNoReplace itself refuses a taken name.
  if (replace && CheckOutputName(finalPath, true, kept, refusal) != NameRefusal::kNone) {
    error = finalPath + " " + refusal;
    Discard();
    return false;
  }
  // The rename is what replaces the old file: an interrupt that came while
  // this one was written keeps the old one.
  if (PendingInterrupt() != 0) {
    error = "interrupted";
    Discard();
    return false;
  }
  const bool renamed = replace ? rename(temporaryPath_.c_str(), finalPath.c_str()) == 0
                               : RenameNoReplace(temporaryPath_.c_str(), finalPath.c_str());
  if (!renamed) {
    error = errno == EEXIST ? finalPath + " already exists" : "cannot rename to " + finalPath + ": " + SystemReason();
    Discard();
    return false;
  }
  // The temporary name is gone; with an empty path, the Discard of the destructor does nothing to
  // the committed file.
  temporaryPath_.clear();
  return true;
}

// Can be called at any point and repeatedly, since both members are reset to their closed state.
void OutputFile::Discard() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
  if (!temporaryPath_.empty()) unlink(temporaryPath_.c_str());
  temporaryPath_.clear();
}

namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

NameRefusal CheckOutputName(const std::string& path, bool replace, const std::vector<FileIdentity>& kept,
                            std::string& reason) {
  struct stat info {};
  // A failing lstat, whatever its cause, counts as a free name.
  if (lstat(path.c_str(), &info) != 0) return NameRefusal::kNone;
  const FileIdentity identity{static_cast<uint64_t>(info.st_dev), info.st_ino};
  // Tested before `replace`, so an input is reported as kKept either way. Device and inode are
  // compared, so another hard link to an input is caught too.
  for (const FileIdentity& input : kept) {
    if (input == identity) {
      reason = "is an input of this run; an output never replaces an input, even with --force";
      return NameRefusal::kKept;
    }
  }
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
    const std::string kind = KindOf(info.st_mode);
    // A known kind gives "is a FIFO, not a regular file"; the fallback of KindOf starts with 'n'
    // and gives just "is not a regular file".
    reason = (kind[0] == 'a' ? "is " + kind + ", not a regular file" : "is " + kind) +
             "; --force replaces only regular files";
    return NameRefusal::kNotRegular;
  }
  if (!replace) {
    reason = "already exists; --force replaces it";
    return NameRefusal::kExists;
  }
  return NameRefusal::kNone;
}

AppendedFile::~AppendedFile() { Close(); }

bool AppendedFile::Open(const std::string& path, std::string& reason) {
  Close();
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    reason = S_ISDIR(info.st_mode) ? "is a directory" : "is not a regular file";
    return false;
  }
  // O_NONBLOCK: a FIFO put there since is refused below, not waited on.
  const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    reason = errno == EISDIR ? "is a directory" : SystemReason();
    return false;
  }
  // Asked again of the descriptor, since the name may have come to lead elsewhere after the stat
  // above.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    reason = "is not a regular file";
    close(fd);
    return false;
  }
  int locked;
  while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    reason = errno == EWOULDBLOCK ? "another run is appending to it" : SystemReason();
    close(fd);
    return false;
  }
  // Sets the status flags to O_APPEND alone, which drops O_NONBLOCK now that the file is known to
  // be a regular one.
  fcntl(fd, F_SETFL, O_APPEND);
  handle_ = fd;
  length_ = static_cast<uint64_t>(info.st_size);
  return true;
}

bool AppendedFile::ReadChunks(const std::function<bool(const char* bytes, size_t length)>& take,
                              std::string& reason) {
  std::unique_ptr<char[]> buffer(new char[1 << 16]);
  for (off_t at = 0;;) {
    const ssize_t got = pread(static_cast<int>(handle_), buffer.get(), 1 << 16, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = SystemReason();
      return false;
    }
    // A `take` that stops early is a success, not a failure. Chunks are up to 64 KiB and end
    // anywhere, so a line may span two of them.
    if (got == 0 || !take(buffer.get(), static_cast<size_t>(got))) return true;
    at += got;
  }
}

// length_ changes only when the cut succeeded. ftruncate would grow a shorter file with zero
// bytes, so `length` should not exceed the present size.
bool AppendedFile::CutTo(uint64_t length, std::string& reason) {
  if (ftruncate(static_cast<int>(handle_), static_cast<off_t>(length)) == 0) {
    length_ = length;
    return true;
  }
  reason = SystemReason();
  return false;
}

bool AppendedFile::Append(const unsigned char* bytes, size_t length) {
  if (handle_ < 0) {
    errno = EBADF;
    return false;
  }
  if (WriteAll(handle_, bytes, length)) {
    length_ += length;
    return true;
  }
  // With 1000 bytes in the file and 30 of 80 new ones written, the cut goes back to 1000. The cut
  // may change errno, so the write's error is put back for the caller.
  const int error = errno;
  std::string ignored;
  CutTo(length_, ignored);
  errno = error;
  return false;
}

bool AppendedFile::Close() {
  if (handle_ < 0) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  return close(fd) == 0;
}

bool IdentityOf(const std::string& path, FileIdentity& identity) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  identity = FileIdentity{static_cast<uint64_t>(info.st_dev), info.st_ino};
  return true;
}

bool StandardOutputIdentity(FileIdentity& identity) {
  struct stat info {};
  if (fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  identity = FileIdentity{static_cast<uint64_t>(info.st_dev), info.st_ino};
  return true;
}

bool StandardInputIdentity(FileIdentity& identity) {
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  identity = FileIdentity{static_cast<uint64_t>(info.st_dev), info.st_ino};
  return true;
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

bool CreateDirectories(const std::string& path, std::string& error) {
  struct stat info {};
  // For "/x/y" this makes "/x", then "/x/y"; starting at 1 keeps the root from becoming an empty
  // part. EEXIST is passed over even for a file, which the stat after the loop or the next mkdir
  // then refuses.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      error = "cannot create the directory " + part + ": " + SystemReason();
      return false;
    }
    if (slash == std::string::npos) break;
  }
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = path + " is not a directory";
    return false;
  }
  return true;
}

}  // namespace hush
