#pragma once

#include <string>

// `path` up to its last separator, without it; "." when there is none.
std::string DirectoryOf(const std::string& path);

// `directory`, the platform's separator, `name`.
std::string JoinPath(const std::string& directory, const std::string& name);
