// Path text: the parts of a path as a string, with the platform's
// separators. Nothing here touches the file system.
#pragma once

#include <string>

namespace hush {

// `path` up to its last separator, without it: "a/b/" gives "a/b", "/x"
// gives "/" (the root stays itself), and a bare name "" (the current
// directory, which JoinPath leaves out).
std::string DirectoryOf(const std::string& path);

// `directory`, the platform's separator unless it already ends in one,
// `name`. An empty directory gives `name` alone.
std::string JoinPath(const std::string& directory, const std::string& name);

// The part of `path` after its last separator.
std::string BaseName(const std::string& path);

// `path` without the extension of its last component (from its last dot);
// a leading dot belongs to the name, so ".take" stays ".take".
std::string WithoutExtension(const std::string& path);

// `path` as an absolute path, taken from `directory` (itself absolute) when
// it is relative, with "." and ".." resolved as text: a symbolic link on
// the way is not looked at. Separators become the platform's.
std::string AbsolutePath(const std::string& directory, const std::string& path);

// `path` from `directory`, both absolute as AbsolutePath gives them: "a.wav",
// "set/a.wav", "../a.wav", or "." for the directory itself. On Windows a
// path on another drive (or share) has no such form and stays absolute.
std::string RelativePath(const std::string& directory, const std::string& path);

}  // namespace hush
