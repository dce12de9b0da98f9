/*
 * Sets up a tool directory and a separate working directory for end-to-end runs, and builds the
 * small WAV files the cases search. Paths given to Put() and Line() are relative to the tool's
 * directory, while runs start in the other one unless the options name their own.
 */
#include "support/e2e_fixture.h"

#include <sys/stat.h>

#include "hushfind/command_line.h"

namespace hush {

void EndToEnd::SetUp() {
  toolDir = root / "tool";
  workDir = root / "elsewhere";
  // A fatal failure here ends SetUp(), and GoogleTest then does not run the test body.
  ASSERT_EQ(mkdir(toolDir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(workDir.c_str(), 0755), 0);
  InstallTool(toolDir);
  // A matching file where the tool is started: it must never be touched.
  WriteBytes(workDir + "/take1.wav", ThreeGapTake());
}

void EndToEnd::Put(const std::string& name, const Bytes& bytes) const { WriteBytes(toolDir + "/" + name, bytes); }

RunResult EndToEnd::Run(const std::vector<std::string>& args, RunOptions options) const {
  if (options.workingDirectory.empty()) options.workingDirectory = workDir;
  return RunTool(toolDir, args, options);
}

std::string EndToEnd::Line(const std::string& gapName, int count) const {
  return ReportLine(toolDir + "/" + gapName, count);
}

std::map<std::string, Bytes> EndToEnd::Files() const {
  auto files = Snapshot(toolDir);
  files.erase(ToolFileName());
  return files;
}

std::string EndToEnd::Usage() const { return kUsageLine; }

Bytes ThreeGapTake() {
  // At 44.1 kHz, 441 samples last 10 ms. The silent 4410 therefore run from 10 to 110 ms, and the
  // 1800 from sample 5292 to 7092, or 120 to about 161 ms.
  return WaveFile(WaveFormat{16, 44100, 1},
                  Join({Repeat(9000, 441), Repeat(0, 4410), Repeat(-9000, 441), Repeat(0, 1800), Repeat(9000, 441),
                        Repeat(700, 3000), Repeat(-9000, 441)}));
}

Bytes LoudTake() { return WaveFile(WaveFormat{16, 44100, 1}, Repeat(9000, 1000)); }

Bytes OneGapTake() { return WaveFile(WaveFormat{8, 1000, 1}, Join({{200}, Repeat(128, 1001), {200}})); }

Bytes ShortGapsTake(int gaps) {
  std::vector<int> samples;
  for (int i = 0; i < gaps; ++i) samples.insert(samples.end(), {128, 128, 200});
  return WaveFile(WaveFormat{8, 1000, 1}, samples);
}

}  // namespace hush
