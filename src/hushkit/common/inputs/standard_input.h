// `-` among the inputs: one WAV stream on standard input. What can be done
// in one pass reads the stream as it comes; what needs the length first or
// a second pass reads a spool of it, a temporary file removed at the end,
// on an error and on SIGINT or SIGTERM.
#pragma once

#include <string>
#include <vector>

#include "engine/recording.h"

namespace hush {

// The input name that stands for standard input, and the path reports show.
extern const char kStandardInputName[];
// The stem of the names of what is made from standard input (split's pieces).
extern const char kStandardInputStem[];

bool IsStandardInput(const std::string& path);

// An error text when `-` appears more than once in `paths`, or when it
// appears and standard input is a directory; empty otherwise.
std::string StandardInputUsageError(const std::vector<std::string>& paths);

}  // namespace hush
