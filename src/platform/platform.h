// The few operating-system services a run needs; one implementation file per
// platform, chosen by the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hush {

// The separator used when the tool joins a directory and a name.
extern const char kPathSeparator;

// True for every character the platform accepts between path components.
bool IsPathSeparator(char c);

// True when two names in one directory name the same file.
bool SameFileName(const std::string& a, const std::string& b);

// Full path of the running executable.
bool GetExecutablePath(std::string& path);

// The current working directory, absolute.
bool CurrentWorkingDirectory(std::string& path);

// What a name in the file system stands for.
enum class FileKind {
  kMissing,       ///< nothing by that name, or a symbolic link that leads nowhere
  kRegularFile,
  kDirectory,
  kSymbolicLink,  ///< only for a directory entry: the link itself, not followed
  kOther,         ///< a device, pipe or socket
  kUnknown,       ///< the system could not look at it (e.g. no search right on the way there)
};

struct DirectoryEntry {
  std::string name;  ///< name within the listed directory, no directory part
  FileKind kind;     ///< the entry itself: a symbolic link is not followed
  FileKind leadsTo;  ///< what the name leads to: `kind`, or for a link what KindOfPath gives
};

// Every entry of `directory` but "." and "..", in the order the system gives
// them. False, with `error` the system's reason (e.g. "Permission denied"),
// when the directory cannot be listed to its end; `entries` then holds what
// came before the failure.
bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries, std::string& error);

// What `path` names, following symbolic links: never kSymbolicLink.
FileKind KindOfPath(const std::string& path);

// Lists the entries that match the wildcard in the last component of
// `searchSpec`, without "." and "..", in the order the system gives them.
// False when the search cannot start or nothing matches.
bool ListMatches(const std::string& searchSpec, std::vector<DirectoryEntry>& matches);

// A file whose whole content is replaced in place. An existing file keeps
// its identity and permissions, and the file system is spared the flush that
// cutting to zero or renaming over it would cause.
class InPlaceOutputFile {
 public:
  InPlaceOutputFile() = default;
  ~InPlaceOutputFile();
  InPlaceOutputFile(const InPlaceOutputFile&) = delete;
  InPlaceOutputFile& operator=(const InPlaceOutputFile&) = delete;

  // Opens `path` for writing, creating it when missing, and holds an
  // exclusive advisory lock on it until Close, so that runs rewriting the
  // same file take turns. An existing file with no write permission for
  // anyone is refused even where the user could write it anyway (root).
  // Never follows a symbolic link where the system has them, so a planted
  // link cannot redirect the write out of the directory. False, with
  // nothing open, when the file cannot be written.
  bool Open(const char* path);
  // Makes `length` bytes the file's whole content. When they are fewer than
  // the file held, it is cut first and written after, so that an
  // interruption leaves either the old content or the new length, never new
  // bytes followed by old ones. Files that have no length to cut (a device,
  // a pipe) are only written. False on failure.
  bool Replace(const unsigned char* bytes, size_t length);
  // False when the system reports a failure on closing, which can be a
  // write that failed late. Releases the lock.
  bool Close();

 private:
  bool WriteFromStart(const unsigned char* bytes, size_t length);
  bool CutAt(uint64_t length);

  intptr_t handle_ = -1;     ///< platform file handle; -1 when closed
  uint64_t oldLength_ = 0;  ///< bytes the file held when opened and locked; 0 for files without a length
};

// A seam for the kill cases: called by InPlaceOutputFile::Replace after a
// cut and before the write, so that a test build of the tool can die there.
// Null in the tools themselves.
extern void (*gBetweenCutAndWrite)();

// The reason InputFile::Open gives for a path that names nothing.
extern const char* const kNoSuchFile;

// Which file a name or a descriptor leads to: device and inode (volume
// serial and file index on Windows). Names differ; this does not.
struct FileIdentity {
  uint64_t device = 0;  ///< st_dev, or the volume serial number
  uint64_t file = 0;    ///< st_ino, or the file index within the volume
  bool operator==(const FileIdentity& other) const { return device == other.device && file == other.file; }
};

