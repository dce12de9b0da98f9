// Runs the built tool as a user would: copied into a directory of its own,
// started from another working directory, optionally through a launcher
// (wine for the Windows build).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/wav_fixture.h"

namespace hush {

struct ToolUnderTest {
  std::string binary;                 ///< the built executable
  std::vector<std::string> launcher;  ///< words put before it, e.g. {"wine"}; empty to run it directly
  bool windows = false;               ///< the binary is the Windows build: paths and line ends as there
  bool wavOnly = false;               ///< the binary was built without libsndfile, so it reads WAV only
  bool sanitized = false;             ///< the binary carries sanitizer runtimes
  std::string sampleSearch;           ///< HUSH_SAMPLE_SEARCH for every run; empty leaves it unset
  std::string hushfind;               ///< hushfind of the same build, for hushkit's cases that run both
  std::string killSeamBinary;         ///< the same build's test tool that can die between a cut and a write; may be empty
};

// Set once from the command line of the test program.
ToolUnderTest& Tool();

// Reads the end-to-end program's own options into Tool():
//   --binary=PATH [--hushfind=PATH] [--sanitized] [--sample-search=NAME]
//   [--launcher=wine --windows --wineprefix=DIR] [--wav-only]
// False when no binary was named.
bool ReadToolOptions(int argc, char** argv);

struct RunOptions {
  std::string workingDirectory;  ///< where the tool starts
  bool asNobody = false;         ///< drop root's rights first, so permissions hold; a program (or preload
                                 ///< library) nobody cannot reach runs from a copy made for the run
  uint64_t fileSizeLimit = 0;    ///< bytes any written file may reach; 0 for no limit
  bool withoutProc = false;      ///< hide /proc from the tool, in a mount namespace of its own
  std::string sampleSearch{};    ///< HUSH_SAMPLE_SEARCH for this run instead of Tool().sampleSearch; empty for that
  uint64_t killAfterMicroseconds = 0;  ///< SIGKILL this long after the start; 0 never
  std::vector<std::pair<std::string, std::string>> environment{};  ///< variables set for the tool only
  bool fileSizeSignal = false;   ///< with fileSizeLimit: leave SIGXFSZ as a shell does (it kills), not ignored
  uint64_t addressSpaceLimit = 0;  ///< bytes of address space the tool may use (ulimit -v); 0 for no limit
  std::string standardOutput{};  ///< a file for standard output instead of capturing it (e.g. /dev/full); "-" closes it
  std::vector<std::string> stdinFrom{};  ///< a program (words, as for RunProgram) whose output is piped to the tool's standard input; empty for /dev/null
  std::function<bool()> signalWhen{};   ///< polled while the tool runs; the first time it holds, `signal` is sent to the tool
  int signal = 2;                      ///< the signal for signalWhen (SIGINT)
};

struct RunResult {
  bool started = false;  ///< the process could be set up as asked
  int status = -1;       ///< exit status; -1 when it did not exit normally
  int signal = 0;        ///< the signal that ended it; 0 when it exited
  std::string out;       ///< everything written to standard output
  std::string err;       ///< everything written to standard error
  long peakKib = 0;      ///< peak resident memory of the process, KiB
};

// The file name the tool has in its directory.
std::string ToolFileName();

// Copies `binary` (the tool by default) into `directory`, which must exist,
// under the tool's file name.
void InstallTool(const std::string& directory, const std::string& binary = Tool().binary);

// Runs the tool installed in `directory` with `args`.
RunResult RunTool(const std::string& directory, const std::vector<std::string>& args, const RunOptions& options);

// Runs `words` (program first, found on PATH when it has no '/') as RunTool does.
RunResult RunProgram(std::vector<std::string> words, const RunOptions& options);

// True when `program flag` (say "sox --version") starts and exits 0: the
// peer program is installed and works.
bool ProgramRuns(const std::string& program, const std::string& flag);

// `text` without the line ends and spaces at its end: a peer program's
// one-line answer, as the tests compare it.
std::string TrimLineEnd(std::string text);

// What `soxi FLAG path` answers, its line end cut off.
std::string SoxiAnswer(const std::string& flag, const std::string& path, const RunOptions& options);

// ffprobe's codec_name, sample_rate, channels and duration_ts of the streams
// of `path`, one `key=value` line each.
RunResult ProbeStreams(const std::string& path, const RunOptions& options);

// A path as the tool reports it: in Windows form for the Windows build.
std::string AsToolPath(const std::string& path);
// The tool's line end.
std::string LineEnd();
// The report line for the gap list at `path`, `count` gaps.
std::string ReportLine(const std::string& path, int count);

// Every file below `directory` (relative name -> bytes); directories appear
// with the content "<dir>".
std::map<std::string, Bytes> Snapshot(const std::string& directory);

}  // namespace hush
