// The few operating-system services a run needs; one implementation file per
// platform, chosen by the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The separator used when the tool joins a directory and a name.
extern const char kPathSeparator;

// True for every character the platform accepts between path components.
bool IsPathSeparator(char c);

// True when two names in one directory name the same file.
bool SameFileName(const std::string& a, const std::string& b);

// Full path of the running executable.
bool GetExecutablePath(std::string& path);

struct DirectoryEntry {
  std::string name;  ///< name within the searched directory, no directory part
  uint64_t size;     ///< size in bytes as the directory reports it
};

// Lists the entries that match the wildcard in the last component of
// `searchSpec`, without "." and "..", in the order the system gives them.
// False when the search cannot start or nothing matches.
bool ListMatches(const std::string& searchSpec, std::vector<DirectoryEntry>& matches);

// Creates `path` for binary writing, or cuts an existing file to length 0.
// Never follows a symbolic link where the system has them, so a planted link
// cannot redirect the write out of the directory. Null on failure.
std::FILE* CreateOutputFile(const char* path);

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
  // Fills `into` with up to `want` bytes; fewer only at the end of the file
  // or on a read error.
  size_t Read(unsigned char* into, size_t want);
  // Moves to byte `offset` from the start; false on failure.
  bool Seek(uint64_t offset);
  // The file's size in bytes now; 0 when it cannot be told.
  uint64_t Size() const;
  void Close();

 private:
  intptr_t handle_ = -1;  ///< platform file handle; -1 when closed
};
