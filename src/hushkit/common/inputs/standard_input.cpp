/*
 * Recognises the one path that means standard input by exact comparison, and rejects an argument
 * list that names it twice, since a stream can be consumed only once, or when it is a directory.
 */
#include "hushkit/common/inputs/standard_input.h"

#include <algorithm>

namespace hush {

const char kStandardInputName[] = "-";
const char kStandardInputStem[] = "stdin";

bool IsStandardInput(const std::string& path) { return path == kStandardInputName; }

std::string StandardInputUsageError(const std::vector<std::string>& paths) {
  const auto count = std::count_if(paths.begin(), paths.end(), IsStandardInput);
  if (count > 1) return "'-' (standard input) may appear only once among the inputs";
  if (count == 1 && StandardInput::IsDirectory()) return "'-': standard input is a directory, not a stream of audio";
  return {};
}

}  // namespace hush
