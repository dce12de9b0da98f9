// hushkit end to end: the real binary (or hushkit.exe under wine), started
// in a temporary working directory on generated files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace hush {

// The hushfind binary of the same build, for the show cases.
std::string& HushfindBinary();

class HushkitEndToEnd : public testing::Test {
 protected:
  // Runs hushkit in `work` (or `directory`, relative to it).
  RunResult Kit(const std::vector<std::string>& args, const std::string& directory = "") const;
  // The same in `work`, with `options` for the process (its working
  // directory is set here).
  RunResult KitWith(RunOptions options, const std::vector<std::string>& args) const;
  // Runs hushkit with `options`; an empty working directory is `work`.
  RunResult KitWith(const std::vector<std::string>& args, RunOptions options) const;
  // Copies hushfind into `directory` (relative to `work`) and runs it there.
  RunResult Hushfind(const std::string& directory, const std::vector<std::string>& args) const;
  // Writes `bytes` to `name`, relative to `work`.
  void Put(const std::string& name, const Bytes& bytes) const;
  void MakeDirectory(const std::string& name) const;
  // `name` below `work` as an absolute path in the tool's own form.
  std::string Absolute(const std::string& name) const;
  // `command -o - take.wav` (take.wav in `work`) beside a file named "-",
  // which is neither in the way nor replaced; and `command -o - none.wav`
  // fails, writing nothing to standard output.
  void ExpectDashIsOnlyStandardOutput(const std::string& command) const;

  TempDir root;
  std::string work = root.path();  ///< where hushkit starts
};

// `text` with each "\n" as the tool ends its lines.
std::string Lines(const std::string& text);
// A relative path with '/' as the tool joins it.
std::string Native(const std::string& path);

// A usage error as every command gives it: status 2, nothing on stdout, and
// a message in hushkit's own form. `what` names the case in failures.
void ExpectUsageError(const RunResult& r, const std::string& what);
// True when `program --version` can be started: the program is installed.
bool ProgramRuns(const std::string& program);

// Stops a case that cannot hold for the Windows build, saying why.
#define SKIP_ON_WINDOWS(why) \
  if (Tool().windows) GTEST_SKIP() << why

// A 16-bit mono file at `rate`: loud (±10000, alternating) except for the
// value `quietValue` in the frames [start, end) of each run.
struct QuietRun {
  uint64_t start;  ///< first quiet frame
  uint64_t end;    ///< first loud frame after it
  int64_t value;   ///< the value in the run
};
Bytes Mono16(uint32_t rate, uint64_t frames, const std::vector<QuietRun>& runs);

// The commands that `hushkit --help` lists under "Commands:", in order.
std::vector<std::string> CommandsIn(const std::string& help);

}  // namespace hush
