#include "hushkit/common/reports/diagnostics.h"

#include "hushkit/common/reports/terminal_text.h"

#include <cstdio>
#include <mutex>
#include <new>

namespace hush {

namespace {

std::mutex& StderrLock() {
  static std::mutex lock;
  return lock;
}

// One write per line, so lines from several threads never interleave. Names
// in the message are shown escaped, so none can drive the terminal.
void WriteLine(const std::string& message) {
  const std::string line = ForTerminal(message) + "\n";
  std::lock_guard<std::mutex> guard(StderrLock());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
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
