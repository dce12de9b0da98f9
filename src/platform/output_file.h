// New files that appear under their name only once complete: written under a
// temporary name in the target directory, then renamed. A crash, a kill or a
// full disk leaves at most a hidden temporary file, never a short file under
// the final name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace hush {

class OutputFile {
 public:
  OutputFile() = default;
  // Removes the temporary file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates a new empty temporary file in `directory` (empty: the current
  // one), named after `finalName` with a dot in front and a unique suffix.
  // Never opens an existing file. False, with `error` set, on failure.
  bool Create(const std::string& directory, const std::string& finalName, std::string& error);

  // Appends `length` bytes. False, with `error` set, on failure; with
  // "interrupted" once an interrupt is pending (asked between steps of
  // 1 MiB).
  bool Write(const unsigned char* bytes, size_t length, std::string& error);

  // Called with the bytes appended so far by one AppendRange.
  using Progress = std::function<void(uint64_t done)>;

  // Appends `length` bytes of the file at `sourcePath` from byte `offset`,
  // in constant memory (inside the kernel where the system can). False,
  // with `error` set, on failure or when the source holds fewer bytes.
  bool AppendRange(const std::string& sourcePath, uint64_t offset, uint64_t length, const Progress& progress,
                   std::string& error);
  // The same from a file already open, so that the bytes come from the file
  // that was parsed even if its name now leads elsewhere. Fails, with
  // "interrupted", once an interrupt is pending (see DeferInterrupts).
  bool AppendRange(const InputFile& source, uint64_t offset, uint64_t length, const Progress& progress,
                   std::string& error);

  // Closes the file and gives it the name `finalPath`. An existing file of
  // that name is replaced only when `replace` is set, and only when it is a
  // regular file (or a symbolic link, which is replaced as a link) that is
  // none of `kept` (the run's inputs); otherwise the commit fails and
  // nothing is touched. A failing close fails the commit, and so does a
  // pending interrupt ("interrupted"): the old file stays. On any failure
  // the temporary file is removed. False, with `error` set, on failure.
  bool Commit(const std::string& finalPath, bool replace, std::string& error,
              const std::vector<FileIdentity>& kept = {});

  // Closes and removes the temporary file; nothing when none is open.
  void Discard();

  // The temporary file's path while one is open; empty otherwise.
  const std::string& TemporaryPath() const { return temporaryPath_; }
  // Which file was created; it stays the same file once committed.
  const FileIdentity& Identity() const { return identity_; }

 private:
  intptr_t handle_ = -1;       ///< platform file handle; -1 when closed
  std::string temporaryPath_;  ///< where the file is written until it is committed
  FileIdentity identity_;      ///< of the file created; zero before Create
};

// A file of results that a run continues (hushkit's --resume): it reads
// what the file holds, cuts a torn last line, and appends whole lines. Each
// Append is one write to a file opened for appending, so a kill between two
// leaves only whole lines, and a kill inside one leaves a torn last line
// for the next run to cut.
class AppendedFile {
 public:
  AppendedFile() = default;
  ~AppendedFile();
  AppendedFile(const AppendedFile&) = delete;
  AppendedFile& operator=(const AppendedFile&) = delete;

  // Opens `path` for reading and appending, creating it when missing, and
  // takes an exclusive advisory lock without waiting. False, with nothing
  // open and `reason` saying why: "another run is appending to it" when a
  // lock is held, "is a directory", "is not a regular file", or the
  // system's words.
  bool Open(const std::string& path, std::string& reason);
  // Reads the content from the start, a chunk at a time, into `take`,
  // which returns false to stop. False, with `reason`, on failure.
  bool ReadChunks(const std::function<bool(const char* bytes, size_t length)>& take, std::string& reason);
  // Cuts the file to its first `length` bytes. False, with `reason`, on failure.
  bool CutTo(uint64_t length, std::string& reason);
  // Appends `length` bytes at the end. False, with errno (POSIX) or the last
  // error (Windows) set, on failure; what a failed write put (a full disk
  // takes part of it) is cut off again, so the file still ends where the
  // last whole append did.
  bool Append(const unsigned char* bytes, size_t length);
  // Releases the lock; false when the system reports a failure on closing,
  // which can be a write that failed late.
  bool Close();

 private:
  intptr_t handle_ = -1;  ///< platform file handle; -1 when closed
  uint64_t length_ = 0;   ///< bytes in the file after the last cut or whole append
};

// What an output may not be written over.
enum class NameRefusal {
  kNone,        ///< the name is free, or may be replaced
  kExists,      ///< something has the name, and replacing was not asked for
  kKept,        ///< the name leads to one of the files to keep (an input), whatever was asked
  kNotRegular,  ///< a directory, device, FIFO or socket has the name: never replaced
};

// Whether an output may take the name `path`. The name itself is looked at,
// not what a symbolic link there leads to (a link is replaced as a link).
// `reason` says why not, for a message after the path.
NameRefusal CheckOutputName(const std::string& path, bool replace, const std::vector<FileIdentity>& kept,
                            std::string& reason);

// The identity of the file `path` leads to, following links; false when
// there is none.
bool IdentityOf(const std::string& path, FileIdentity& identity);

// The identity of the file that standard output writes to; false when it
// is not a file on disk (a terminal, a pipe).
bool StandardOutputIdentity(FileIdentity& identity);
// The same for standard input (`< take.wav`), which an output must not
// replace either.
bool StandardInputIdentity(FileIdentity& identity);

// True when something (a file, a directory, a dangling link) has this name.
bool PathExists(const std::string& path);

// Creates the directory `path` and any missing parents. True when it exists
// as a directory afterwards; false, with `error` set, otherwise.
bool CreateDirectories(const std::string& path, std::string& error);

}  // namespace hush
