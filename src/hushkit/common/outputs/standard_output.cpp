#include "hushkit/common/outputs/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "hushkit/common/reports/diagnostics.h"
#include "hushkit/common/reports/progress_line.h"
#include "platform/output_file.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace hush {

namespace {

struct State {
  std::mutex lock;
  bool failed = false;    ///< a write, flush or close failed
  bool reported = false;  ///< the failure has been said on stderr
  int error = 0;          ///< errno of the first failure
  bool brokenPipe = false;  ///< that failure was a reader that went away
  AppendedFile* file = nullptr;  ///< --resume: where results go instead of stdout; null for stdout
  std::string fileName;          ///< the name of `file`, for a failure
  std::string partLine;          ///< text for `file` after its last whole line, held until the line ends
};

State& Shared() {
  static State state;
  return state;
}

// Appends the whole lines of `text` to the file, with the lock held; false
// on failure.
bool AppendLines(State& state, const std::string& text, bool evenPart) {
  state.partLine += text;
  size_t end = state.partLine.size();
  if (!evenPart) {
    const size_t last = state.partLine.rfind('\n');
    end = last == std::string::npos ? 0 : last + 1;
  }
  if (end == 0) return true;
  errno = 0;
  const bool put = state.file->Append(reinterpret_cast<const unsigned char*>(state.partLine.data()), end);
  state.partLine.erase(0, end);
  return put;
}

// Called with the lock held, right after the failing call.
void MarkFailed(State& state) {
  if (state.failed) return;
  state.failed = true;
  state.error = errno != 0 ? errno : EIO;
  state.brokenPipe = WriteFoundBrokenPipe(state.error);
}

// "No space left on device" as "no space left on device", as messages go.
std::string Reason(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z'))) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// Bytes to stdout, with the lock held; false on failure.
bool PutOnStdout(State& state, const void* bytes, size_t length) {
  errno = 0;
  if (std::fwrite(bytes, 1, length, stdout) != length || std::ferror(stdout)) {
    MarkFailed(state);
    return false;
  }
  return true;
}

// Write's text, to the --resume file or stdout.
bool Put(const std::string& text) {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.failed) return false;
  if (text.empty()) return true;
  if (state.file != nullptr) {
    if (AppendLines(state, text, false)) return true;
    MarkFailed(state);
    return false;
  }
  return PutOnStdout(state, text.data(), text.size());
}

}  // namespace

bool StandardOutput::Write(const std::string& text) {
  // Results on the terminal that shows the progress line replace it for
  // now, and it is not drawn again before they are out.
  static const bool onTerminal = StdoutIsTerminal();
  if (!onTerminal) return Put(text);
  bool written = false;
  MakeRoomForOutput([&] { written = Put(text); });
  return written;
}

bool StandardOutput::WriteBytes(const unsigned char* bytes, size_t length) {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.failed) return false;
  return length == 0 || PutOnStdout(state, bytes, length);
}

bool StandardOutput::Flush() {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.failed) return false;
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    MarkFailed(state);
    return false;
  }
  return true;
}

bool StandardOutput::Failed() {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.failed;
}

bool StandardOutput::BrokenPipe() {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.failed && state.brokenPipe;
}

void StandardOutput::ReportFailure(const std::string& tail) {
  State& state = Shared();
  std::unique_lock<std::mutex> guard(state.lock);
  if (!state.failed || state.reported) return;
  state.reported = true;
  const std::string reason = state.brokenPipe ? "broken pipe" : Reason(state.error);
  const std::string name = state.file != nullptr ? state.fileName : "standard output";
  guard.unlock();
  ReportUsageError(name + ": " + reason + tail);
}

int StandardOutput::Finish(int status) {
  {
    State& state = Shared();
    std::lock_guard<std::mutex> guard(state.lock);
    errno = 0;
    // Text written past this object (the help) is checked here too.
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!flushed) MarkFailed(state);
    errno = 0;
    // A late failure (a network file system, a full disk) shows on close.
    if (!CloseStandardOutput() && flushed) MarkFailed(state);
    if (state.file != nullptr && !state.failed) {
      // Text that never ended its line is written too: nothing is lost.
      if (!AppendLines(state, "", true) || !state.file->Close()) MarkFailed(state);
    }
  }
  if (!Failed()) return status;
  ReportFailure();
  return status == 0 ? 1 : status;
}

void StandardOutput::AppendTo(AppendedFile* file, const std::string& name) {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  state.file = file;
  state.fileName = name;
}

}  // namespace hush