class OutputFile;

// Bytes read by every InputFile of the process so far: what progress
// lines count.
uint64_t BytesReadFromInputs();

// A regular file opened for sequential binary reading.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False, with nothing left open, unless `path` is a regular file that can
  // be read.
  bool Open(const std::string& path);
  // The same, with `reason` saying why not in words for a message: "no such
  // file or directory" (kNoSuchFile), "permission denied", "is a
  // directory", "not a regular file" (a FIFO, a device, a terminal), "a loop
  // of symbolic links", "name too long", or the system's own words.
  bool Open(const std::string& path, std::string& reason);
  // Fills `into` with up to `want` bytes from byte `offset` on; fewer only
  // at the end of the file or on a read error.
  size_t ReadAt(uint64_t offset, unsigned char* into, size_t want);
  // The same from where the last of these sequential reads ended.
  size_t Read(unsigned char* into, size_t want) {
    const size_t got = ReadAt(position_, into, want);
    position_ += got;
    return got;
  }
  // The file's size in bytes when it was opened; 0 when closed.
  uint64_t Size() const { return size_; }
  // The file's size now, from the open file (not its name); false on failure.
  bool CurrentSize(uint64_t& bytes) const;
  // Which file is open; false when none is.
  bool Identity(FileIdentity& identity) const;
  void Close();

 private:
  friend class OutputFile;  // copies from the open file
  intptr_t handle_ = -1;  ///< platform file handle; -1 when closed
  uint64_t size_ = 0;     ///< bytes in the file when it was opened
  uint64_t position_ = 0; ///< byte where the next sequential read starts
};

// Makes closed standard streams (0, 1, 2) harmless before any file is
// opened: a file that got descriptor 1 would take the results. Standard
// output is then a descriptor that fails every write, so that the loss is
// reported.
void GuardStandardStreams();

// Closes the descriptor under stdout (already flushed), so that a failure
// the system reports only on close is seen; false, with errno set, then.
// Later flushes of stdout have nothing to write.
bool CloseStandardOutput();

// Makes standard output carry bytes as they are (an audio file written
// there): Windows' C runtime would turn each LF into CR LF. Call before
// anything is written to it; nothing on POSIX.
void BinaryStandardOutput();

// True when the write that just failed with C runtime error `error` wrote
// to a pipe whose reader had gone (EPIPE; on Windows the runtime says
// EINVAL and keeps the system's code apart).
bool WriteFoundBrokenPipe(int error);

// A full file-size limit makes writes fail (EFBIG) instead of killing the
// process, so that the file being written can be removed.
void IgnoreFileSizeSignal();

// A reader that went away makes writes to it fail (EPIPE) instead of
// ending the process.
void IgnoreBrokenPipe();
// Ends the process as SIGPIPE would have (status 141 in a shell), once a
// run that ignored it has removed its files (a spool); nothing on Windows,
// which has no such signal.
void EndByBrokenPipe();

// While deferred, SIGINT, SIGTERM and SIGHUP (Ctrl-C and the console's
// close on Windows) only mark the run as interrupted, so that the files in
// flight can be removed; outside, they end the process at once as usual.
void DeferInterrupts(bool on);
// The signal that interrupted the run; 0 when none did.
int PendingInterrupt();
// Ends the process as the pending signal would have (status 128 + n in a
// shell); nothing when none is pending.
void EndIfInterrupted();
// Once the run's one output is in place, an interrupt can no longer keep
// the old file: from then to the end of the process interrupts are dropped,
// so that the run ends as it would have, with its last lines and its own
// status, never 128 + n with the new file in place.
void DropLateInterrupts();

// Removes files of the run (spools, say) when an interrupt ends it: called
// before the process ends, from the handler or from EndIfInterrupted, so it
// may do only what a signal handler may. Installs the interrupt handling
// once; up to four of them.
using InterruptCleanup = void (*)();
void AddInterruptCleanup(InterruptCleanup cleanup);

}  // namespace hush
