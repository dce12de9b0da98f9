#include "engine/level_scan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/envelope.h"
#include "engine/segmented_pass.h"

namespace hush {

namespace {

constexpr uint64_t kFloorPercent = 10;
constexpr uint64_t kLoudPercent = 95;
constexpr double kMarginAboveFloorDb = 6;
constexpr double kMarginBelowLoudDb = 12;
// Resolution of the histogram the split and the valley are searched in.
constexpr double kOtsuBinDb = 0.05;
constexpr size_t kMaxOtsuBins = 1u << 16;
// Width of the stretch of levels whose windows are counted when looking for
// the sparsest place between the quiet and the loud levels: wide enough
// that the empty steps between the lowest integer values (1 to 2 LSB is
// 6 dB) are no valley.
constexpr double kValleyWidthDb = 6;

// The value of nearest rank ⌈p/100 × n⌉ among `values` (n ≥ 1), in exact
// integer arithmetic; reorders them.
double NearestRank(std::vector<double>& values, uint64_t percent) {
  const size_t n = values.size();
  const uint64_t byHundreds = (percent * n + 99) / 100;
  const size_t rank = std::min<size_t>(std::max<size_t>(static_cast<size_t>(byHundreds), 1), n);
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank - 1), values.end());
  return values[rank - 1];
}

size_t HistogramBin(double levelDb) {
  if (!(levelDb < 0)) return kHistogramBins - 1;  // 0 dB and above, and NaN
  const double bin = std::floor((levelDb - kHistogramLowestDb) / kHistogramBinDb);
  if (bin < 0) return 0;
  return std::min(kHistogramBins - 1, static_cast<size_t>(bin));
}

// The threshold between the quiet and the loud levels: Otsu's split (the
// partition into two classes with the largest between-class variance) says
// which levels are quiet; the threshold then goes to the sparsest 6 dB
// between the two class means, the middle of it where several are equally
// sparse. On two clean clusters that is midway across the empty stretch
// between them; on speech, whose soft edges reach down towards the noise,
// it stays in the valley instead of cutting into the soft sounds. NaN when
// the levels are all alike.
double OtsuValley(const std::vector<double>& levelsDb) {
  const auto [lowest, highest] = std::minmax_element(levelsDb.begin(), levelsDb.end());
  const double lo = *lowest, hi = *highest;
  if (!(hi > lo)) return std::numeric_limits<double>::quiet_NaN();
  const size_t bins = std::min(kMaxOtsuBins, static_cast<size_t>((hi - lo) / kOtsuBinDb) + 1);
  const double width = (hi - lo) / static_cast<double>(bins);
  std::vector<uint64_t> counts(bins, 0);
  std::vector<double> sums(bins, 0);
  double total = 0;
  for (double level : levelsDb) {
    const size_t b = std::min(bins - 1, static_cast<size_t>((level - lo) / width));
    ++counts[b];
    sums[b] += level;
    total += level;
  }

  const double n = static_cast<double>(levelsDb.size());
  double best = -1, quietMean = lo, loudMean = hi;
  double count0 = 0, sum0 = 0;
  for (size_t b = 0; b + 1 < bins; ++b) {
    if (counts[b] == 0) continue;  // same classes as the split before it
    count0 += static_cast<double>(counts[b]);
    sum0 += sums[b];
    const double count1 = n - count0;
    if (count1 <= 0) break;
    const double mean0 = sum0 / count0, mean1 = (total - sum0) / count1;
    const double variance = count0 * count1 * (mean1 - mean0) * (mean1 - mean0);
    if (variance > best) {
      best = variance;
      quietMean = mean0;
      loudMean = mean1;
    }
  }

  // Windows within half the valley width of each bin, from prefix sums.
  const size_t reach = static_cast<size_t>(kValleyWidthDb / 2 / width);
  std::vector<uint64_t> prefix(bins + 1, 0);
  for (size_t b = 0; b < bins; ++b) prefix[b + 1] = prefix[b] + counts[b];
  const auto near = [&](size_t b) { return prefix[std::min(bins, b + reach + 1)] - prefix[b > reach ? b - reach : 0]; };
  const size_t from = std::min(bins - 1, static_cast<size_t>((quietMean - lo) / width));
  const size_t to = std::min(bins - 1, static_cast<size_t>((loudMean - lo) / width));
  // The longest run of the sparsest bins; the first such run on a tie.
  uint64_t sparsest = std::numeric_limits<uint64_t>::max();
  size_t runStart = from, runLength = 0, bestStart = from, bestLength = 0;
  for (size_t b = from; b <= to; ++b) {
    const uint64_t here = near(b);
    if (here > sparsest) {
      runLength = 0;
      continue;
    }
    if (here < sparsest) {
      sparsest = here;
      bestLength = 0;
      runLength = 0;
    }
    if (runLength == 0) runStart = b;
    ++runLength;
    if (runLength > bestLength) {
      bestStart = runStart;
      bestLength = runLength;
    }
  }
  return lo + (static_cast<double>(bestStart) + static_cast<double>(bestLength) / 2) * width;
}

}  // namespace

uint64_t LevelWindowFrames(uint32_t sampleRate) { return std::max<uint64_t>(1, sampleRate / 100); }

