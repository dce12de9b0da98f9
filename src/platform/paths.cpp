/*
 * Cuts and joins paths purely as text.
 */
#include "paths.h"

#include "platform.h"

std::string DirectoryOf(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    // For "/x" this is "", and JoinPath then puts the separator back.
    if (IsPathSeparator(path[i - 1])) return path.substr(0, i - 1);
  }
  return ".";
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  return directory + kPathSeparator + name;
}
