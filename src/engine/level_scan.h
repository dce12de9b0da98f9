// Measures how loud a recording is, window by window, in one streaming pass:
// the histogram of window levels, the noise floor, the loud level, and a
// threshold between the two for the silence scan.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/byte_source.h"
#include "engine/wav_reader.h"

namespace hush {

constexpr size_t kHistogramBins = 40;
constexpr double kHistogramLowestDb = -120;  ///< lower edge of the first bin
constexpr double kHistogramBinDb = 3;        ///< width of each bin
constexpr double kDefaultThresholdDb = -50;  ///< the suggestion when nothing but digital zero was measured

// Frames per window: ⌊rate / 100⌋ (10 ms), at least 1.
uint64_t LevelWindowFrames(uint32_t sampleRate);

struct LevelReport {
  uint64_t windows = 0;                ///< windows measured, the partial last one included
  uint64_t digitalSilenceWindows = 0;  ///< windows whose values are all exactly zero; in no bin
  std::array<uint64_t, kHistogramBins> histogram{};  ///< other windows per 3 dB bin from −120 dB up; lower levels in the first bin, 0 dB and above (and NaN or infinite values) in the last
  bool measured = false;               ///< some window has a finite non-zero level, so the floor and loud level exist
  double noiseFloorDb = 0;             ///< 10th percentile (nearest rank) of the finite non-zero window levels, dBFS
  double loudDb = 0;                   ///< 95th percentile of the same, dBFS
  double suggestedThresholdDb = kDefaultThresholdDb;  ///< see SuggestFromLevels; rounded to 0.1 dB
};

// Builds the report from the peak |x| of each window, as a fraction of full
// scale: 0 for digital zero, +inf for a window that holds a NaN or an
// infinity (counted as loud, in the top bin, but given no level).
LevelReport SummariseWindowPeaks(const std::vector<double>& windowPeaks);

// The suggested threshold for finite window levels in dBFS (in any order),
// given their floor and loud level. Otsu's split of the levels (the two
// classes with the largest between-class variance) tells the quiet from the
// loud; the threshold goes to the sparsest 6 dB of levels between the two
// class means (the middle of the longest such stretch), then is kept at
// least 6 dB above the floor and at least 12 dB below the loud level; where
// those bounds cross, their midpoint. Rounded to 0.1 dB.
double SuggestFromLevels(const std::vector<double>& levelsDb, double floorDb, double loudDb);

// The peak of each window of frames [0, layout.frames), on up to `jobs`
// threads (through `opened` when the caller has the file open). False,
// with `error` set, when the samples cannot be read.
bool MeasureWindowPeaks(const std::string& path, const WavLayout& layout, unsigned jobs,
                        std::vector<double>& windowPeaks, std::string& error, InputFile* opened = nullptr);

// The same through `source`; a stream is read on one thread, and its length
// in `layout` is then settled by what it held (see SettleStreamLength).
bool MeasureWindowPeaks(ByteSource& source, WavLayout& layout, unsigned jobs, std::vector<double>& windowPeaks,
                        std::string& error);

// MeasureWindowPeaks and SummariseWindowPeaks in one.
bool MeasureLevels(const std::string& path, const WavLayout& layout, unsigned jobs, LevelReport& report,
                   std::string& error, InputFile* opened = nullptr);

bool MeasureLevels(ByteSource& source, WavLayout& layout, unsigned jobs, LevelReport& report, std::string& error);

// The suggested threshold of the file, for `--threshold auto`.
bool SuggestThreshold(const std::string& path, const WavLayout& layout, unsigned jobs, double& thresholdDb,
                      std::string& error, InputFile* opened = nullptr);

}  // namespace hush
