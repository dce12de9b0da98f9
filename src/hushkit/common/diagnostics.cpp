/*
 * Formats messages as single "hushkit: ..." lines and writes them to standard error, one thread at
 * a time.
 */
#include "hushkit/common/diagnostics.h"

#include <cstdio>
#include <mutex>

namespace hush {

namespace {

// Built on first use, which C++ makes thread-safe, so even a report made during static
// initialisation finds a constructed mutex.
std::mutex& StderrLock() {
  static std::mutex lock;
  return lock;
}

// One write per line, so lines from several threads never interleave.
void WriteLine(const std::string& line) {
  std::lock_guard<std::mutex> guard(StderrLock());
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

void ReportError(const std::string& path, const std::string& reason) {
  WriteLine("hushkit: " + path + ": " + reason + "\n");
}

void ReportWarning(const std::string& path, const std::string& reason) {
  WriteLine("hushkit: " + path + ": " + reason + "\n");
}

void ReportUsageError(const std::string& reason) { WriteLine("hushkit: " + reason + "\n"); }

}  // namespace hush
