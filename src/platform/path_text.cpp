#include "platform/path_text.h"

#include <cstddef>
#include <vector>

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

// The length of the root `path` starts with: "/", or on Windows C:\ or
// \\server\share\ or a separator alone (the current drive's root); 2 for
// Windows' C: without a separator; 0 for a relative path.
size_t RootLength(const std::string& path) {
  if (path.empty()) return 0;
  if (kPathSeparator == '/') return path[0] == '/' ? 1 : 0;
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && IsPathSeparator(path[2]) ? 3 : 2;
  if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    // \\server\share\: the root holds two components.
    size_t at = 2;
    for (int part = 0; part < 2 && at < path.size(); ++part) {
      while (at < path.size() && !IsPathSeparator(path[at])) ++at;
      if (at < path.size()) ++at;
    }
    return at;
  }
  return IsPathSeparator(path[0]) ? 1 : 0;
}

// The root of an absolute path, separators the platform's own.
std::string RootOf(const std::string& path) {
  std::string root = path.substr(0, RootLength(path));
  for (char& c : root) {
    if (IsPathSeparator(c)) c = kPathSeparator;
  }
  return root;
}

// The components after the root, without "", "." and "..", each ".."
// taking away the one before it (none above the root).
std::vector<std::string> ComponentsOf(const std::string& path) {
  std::vector<std::string> components;
  std::string part;
  const auto take = [&]() {
    if (part == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!part.empty() && part != ".") {
      components.push_back(part);
    }
    part.clear();
  };
  for (size_t i = RootLength(path); i < path.size(); ++i) {
    if (IsPathSeparator(path[i])) {
      take();
    } else {
      part += path[i];
    }
  }
  take();
  return components;
}

std::string Joined(const std::string& root, const std::vector<std::string>& components) {
  std::string path = root;
  for (size_t i = 0; i < components.size(); ++i) path += (i == 0 ? "" : std::string(1, kPathSeparator)) + components[i];
  return path;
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

std::string AbsolutePath(const std::string& directory, const std::string& path) {
  std::string whole;
  const size_t root = RootLength(path);
  if (root == 1 && kPathSeparator == '\\') {
    whole = directory.substr(0, RootLength(directory)) + path.substr(1);  // the current drive's root
  } else if (root > 0 && !(kPathSeparator == '\\' && root == 2)) {
    whole = path;
  } else {
    // A relative path, or on Windows "C:x", taken as from the directory.
    whole = JoinPath(directory, root == 2 ? path.substr(2) : path);
  }
  return Joined(RootOf(whole), ComponentsOf(whole));
}

std::string RelativePath(const std::string& directory, const std::string& path) {
  if (!SameFileName(RootOf(directory), RootOf(path))) return path;
  const std::vector<std::string> from = ComponentsOf(directory), to = ComponentsOf(path);
  size_t common = 0;
  while (common < from.size() && common < to.size() && SameFileName(from[common], to[common])) ++common;
  std::vector<std::string> steps(from.size() - common, "..");
  steps.insert(steps.end(), to.begin() + static_cast<std::ptrdiff_t>(common), to.end());
  return steps.empty() ? std::string(".") : Joined("", steps);
}

}  // namespace hush
