// New files that appear under their name only once complete: written under a
// temporary name in the target directory, then renamed. A crash, a kill or a
// full disk leaves at most a hidden temporary file, never a short file under
// the final name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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

  // Appends `length` bytes. False, with `error` set, on failure.
  bool Write(const unsigned char* bytes, size_t length, std::string& error);

  // Called with the bytes appended so far by one AppendRange.
  using Progress = std::function<void(uint64_t done)>;

  // Appends `length` bytes of the file at `sourcePath` from byte `offset`,
  // in constant memory (inside the kernel where the system can). False,
  // with `error` set, on failure or when the source holds fewer bytes.
  bool AppendRange(const std::string& sourcePath, uint64_t offset, uint64_t length, const Progress& progress,
                   std::string& error);

  // Closes the file and gives it the name `finalPath`. An existing file of
  // that name is replaced only when `replace` is set; otherwise the commit
  // fails and nothing is touched. On any failure the temporary file is
  // removed. False, with `error` set, on failure.
  bool Commit(const std::string& finalPath, bool replace, std::string& error);

  // Closes and removes the temporary file; nothing when none is open.
  void Discard();

  // The temporary file's path while one is open; empty otherwise.
  const std::string& TemporaryPath() const { return temporaryPath_; }

 private:
  intptr_t handle_ = -1;       ///< platform file handle; -1 when closed
  std::string temporaryPath_;  ///< where the file is written until it is committed
};

// True when something (a file, a directory, a dangling link) has this name.
bool PathExists(const std::string& path);

// Creates the directory `path` and any missing parents. True when it exists
// as a directory afterwards; false, with `error` set, otherwise.
bool CreateDirectories(const std::string& path, std::string& error);

}  // namespace hush
