// What a path names, and whether two paths name one file: for commands that
// must never write over one of their own inputs, nor over anything but a
// regular file.
#pragma once

#include <string>

namespace hush {

enum class NameKind {
  kMissing,  ///< nothing has this name
  kRegular,  ///< a regular file
  kLink,     ///< a symbolic link (not followed)
  kOther,    ///< a directory, device, FIFO, socket ...
};

// The kind of the name `path` itself, without following a final symbolic
// link (KindOfPath in platform.h follows it).
NameKind KindOfName(const std::string& path);

// True when both paths exist and name the same file (the same device and
// inode, or volume and file index), whatever their names; links followed.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace hush
