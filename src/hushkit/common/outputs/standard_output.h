// Every result hushkit prints goes through here, so that a write that fails
// (a full disk, a closed stream, a reader that went away) is never lost
// without a word: `hushkit: standard output: REASON`, and status 1.
#pragma once

#include <cstddef>
#include <string>

namespace hush {

class AppendedFile;

class StandardOutput {
 public:
  // Writes `text` (buffered). False once any write has failed; nothing more
  // is written after the first failure.
  static bool Write(const std::string& text);
  // Writes bytes that are the run's output itself (a WAV file), as they
  // are; false once any write has failed.
  static bool WriteBytes(const unsigned char* bytes, size_t length);
  // Pushes the buffered text out; false on failure.
  static bool Flush();
  // True once a write, flush or close has failed.
  static bool Failed();
  // True when that failure was a reader that went away (a broken pipe).
  static bool BrokenPipe();
  // Says on stderr that standard output failed, once, with `tail` after the
  // reason (split adds how many pieces were written).
  static void ReportFailure(const std::string& tail = "");
  // The end of the run: flushes and closes standard output, and reports a
  // failure not yet reported. The status to exit with: `status`, or 1 when
  // standard output failed and `status` was 0.
  static int Finish(int status);
  // From now on, results go to the end of `file` instead (--resume), whole
  // lines only, one write each, so that a kill leaves whole lines; a
  // failure names `name`. The file is closed by Finish.
  static void AppendTo(AppendedFile* file, const std::string& name);
};

}  // namespace hush
