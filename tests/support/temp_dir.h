#pragma once

#include <string>

namespace hush {

// The user and group a case drops root's rights to, so that file modes hold.
constexpr unsigned kNobodyId = 65534;

// True when nobody may reach `path` for `mode` (access(2)'s R_OK, X_OK...),
// every directory above it included. Asked in a child process that drops
// root's rights; false when they cannot be dropped. POSIX only.
bool NobodyMay(const std::string& path, int mode);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes. As root, TMPDIR is used only when
// nobody may enter it, so that a case can let nobody in.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Fills `directory` with one name of each kind a listing or an open meets:
// file.wav (1 byte), .hidden (empty), sub/ (a directory), fifo, to-file and
// to-sub (links to file.wav and sub), dangling (a link to nothing) and loop
// (a link to itself). POSIX only; false when one could not be made.
bool PlantOneOfEachKind(const std::string& directory);

}  // namespace hush
