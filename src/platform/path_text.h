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

}  // namespace hush
