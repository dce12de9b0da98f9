// Standard input as a byte stream, and temporary files that do not outlive
// the run: spools of a stream, removed at the end, on an error and when the
// process is stopped by SIGINT or SIGTERM (Ctrl+C or Ctrl+Break on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hush {

class StandardInput {
 public:
  // Readies standard input for reading a stream: binary reads where the
  // system has a text mode, and, for a pipe, a larger pipe buffer where the
  // system allows one, so that the writer runs ahead while a block is
  // scanned.
  static void Prepare();
  // Fills up to `want` bytes; fewer only at the end of the input or on an
  // error.
  static size_t Read(unsigned char* into, size_t want);
  // True when standard input is a directory (`< somedir`), which reads as
  // an error rather than as bytes.
  static bool IsDirectory();
};

class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates a new, empty file of a unique name in `directory`, or in the
  // system's temporary directory (TMPDIR) when it is empty, and opens it for
  // writing. False, with `error` saying why, when it cannot.
  bool Create(const std::string& directory, std::string& error);
  // Appends all `length` bytes; false on failure, with Failure() saying why.
  bool Write(const unsigned char* bytes, size_t length);
  // Closes the file for writing (it stays on disk); false when the system
  // reports a failure, with Failure() saying why.
  bool FinishWriting();
  // The system's words for the last failure of Write or FinishWriting ("No
  // space left on device"); empty when none failed.
  const std::string& Failure() const { return failure_; }
  // Where it is; empty before Create.
  const std::string& Path() const { return path_; }
  // Closes and removes the file now.
  void Remove();

 private:
  std::string path_;      ///< the file's path; empty when there is none
  intptr_t handle_ = -1;  ///< platform handle while writing; -1 otherwise
  int slot_ = -1;         ///< its place in the list of files removed on a signal
  std::string failure_;   ///< why the last write or close failed; empty when none did
};

}  // namespace hush
