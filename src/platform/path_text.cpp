#include "platform/path_text.h"

#include "platform/platform.h"

namespace hush {

namespace {

// Where the last component of `path` starts.
size_t NameStart(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i;
  }
  return 0;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const size_t start = NameStart(path);
  if (start == 0) return "";
  if (start == 1) return path.substr(0, 1);
  return path.substr(0, start - 1);
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (IsPathSeparator(directory.back())) return directory + name;
  return directory + kPathSeparator + name;
}

std::string BaseName(const std::string& path) { return path.substr(NameStart(path)); }

std::string WithoutExtension(const std::string& path) {
  const size_t start = NameStart(path);
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= start) return path;
  return path.substr(0, dot);
}

}  // namespace hush
