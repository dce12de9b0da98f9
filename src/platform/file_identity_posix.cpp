/*
 * Tells files apart by metadata alone: lstat judges the name itself, stat the file behind its
 * links.
 */
#include <sys/stat.h>

#include "platform/file_identity.h"

namespace hush {

NameKind KindOfName(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return NameKind::kMissing;
  if (S_ISREG(info.st_mode)) return NameKind::kRegular;
  if (S_ISLNK(info.st_mode)) return NameKind::kLink;
  return NameKind::kOther;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  // Inode numbers repeat across file systems, so the device must match too.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace hush
