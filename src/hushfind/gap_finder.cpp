#include "hushfind/gap_finder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/legacy/gap_list.h"
#include "engine/legacy/gap_scan.h"
#include "platform/platform.h"
#include "engine/legacy/sample_stream.h"

namespace hush {

int32_t tolerance = 1000;
int32_t minSamples = 2000;
uint16_t gapCount = 0;

GapFinder::GapFinder(const char* pattern, int32_t runTolerance, int32_t runMinSamples)
    : block(new unsigned char[kBlockBytes]) {
  tolerance = runTolerance;
  minSamples = runMinSamples;
  ProcessFiles(pattern);
}

GapFinder::~GapFinder() = default;

namespace {

// hushfind's own path rules, which its printed lines rely on: a path is cut
// at its last separator ("." when it has none), and a directory and a name
// are always joined as "%s<separator>%s".
std::string CutAtLastSeparator(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return path.substr(0, i - 1);
  }
  return ".";
}

std::string JoinWithSeparator(const std::string& directory, const std::string& name) {
  return directory + kPathSeparator + name;
}

}  // namespace

bool GapFinder::ProcessFiles(const char* pattern) {
  std::string executablePath;
  if (!GetExecutablePath(executablePath)) {
    std::printf("Error - getting module filename");
    std::fflush(stdout);
    std::exit(2);
  }
  const std::string searchSpec = JoinWithSeparator(CutAtLastSeparator(executablePath), pattern);
  std::vector<DirectoryEntry> matches;
  if (!ListMatches(searchSpec, matches)) return false;
  // Byte-wise name order, so that a run is repeatable on every system.
  std::sort(matches.begin(), matches.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });

  // A pattern may carry a directory part: inputs and their gap lists live
  // where the search found them.
  const std::string matchDirectory = CutAtLastSeparator(searchSpec);
  for (const DirectoryEntry& entry : matches) {
    const std::string outputName = GapListName(entry.name);
    // Never let a gap list replace the input it came from.
    if (SameFileName(outputName, entry.name)) continue;
    if (!input.Open(JoinWithSeparator(matchDirectory, entry.name))) continue;
    header = ReadWaveHeader(input);
    FindGaps();
    SaveGaps(JoinWithSeparator(matchDirectory, outputName).c_str());
  }
  return true;
}

bool GapFinder::FindGaps() {
  const ScanSettings settings =
      MakeScanSettings(header.bitsPerSample, header.sampleRate, tolerance, minSamples);
  ScanState state = StartScan(settings);
  ScanSampleStream(input, settings, block.get(), kBlockBytes, state, gaps);
  input.Close();
  gapCount = state.count;
  return true;
}

bool GapFinder::SaveGaps(const char* outputPath) {
  if (gapCount == 0) return true;
  if (!WriteGapList(outputPath, gaps, gapCount)) return false;
  std::printf("%s has %d gaps \n", outputPath, static_cast<int>(gapCount));
  return true;
}

}  // namespace hush
