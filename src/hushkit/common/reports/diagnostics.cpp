#include "hushkit/common/reports/diagnostics.h"

#include "hushkit/common/reports/progress_line.h"
#include "hushkit/common/reports/terminal_text.h"

#include <new>

namespace hush {

namespace {

// One write per line, wiping a progress line first, so lines from several
// threads never interleave. Names in the message are shown escaped, so
// none can drive the terminal.
void WriteLine(const std::string& message) {
  const std::string line = ForTerminal(message) + "\n";
  WriteStderrText(line);
}

}  // namespace

void ReportError(const std::string& path, const std::string& reason) {
  WriteLine("hushkit: " + path + ": " + reason);
}

void ReportWarning(const std::string& path, const std::string& reason) {
  WriteLine("hushkit: " + path + ": " + reason);
}

void ReportUsageError(const std::string& reason) { WriteLine("hushkit: " + reason); }

std::string FailureReason(const std::exception& failure) {
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return "out of memory";
  return failure.what();
}

}  // namespace hush