double SuggestFromLevels(const std::vector<double>& levelsDb, double floorDb, double loudDb) {
  double suggestion = OtsuValley(levelsDb);
  if (std::isnan(suggestion)) suggestion = (floorDb + loudDb) / 2;
  const double lowest = floorDb + kMarginAboveFloorDb;
  const double highest = loudDb - kMarginBelowLoudDb;
  if (lowest <= highest) {
    suggestion = std::min(std::max(suggestion, lowest), highest);
  } else {
    suggestion = (lowest + highest) / 2;
  }
  return std::round(suggestion * 10) / 10;
}

LevelReport SummariseWindowPeaks(const std::vector<double>& windowPeaks) {
  LevelReport report;
  report.windows = windowPeaks.size();
  std::vector<double> levels;
  levels.reserve(windowPeaks.size());
  for (double peak : windowPeaks) {
    if (peak == 0) {
      ++report.digitalSilenceWindows;
      continue;
    }
    if (!std::isfinite(peak)) {
      ++report.histogram[kHistogramBins - 1];
      continue;
    }
    const double level = 20 * std::log10(peak);
    ++report.histogram[HistogramBin(level)];
    levels.push_back(level);
  }
  if (levels.empty()) return report;
  report.measured = true;
  std::vector<double> ranked = levels;
  report.noiseFloorDb = NearestRank(ranked, kFloorPercent);
  report.loudDb = NearestRank(ranked, kLoudPercent);
  report.suggestedThresholdDb = SuggestFromLevels(levels, report.noiseFloorDb, report.loudDb);
  return report;
}

namespace {

bool MeasureIn(ByteSource& source, const WavLayout& layout, unsigned jobs, std::vector<double>& windowPeaks,
               std::string& error, uint64_t* framesRead) {
  windowPeaks.clear();
  const uint64_t windowFrames = LevelWindowFrames(layout.sampleRate);
  const std::vector<FrameRun> segments = PlanSegments(layout, JobsFor(source, jobs), windowFrames);
  struct Partial {
    std::vector<double> peaks;                      ///< one per finished window
    ValueExtremes open = ValueExtremes::Empty();    ///< the window being filled
    uint64_t openFrames = 0;                        ///< frames in it so far
  };
  std::vector<Partial> parts(segments.size());
  const auto finish = [](Partial& part) {
    const ValueExtremes& e = part.open;
    part.peaks.push_back(e.nonFinite ? std::numeric_limits<double>::infinity()
                                     : std::max(std::fabs(e.min), std::fabs(e.max)));
    part.open = ValueExtremes::Empty();
    part.openFrames = 0;
  };
  const SegmentConsumer consume = [&](size_t s, const unsigned char* block, size_t count, uint64_t) {
    Partial& part = parts[s];
    size_t done = 0;
    while (done < count) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(count - done, windowFrames - part.openFrames));
      ScanExtremes(layout.encoding, block + done * layout.blockAlign, take, layout.channels, false, &part.open);
      part.openFrames += take;
      done += take;
      if (part.openFrames == windowFrames) finish(part);
    }
  };
  if (!StreamSegments(source, layout, segments, consume, error, framesRead)) return false;
  for (Partial& part : parts) {
    // Only the last segment can end inside a window: the others end on a
    // window boundary.
    if (part.openFrames > 0) finish(part);
    windowPeaks.insert(windowPeaks.end(), part.peaks.begin(), part.peaks.end());
  }
  return true;
}

}  // namespace

bool MeasureWindowPeaks(const std::string& path, const WavLayout& layout, unsigned jobs,
                        std::vector<double>& windowPeaks, std::string& error, InputFile* opened) {
  // A decoded file's samples come from the decoder, not the file's bytes.
  if (opened != nullptr && layout.container.empty()) {
    InputFileView view(*opened, path);
    return MeasureIn(view, layout, jobs, windowPeaks, error, nullptr);
  }
  const std::unique_ptr<ByteSource> source = OpenSamples(path, layout, error);
  if (source == nullptr) {
    windowPeaks.clear();
    return false;
  }
  return MeasureIn(*source, layout, jobs, windowPeaks, error, nullptr);
}

bool MeasureWindowPeaks(ByteSource& source, WavLayout& layout, unsigned jobs, std::vector<double>& windowPeaks,
                        std::string& error) {
  uint64_t framesRead = 0;
  if (!MeasureIn(source, layout, jobs, windowPeaks, error, &framesRead)) return false;
  if (source.IsStream()) SettleStreamLength(layout, framesRead);
  return true;
}

bool MeasureLevels(ByteSource& source, WavLayout& layout, unsigned jobs, LevelReport& report, std::string& error) {
  std::vector<double> peaks;
  if (!MeasureWindowPeaks(source, layout, jobs, peaks, error)) return false;
  report = SummariseWindowPeaks(peaks);
  return true;
}

bool MeasureLevels(const std::string& path, const WavLayout& layout, unsigned jobs, LevelReport& report,
                   std::string& error, InputFile* opened) {
  std::vector<double> peaks;
  if (!MeasureWindowPeaks(path, layout, jobs, peaks, error, opened)) return false;
  report = SummariseWindowPeaks(peaks);
  return true;
}

bool SuggestThreshold(const std::string& path, const WavLayout& layout, unsigned jobs, double& thresholdDb,
                      std::string& error, InputFile* opened) {
  LevelReport report;
  if (!MeasureLevels(path, layout, jobs, report, error, opened)) return false;
  thresholdDb = report.suggestedThresholdDb;
  return true;
}

}  // namespace hush
