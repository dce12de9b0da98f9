#include "hushkit/common/inputs/standard_input.h"

#include <algorithm>
#include <memory>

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

bool SpoolStandardInput(const std::string& directory, TemporaryFile& spool, std::string& error) {
  if (!spool.Create(directory, error)) return false;
  constexpr size_t kChunk = 1 << 20;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
  StandardInput::Prepare();
  for (;;) {
    const size_t got = StandardInput::Read(buffer.get(), kChunk);
    if (got > 0 && !spool.Write(buffer.get(), got)) {
      error = "cannot write the spool of standard input " + spool.Path() + ": " + spool.Failure();
      spool.Remove();
      return false;
    }
    if (got < kChunk) break;
  }
  if (!spool.FinishWriting()) {
    error = "cannot write the spool of standard input " + spool.Path() + ": " + spool.Failure();
    spool.Remove();
    return false;
  }
  return true;
}

}  // namespace hush
