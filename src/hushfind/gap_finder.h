// The scanner object: one per run. Its constructor performs the whole batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/legacy/gap_record.h"
#include "platform/platform.h"
#include "engine/legacy/wave_header.h"

namespace hush {

// Thresholds of the run, set by the GapFinder constructor.
extern int32_t tolerance;   ///< half-width of the quiet band, in 16-bit sample units
extern int32_t minSamples;  ///< a gap is recorded when its doubled run length exceeds this
// Gaps found in the current file, set by FindGaps and read by SaveGaps.
extern uint16_t gapCount;

class GapFinder {
 public:
  // Bytes read from an input at a time; even, so 16-bit samples never split.
  static constexpr size_t kBlockBytes = 1024 * 1024;

  GapFinder(const char* pattern, int32_t runTolerance, int32_t runMinSamples);
  virtual ~GapFinder();
  GapFinder(const GapFinder&) = delete;
  GapFinder& operator=(const GapFinder&) = delete;

  // Scans every file that matches `pattern` in the executable's directory.
  // False when the search cannot start.
  bool ProcessFiles(const char* pattern);
  // Scans the rest of the open input for gaps, then closes it.
  bool FindGaps();
  // Writes the gap list of the current file and reports it; a file without
  // gaps gets neither. False when the gap list could not be written.
  bool SaveGaps(const char* outputPath);

 private:
  WaveHeader header{};              ///< header of the current input, as read
  GapRecord gaps[kMaxGaps] = {};    ///< gap table, reused for every file
  InputFile input;                  ///< the current input, open from its header to the end of its scan
  std::unique_ptr<unsigned char[]> block;  ///< kBlockBytes of sample data, reused for every file
};

}  // namespace hush
