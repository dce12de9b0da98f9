/*
 * Runs the tool under test as a child process and builds the inputs and expected texts its tests
 * compare with. Each command line is the launcher's words, then the program, then the test's
 * arguments. Tests first put their files in `work`, since relative names in the arguments resolve
 * against the child's working directory, which is `work` unless a caller picks another. The text
 * helpers turn '\n' and '/' into what the tool's platform writes, so one expected string serves
 * each platform.
 */
#include "hushkit/hushkit_fixture.h"

#include <sys/stat.h>

#include <filesystem>

#include "support/riff_fixture.h"

namespace hush {

namespace fs = std::filesystem;

std::string& HushfindBinary() { return Tool().hushfind; }

RunResult HushkitEndToEnd::Kit(const std::vector<std::string>& args, const std::string& directory) const {
  std::vector<std::string> words = Tool().launcher;
  words.push_back(Tool().binary);
  words.insert(words.end(), args.begin(), args.end());
  RunOptions options;
  options.workingDirectory = directory.empty() ? work : work + "/" + directory;
  return RunProgram(words, options);
}

RunResult HushkitEndToEnd::KitWith(RunOptions options, const std::vector<std::string>& args) const {
  std::vector<std::string> words = Tool().launcher;
  words.push_back(Tool().binary);
  words.insert(words.end(), args.begin(), args.end());
  options.workingDirectory = work;
  return RunProgram(words, options);
}

// Unlike the overload that takes the options first, this one keeps a working directory the caller
// has set and falls back to `work` only when it is empty.
RunResult HushkitEndToEnd::KitWith(const std::vector<std::string>& args, RunOptions options) const {
  std::vector<std::string> words = Tool().launcher;
  words.push_back(Tool().binary);
  words.insert(words.end(), args.begin(), args.end());
  if (options.workingDirectory.empty()) options.workingDirectory = work;
  return RunProgram(words, options);
}

// Asks only whether the program started, so one that rejects --version and exits with an error
// still counts as present.
bool ProgramRuns(const std::string& program) {
  RunOptions options;
  options.workingDirectory = "/";
  return RunProgram({program, "--version"}, options).started;
}

RunResult HushkitEndToEnd::Hushfind(const std::string& directory, const std::vector<std::string>& args) const {
  const std::string name = Tool().windows ? "hushfind.exe" : "hushfind";
  const std::string installed = work + "/" + directory + "/" + name;
  // Overwriting lets a test call this more than once for the same directory, which must already
  // exist.
  fs::copy_file(HushfindBinary(), installed, fs::copy_options::overwrite_existing);
  fs::permissions(installed, fs::perms::owner_all);
  std::vector<std::string> words = Tool().launcher;
  words.push_back(installed);
  words.insert(words.end(), args.begin(), args.end());
  RunOptions options;
  options.workingDirectory = work;
  return RunProgram(words, options);
}

void HushkitEndToEnd::Put(const std::string& name, const Bytes& bytes) const { WriteBytes(work + "/" + name, bytes); }

void HushkitEndToEnd::MakeDirectory(const std::string& name) const {
  // A failed ASSERT leaves only this function, so the calling test runs on; a directory that
  // already exists fails too.
  ASSERT_EQ(mkdir((work + "/" + name).c_str(), 0755), 0) << name;
}

std::string HushkitEndToEnd::Absolute(const std::string& name) const { return AsToolPath(work + "/" + name); }

std::string Lines(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += LineEnd();
    } else {
      out += c;
    }
  }
  return out;
}

std::string Native(const std::string& path) {
  if (!Tool().windows) return path;
  std::string out = path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// Needs a take.wav in `work` and no none.wav. The file named "-" must keep its single byte, which
// shows that the output did not go there.
void HushkitEndToEnd::ExpectDashIsOnlyStandardOutput(const std::string& command) const {
  Put("-", Bytes{'x'});
  EXPECT_EQ(Kit({command, "-o", "-", "take.wav"}).status, 0) << command;
  EXPECT_EQ(ReadBytes(work + "/-"), Bytes{'x'}) << command;
  const RunResult missing = Kit({command, "-o", "-", "none.wav"});
  EXPECT_EQ(missing.status, 1) << command;
  EXPECT_EQ(missing.out, "") << command;
  EXPECT_EQ(missing.err, Lines("hushkit: none.wav: cannot open: no such file or directory\n")) << command;
}

void ExpectUsageError(const RunResult& r, const std::string& what) {
  EXPECT_EQ(r.status, 2) << what << ": " << r.err;
  EXPECT_EQ(r.out, "") << what;
  EXPECT_EQ(r.err.rfind("hushkit: ", 0), 0u) << what << ": " << r.err;
}

Bytes Mono16(uint32_t rate, uint64_t frames, const std::vector<QuietRun>& runs) {
  std::vector<int64_t> values(frames);
  for (uint64_t i = 0; i < frames; ++i) values[i] = (i % 2 == 0) ? 10000 : -10000;
  for (const QuietRun& run : runs) {
    // `end` is exclusive and must not pass `frames`: at 8 Hz, {8, 12, 0} silences frames 8 to 11,
    // which is 0.5 s. Where runs overlap, the later one wins.
    for (uint64_t i = run.start; i < run.end; ++i) values[i] = run.value;
  }
  RiffWave wave;
  wave.sampleRate = rate;
  return RiffWaveFile(wave, PackInts(values, 16));
}

std::vector<std::string> CommandsIn(const std::string& help) {
  std::vector<std::string> commands;
  const size_t start = help.find("\nCommands:");
  if (start == std::string::npos) return commands;
  // The search from start + 1 skips the line break before the heading and finds the one that ends
  // it. The list stops at the first line not indented by two spaces.
  for (size_t at = help.find('\n', start + 1); at != std::string::npos && help.compare(at + 1, 2, "  ") == 0;
       at = help.find('\n', at + 1)) {
    const size_t name = help.find_first_not_of(' ', at + 1);
    commands.push_back(help.substr(name, help.find_first_of(" \r\n", name) - name));
  }
  return commands;
}

}  // namespace hush
