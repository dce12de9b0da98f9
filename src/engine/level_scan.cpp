#include "engine/level_scan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <functional>
#include <thread>
#include <type_traits>

#include "engine/envelope.h"
#include "engine/little_endian.h"
#include "engine/sample_encoding.h"
#include "engine/parallel_tasks.h"
#include "engine/recording.h"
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
// The valley line: a share of all windows (so that it means the same for a
// recording and for the same recording repeated), or a multiple of the
// sparsest density when nothing is that sparse. Twice the line separates
// two valleys; a valley of less than a quarter of the heaviest's weight is
// no candidate.
constexpr double kValleyLineShare = 0.03;
constexpr double kValleyLineOverSparsest = 1.5;
constexpr double kValleyRidgeOverLine = 2;
constexpr double kCandidateWeightShare = 0.25;

// The valley chosen and the other candidate, in dB; NaN where there is none.
struct ValleyChoice {
  double valleyDb = std::numeric_limits<double>::quiet_NaN();  ///< the chosen valley's place, dB
  double otherDb = std::numeric_limits<double>::quiet_NaN();   ///< the other candidate's place, dB
  double otherWeight = 0;                                       ///< its weight, windows × bins
};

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

// A bin of the split's histogram that holds levels.
struct OccupiedBin {
  size_t bin;      ///< its index, from the lowest level up
  uint64_t count;  ///< levels in it
  double sum;      ///< their sum, dB, added in the order the levels were given
};

// The bins of `width` dB from `lo` that hold levels, in bin order. Through
// an array of every bin when the bins are few for the levels, else by
// sorting the levels: the cost follows the levels, never the bins alone.
std::vector<OccupiedBin> OccupiedBins(const std::vector<double>& levelsDb, double lo, double width, size_t bins) {
  const auto binOf = [&](double level) { return std::min(bins - 1, static_cast<size_t>((level - lo) / width)); };
  std::vector<OccupiedBin> occupied;
  if (bins <= 4 * levelsDb.size()) {
    std::vector<uint64_t> counts(bins, 0);
    std::vector<double> sums(bins, 0);
    for (double level : levelsDb) {
      const size_t b = binOf(level);
      ++counts[b];
      sums[b] += level;
    }
    for (size_t b = 0; b < bins; ++b) {
      if (counts[b] != 0) occupied.push_back({b, counts[b], sums[b]});
    }
    return occupied;
  }
  std::vector<std::pair<size_t, size_t>> order;  // bin, then the level's place
  order.reserve(levelsDb.size());
  for (size_t i = 0; i < levelsDb.size(); ++i) order.push_back({binOf(levelsDb[i]), i});
  std::sort(order.begin(), order.end());
  for (const auto& [b, i] : order) {
    if (occupied.empty() || occupied.back().bin != b) occupied.push_back({b, 0, 0.0});
    ++occupied.back().count;
    occupied.back().sum += levelsDb[i];
  }
  return occupied;
}

// The valleys between the quiet and the loud levels. Otsu's split (the
// partition into two classes with the largest between-class variance) says
// which levels are quiet; between the two class means, the count of windows
// within 3 dB of each level is its density. Every level whose density lies
// under the valley line (3 % of the windows, or 1.5 times the sparsest
// density where that is higher) weighs the line less its density; levels
// joined by densities under twice the line form one valley, placed at its
// weighted mean. So a valley's place moves little when a window more or
// less falls in it, as the windows of the same recording do when it is cut
// into windows at another phase; a bump of a few windows inside a valley
// does not split it. A valley whose weight is under a quarter of the
// heaviest one's is no candidate. Of the candidates at least 6 dB above the
// floor the lowest wins, since above it the soft ends of words begin; the
// other is the heaviest of the rest. Without such a candidate, the highest
// one. Only the bins that hold levels are visited.
ValleyChoice OtsuValleys(const std::vector<double>& levelsDb, double floorDb) {
  ValleyChoice choice;
  const auto [lowest, highest] = std::minmax_element(levelsDb.begin(), levelsDb.end());
  const double lo = *lowest, hi = *highest;
  if (!(hi > lo)) return choice;
  const size_t bins = std::min(kMaxOtsuBins, static_cast<size_t>((hi - lo) / kOtsuBinDb) + 1);
  const double width = (hi - lo) / static_cast<double>(bins);
  double total = 0;
  for (double level : levelsDb) total += level;
  const std::vector<OccupiedBin> occupied = OccupiedBins(levelsDb, lo, width, bins);

  const double n = static_cast<double>(levelsDb.size());
  double best = -1, quietMean = lo, loudMean = hi;
  double count0 = 0, sum0 = 0;
  for (const OccupiedBin& o : occupied) {
    if (o.bin + 1 >= bins) break;  // nothing above the last bin to split from
    count0 += static_cast<double>(o.count);
    sum0 += o.sum;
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

  // Windows within half the valley width of each bin, from the levels in
  // the bins below a bin.
  const size_t reach = static_cast<size_t>(kValleyWidthDb / 2 / width);
  std::vector<uint64_t> before(occupied.size() + 1, 0);
  for (size_t k = 0; k < occupied.size(); ++k) before[k + 1] = before[k] + occupied[k].count;
  const auto below = [&](size_t bin) {
    const auto at = std::lower_bound(occupied.begin(), occupied.end(), bin,
                                     [](const OccupiedBin& o, size_t b) { return o.bin < b; });
    return before[static_cast<size_t>(at - occupied.begin())];
  };
  const auto near = [&](size_t b) { return below(std::min(bins, b + reach + 1)) - below(b > reach ? b - reach : 0); };
  const size_t from = std::min(bins - 1, static_cast<size_t>((quietMean - lo) / width));
  const size_t to = std::min(bins - 1, static_cast<size_t>((loudMean - lo) / width));
  // The count near a bin changes only where a bin holding levels comes
  // within reach or leaves it, so each stretch between such places is taken
  // whole: [starts[k], starts[k + 1]) has one density.
  std::vector<size_t> starts = {from};
  const auto changeAt = [&](size_t b) {
    if (b > from && b <= to) starts.push_back(b);
  };
  for (const OccupiedBin& o : occupied) {
    if (o.bin >= reach) changeAt(o.bin - reach);
    changeAt(o.bin + reach + 1);
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::vector<double> density(starts.size());
  double sparsest = std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < starts.size(); ++k) {
    density[k] = static_cast<double>(near(starts[k]));
    sparsest = std::min(sparsest, density[k]);
  }
  const double line = std::max(kValleyLineShare * n, kValleyLineOverSparsest * sparsest);
  const double ridge = kValleyRidgeOverLine * line;

  struct Valley {
    double place;   ///< weighted mean level, dB
    double weight;  ///< sum of (line − density) × bins, windows × bins
  };
  std::vector<Valley> valleys;
  double weight = 0, moment = 0;
  const auto close = [&]() {
    if (weight > 0) valleys.push_back({lo + moment / weight * width, weight});
    weight = moment = 0;
  };
  for (size_t k = 0; k < starts.size(); ++k) {
    if (density[k] >= ridge) {
      close();
      continue;
    }
    const double length = static_cast<double>((k + 1 < starts.size() ? starts[k + 1] : to + 1) - starts[k]);
    const double w = std::max(0.0, line - density[k]) * length;
    weight += w;
    moment += w * (static_cast<double>(starts[k]) + length / 2);
  }
  close();
  double heaviest = 0;
  for (const Valley& v : valleys) heaviest = std::max(heaviest, v.weight);
  std::vector<Valley> candidates, clear;
  for (const Valley& v : valleys) {
    if (v.weight < kCandidateWeightShare * heaviest) continue;
    candidates.push_back(v);
    if (v.place >= floorDb + kMarginAboveFloorDb) clear.push_back(v);
  }
  std::vector<Valley>& pool = clear.empty() ? candidates : clear;
  size_t chosen = clear.empty() ? pool.size() - 1 : 0;  // the lowest clear one, else the highest
  choice.valleyDb = pool[chosen].place;
  for (size_t k = 0; k < pool.size(); ++k) {
    if (k == chosen) continue;
    if (std::isnan(choice.otherDb) || pool[k].weight > choice.otherWeight) {
      choice.otherDb = pool[k].place;
      choice.otherWeight = pool[k].weight;
    }
  }
  return choice;
}

double WithinBounds(double db, double floorDb, double loudDb) {
  const double lowest = floorDb + kMarginAboveFloorDb;
  const double highest = loudDb - kMarginBelowLoudDb;
  if (lowest <= highest) return std::min(std::max(db, lowest), highest);
  return (lowest + highest) / 2;
}

}  // namespace

uint64_t LevelWindowFrames(uint32_t sampleRate) { return std::max<uint64_t>(1, sampleRate / 100); }

double SuggestFromLevels(const std::vector<double>& levelsDb, double floorDb, double loudDb, double* otherValleyDb) {
  const ValleyChoice choice = OtsuValleys(levelsDb, floorDb);
  const double valley = std::isnan(choice.valleyDb) ? (floorDb + loudDb) / 2 : choice.valleyDb;
  const double suggestion = std::round(WithinBounds(valley, floorDb, loudDb) * 10) / 10;
  if (otherValleyDb != nullptr) {
    *otherValleyDb = std::numeric_limits<double>::quiet_NaN();
    if (!std::isnan(choice.otherDb)) {
      const double other = std::round(WithinBounds(choice.otherDb, floorDb, loudDb) * 10) / 10;
      if (other != suggestion) *otherValleyDb = other;
    }
  }
  return suggestion;
}

LevelReport SummariseWindowPeaks(const std::vector<double>& windowPeaks) {
  LevelReport report;
  report.windows = windowPeaks.size();
  std::vector<double> levels, ranked;
  levels.reserve(windowPeaks.size());
  ranked.reserve(windowPeaks.size());
  const double none = -std::numeric_limits<double>::infinity();
  for (double peak : windowPeaks) {
    if (peak == 0) {
      // Digital zero is the lowest level there is.
      ++report.digitalSilenceWindows;
      ++report.histogram[0];
      ranked.push_back(none);
      continue;
    }
    if (!std::isfinite(peak)) {
      ++report.histogram[kHistogramBins - 1];
      continue;
    }
    const double level = 20 * std::log10(peak);
    ++report.histogram[HistogramBin(level)];
    levels.push_back(level);
    ranked.push_back(level);
  }
  if (levels.empty()) return report;
  report.measured = true;
  report.noiseFloorDb = NearestRank(ranked, kFloorPercent);
  report.loudDb = NearestRank(ranked, kLoudPercent);
  if (report.loudDb == none) report.loudDb = NearestRank(levels, kLoudPercent);
  report.floorDigitalSilence = report.noiseFloorDb == none;
  if (report.floorDigitalSilence) {
    report.suggestedThresholdDb = std::round(std::min(kDefaultThresholdDb, report.loudDb - kMarginBelowLoudDb) * 10) / 10;
  } else {
    report.suggestedThresholdDb = SuggestFromLevels(levels, report.noiseFloorDb, report.loudDb, &report.otherValleyDb);
  }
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

// The passes over the frames a recording gives.
static bool MeasureWindowPeaks(ByteSource& source, WavLayout& layout, unsigned jobs, std::vector<double>& windowPeaks,
                               std::string& error) {
  uint64_t framesRead = 0;
  if (!MeasureIn(source, layout, jobs, windowPeaks, error, &framesRead)) return false;
  if (source.IsStream()) SettleStreamLength(layout, framesRead);
  return true;
}

namespace {

// Each channel's sum of values (in stored units, 8-bit less 128) and how
// many finite values went into it.
template <class Raw, unsigned kWidth, class Load>
void SumChannels(const unsigned char* bytes, size_t frames, unsigned channels, Load load, double* sums,
                 uint64_t* counts) {
  constexpr bool kFloat = std::is_floating_point<Raw>::value;
  using Sum = std::conditional_t<kFloat, double, int64_t>;
  // Integer sums stay exact within a block; a block holds far fewer than 2^32 values.
  std::vector<Sum> partial(channels, Sum{0});
  std::vector<uint64_t> finite(channels, 0);
  for (size_t f = 0; f < frames; ++f) {
    const unsigned char* frame = bytes + f * channels * kWidth;
    for (unsigned c = 0; c < channels; ++c) {
      const Raw v = load(frame + c * kWidth);
      if constexpr (kFloat) {
        if (!std::isfinite(v)) continue;
      }
      partial[c] += static_cast<Sum>(v);
      ++finite[c];
    }
  }
  for (unsigned c = 0; c < channels; ++c) {
    sums[c] += static_cast<double>(partial[c]);
    counts[c] += finite[c];
  }
}

void SumBlock(SampleEncoding encoding, const unsigned char* bytes, size_t frames, unsigned channels, double* sums,
              uint64_t* counts) {
  WithEncoding(encoding, [&](auto traits) {
    using T = decltype(traits);
    // Values wider than they are stored sum as 32-bit integers, as they load fastest.
    using Raw = std::conditional_t<T::kLoadsAsStored, typename T::Raw, int32_t>;
    SumChannels<Raw, T::kBytes>(bytes, frames, channels, [](const unsigned char* p) -> Raw { return T::Load(p); }, sums,
                                counts);
  });
}

// A stored-unit sum as a fraction of full scale.
double StoredToFraction(SampleEncoding encoding, double v) { return v / FullScale(encoding); }

double Amplitude(double db) { return std::pow(10.0, db / 20.0); }

// Each channel's sum through lane accumulators: value i goes to lane
// i mod 16C, so the loop runs over the values in stored order and the
// compiler can vectorise it (the lanes are local, so no store can alias the
// bytes). Integer lanes hold 32 bits, emptied every kChunk values a lane
// (2^15 × 2^15 < 2^31), so they take values of at most 16 bits. A value
// is kStride bytes apart from the next.
template <class Raw, class Acc, unsigned kChannels, unsigned kStride, class Load>
void SumLanesOf(const unsigned char* bytes, size_t values, Load load, double* sums, uint64_t* counts) {
  constexpr bool kFloat = std::is_floating_point<Raw>::value;
  constexpr size_t kLanes = 16 * kChannels;
  constexpr size_t kChunk = size_t{1} << 15;
  Acc acc[kLanes];
  uint64_t finite[kLanes];
  size_t i = 0;
  while (i < values) {
    for (size_t j = 0; j < kLanes; ++j) {
      acc[j] = Acc{0};
      finite[j] = 0;
    }
    const size_t end = std::min(values, i + kChunk * kLanes);
    for (; i + kLanes <= end; i += kLanes) {
      for (size_t j = 0; j < kLanes; ++j) {
        const Raw v = load(bytes + (i + j) * kStride);
        if constexpr (kFloat) {
          const bool ok = (v - v) == 0;  // false for NaN and infinities
          acc[j] += ok ? static_cast<Acc>(v) : Acc{0};
          finite[j] += ok ? 1u : 0u;
        } else {
          acc[j] += static_cast<Acc>(v);
        }
      }
    }
    for (; i < end; ++i) {
      const Raw v = load(bytes + i * kStride);
      const size_t j = i % kLanes;
      if constexpr (kFloat) {
        if ((v - v) != 0) continue;
        ++finite[j];
      }
      acc[j] += static_cast<Acc>(v);
    }
    for (size_t j = 0; j < kLanes; ++j) {
      sums[j % kChannels] += static_cast<double>(acc[j]);
      counts[j % kChannels] += kFloat ? finite[j] : 0;
    }
  }
  if constexpr (!kFloat) {
    for (unsigned c = 0; c < kChannels; ++c) counts[c] += values / kChannels;
  }
}

// False when the channel count has no lane form: the caller sums plainly.
template <class Raw, class Acc, unsigned kStride, class Load>
bool SumLanes(const unsigned char* bytes, size_t values, unsigned channels, Load load, double* sums,
              uint64_t* counts) {
  switch (channels) {
    case 1: SumLanesOf<Raw, Acc, 1, kStride>(bytes, values, load, sums, counts); return true;
    case 2: SumLanesOf<Raw, Acc, 2, kStride>(bytes, values, load, sums, counts); return true;
    case 3: SumLanesOf<Raw, Acc, 3, kStride>(bytes, values, load, sums, counts); return true;
    case 4: SumLanesOf<Raw, Acc, 4, kStride>(bytes, values, load, sums, counts); return true;
    case 6: SumLanesOf<Raw, Acc, 6, kStride>(bytes, values, load, sums, counts); return true;
    case 8: SumLanesOf<Raw, Acc, 8, kStride>(bytes, values, load, sums, counts); return true;
    default: return false;
  }
}

void SumBlockFast(SampleEncoding encoding, const unsigned char* bytes, size_t frames, unsigned channels, double* sums,
                  uint64_t* counts) {
  const size_t values = frames * channels;
  // The lane sums hold integers of up to 16 bits in 32-bit lanes, and floats in doubles.
  const bool done = WithEncoding(encoding, [&](auto traits) {
    using T = decltype(traits);
    const auto load = [](const unsigned char* p) { return T::Load(p); };
    if constexpr (T::kKind == encoding::Kind::kFloat) {
      return SumLanes<typename T::Raw, double, T::kBytes>(bytes, values, channels, load, sums, counts);
    } else if constexpr (T::kBits <= 16) {
      return SumLanes<typename T::Raw, int32_t, T::kBytes>(bytes, values, channels, load, sums, counts);
    } else {
      return false;
    }
  });
  if (!done) SumBlock(encoding, bytes, frames, channels, sums, counts);
}

// Each channel's extremes through lane accumulators, as SumLanesOf does.
template <class Raw, unsigned kChannels, class Load>
void ExtremeLanesOf(const unsigned char* bytes, size_t values, Load load, double scale, ValueExtremes* out) {
  constexpr bool kFloat = std::is_floating_point<Raw>::value;
  constexpr size_t kLanes = 16 * kChannels;
  const Raw highest = kFloat ? std::numeric_limits<Raw>::infinity() : std::numeric_limits<Raw>::max();
  const Raw lowest = kFloat ? -std::numeric_limits<Raw>::infinity() : std::numeric_limits<Raw>::lowest();
  Raw lo[kLanes], hi[kLanes];
  unsigned char nan[kLanes];
  for (size_t j = 0; j < kLanes; ++j) {
    lo[j] = highest;
    hi[j] = lowest;
    nan[j] = 0;
  }
  size_t i = 0;
  for (; i + kLanes <= values; i += kLanes) {
    for (size_t j = 0; j < kLanes; ++j) {
      const Raw v = load(bytes + (i + j) * sizeof(Raw));
      lo[j] = v < lo[j] ? v : lo[j];
      hi[j] = v > hi[j] ? v : hi[j];
      if constexpr (kFloat) nan[j] |= v != v ? 1 : 0;
    }
  }
  for (; i < values; ++i) {
    const Raw v = load(bytes + i * sizeof(Raw));
    const size_t j = i % kLanes;
    lo[j] = v < lo[j] ? v : lo[j];
    hi[j] = v > hi[j] ? v : hi[j];
    if constexpr (kFloat) nan[j] |= v != v ? 1 : 0;
  }
  // Lanes of the same channel first, then one merge per channel.
  for (unsigned c = 0; c < kChannels; ++c) {
    Raw l = highest, h = lowest;
    bool n = false;
    for (size_t j = c; j < kLanes && j < values; j += kChannels) {
      l = lo[j] < l ? lo[j] : l;
      h = hi[j] > h ? hi[j] : h;
      n = n || nan[j] != 0;
    }
    if (!(l <= h)) {
      if (n) out[c].nonFinite = true;  // nothing but NaN
      continue;
    }
    ValueExtremes found{static_cast<double>(l) * scale, static_cast<double>(h) * scale, n};
    if (std::isinf(found.min) || std::isinf(found.max)) found.nonFinite = true;
    out[c].Merge(found);
  }
}

template <class Raw, class Load>
bool ExtremeLanes(const unsigned char* bytes, size_t values, unsigned channels, Load load, double scale,
                  ValueExtremes* out) {
  switch (channels) {
    case 1: ExtremeLanesOf<Raw, 1>(bytes, values, load, scale, out); return true;
    case 2: ExtremeLanesOf<Raw, 2>(bytes, values, load, scale, out); return true;
    case 4: ExtremeLanesOf<Raw, 4>(bytes, values, load, scale, out); return true;
    case 6: ExtremeLanesOf<Raw, 6>(bytes, values, load, scale, out); return true;
    case 8: ExtremeLanesOf<Raw, 8>(bytes, values, load, scale, out); return true;
    default: return false;
  }
}

// The extremes of each channel of `frames` frames, merged into out[c].
void ChannelExtremes(SampleEncoding encoding, const unsigned char* bytes, size_t frames, unsigned channels,
                     ValueExtremes* out) {
  const size_t values = frames * channels;
  const bool done = WithEncoding(encoding, [&](auto traits) {
    using T = decltype(traits);
    if constexpr (std::is_same<T, encoding::Signed16>::value || T::kKind == encoding::Kind::kFloat) {
      return ExtremeLanes<typename T::Raw>(bytes, values, channels, [](const unsigned char* p) { return T::Load(p); },
                                           1.0 / T::kFullScale, out);
    } else {
      return false;
    }
  });
  if (!done) ScanExtremes(encoding, bytes, frames, channels, channels > 1, out);
}

// Each channel's sum of squares and sum of its values, as fractions of full
// scale, added to squares[c] and sums[c] (NaN and infinities left out:
// their windows are marked by the extremes).
void SquareSums(SampleEncoding encoding, const unsigned char* bytes, size_t frames, unsigned channels,
                double* squares, double* sums) {
  WithEncoding(encoding, [&](auto traits) {
    using T = decltype(traits);
    for (size_t f = 0; f < frames; ++f) {
      const unsigned char* frame = bytes + f * channels * T::kBytes;
      for (unsigned c = 0; c < channels; ++c) {
        const double x = T::Scale(static_cast<double>(T::Load(frame + c * T::kBytes)));
        if (!std::isfinite(x)) continue;
        squares[c] += x * x;
        sums[c] += x;
      }
    }
  });
}

}  // namespace

std::vector<FrameRun> MeanStretches(const WavLayout& layout) {
  const uint64_t frames = layout.frames;
  const uint64_t bytes = frames * std::max<uint32_t>(1, layout.blockAlign);
  if (bytes <= kMeanWholeBytes || frames < 16 * kMeanStretches) return {{0, frames}};
  const uint64_t length = frames / 16 / kMeanStretches;
  std::vector<FrameRun> stretches;
  for (uint64_t k = 0; k < kMeanStretches; ++k) {
    // Centred in each of kMeanStretches equal parts of the file.
    const uint64_t partStart = frames / kMeanStretches * k + frames % kMeanStretches * k / kMeanStretches;
    const uint64_t partEnd = frames / kMeanStretches * (k + 1) + frames % kMeanStretches * (k + 1) / kMeanStretches;
    const uint64_t start = partStart + (partEnd - partStart - length) / 2;
    stretches.push_back({start, start + length});
  }
  return stretches;
}

static bool MeasureChannelMeans(ByteSource& source, const WavLayout& layout, unsigned jobs,
                                std::vector<double>& means, std::string& error) {
  if (source.IsStream()) {
    error = "a stream cannot be read in stretches";
    return false;
  }
  const unsigned channels = std::max<unsigned>(1, layout.channels);
  means.assign(channels, 0.0);
  if (layout.frames == 0) return true;
  std::vector<FrameRun> stretches = MeanStretches(layout);
  if (stretches.size() == 1) stretches = PlanSegments(layout, jobs, 1);
  std::vector<std::vector<double>> sums(stretches.size(), std::vector<double>(channels, 0.0));
  std::vector<std::vector<uint64_t>> counts(stretches.size(), std::vector<uint64_t>(channels, 0));
  const SegmentConsumer consume = [&](size_t s, const unsigned char* block, size_t frames, uint64_t) {
    SumBlockFast(layout.encoding, block, frames, channels, sums[s].data(), counts[s].data());
  };
  // At most `jobs` stretches at a time, each on a thread of its own.
  const size_t perRound = std::max<size_t>(1, jobs);
  for (size_t first = 0; first < stretches.size(); first += perRound) {
    const size_t last = std::min(stretches.size(), first + perRound);
    const std::vector<FrameRun> round(stretches.begin() + static_cast<std::ptrdiff_t>(first),
                                      stretches.begin() + static_cast<std::ptrdiff_t>(last));
    const SegmentConsumer shifted = [&](size_t s, const unsigned char* block, size_t frames, uint64_t at) {
      consume(first + s, block, frames, at);
    };
    if (!StreamSegments(source, layout, round, shifted, error)) return false;
  }
  for (unsigned c = 0; c < channels; ++c) {
    double sum = 0;
    uint64_t count = 0;
    for (size_t s = 0; s < stretches.size(); ++s) {
      sum += sums[s][c];
      count += counts[s][c];
    }
    means[c] = count == 0 ? 0.0 : StoredToFraction(layout.encoding, sum / static_cast<double>(count));
  }
  return true;
}

namespace {

// Cell i's sum of squares around `centre`, fractions of full scale.
double CellSquares(const ChannelWindows& windows, size_t i, double centre) {
  const double n = static_cast<double>(windows.frames[i / windows.channels]);
  return std::max(0.0, windows.squares[i] - 2 * centre * windows.sums[i] + n * centre * centre);
}

// Cell i's peak around `centre` (its RMS with window RMS): +inf for a NaN
// or an infinity, 0 for digital zero (it stays zero, whatever the centre).
double CellPeak(const ChannelWindows& windows, size_t i, double centre) {
  if (windows.nonFinite[i]) return std::numeric_limits<double>::infinity();
  if (windows.lows[i] == 0 && windows.highs[i] == 0) return 0;
  if (windows.rmsWindowFrames != 0) {
    return std::sqrt(CellSquares(windows, i, centre) / static_cast<double>(windows.frames[i / windows.channels]));
  }
  return std::max(std::fabs(windows.lows[i] - centre), std::fabs(windows.highs[i] - centre));
}

}  // namespace

std::vector<double> ChannelWindows::Peaks(const std::vector<bool>& counted, const std::vector<double>& centres) const {
  const size_t windows = Windows();
  std::vector<double> peaks(windows, 0.0);
  for (size_t w = 0; w < windows; ++w) {
    double peak = 0;
    if (rmsWindowFrames != 0) {
      // The counted channels' values pooled, as one window of them.
      double squared = 0, values = 0;
      bool zero = true;
      for (unsigned c = 0; c < channels; ++c) {
        if (!counted.empty() && (c >= counted.size() || !counted[c])) continue;
        const size_t i = w * channels + c;
        if (nonFinite[i]) {
          squared = std::numeric_limits<double>::infinity();
          break;
        }
        zero = zero && lows[i] == 0 && highs[i] == 0;
        squared += CellSquares(*this, i, c < centres.size() ? centres[c] : 0.0);
        values += static_cast<double>(frames[w]);
      }
      peaks[w] = std::isinf(squared) ? squared : zero || values == 0 ? 0.0 : std::sqrt(squared / values);
      continue;
    }
    for (unsigned c = 0; c < channels; ++c) {
      if (!counted.empty() && (c >= counted.size() || !counted[c])) continue;
      peak = std::max(peak, CellPeak(*this, w * channels + c, c < centres.size() ? centres[c] : 0.0));
      if (std::isinf(peak)) break;
    }
    peaks[w] = peak;
  }
  return peaks;
}

static bool MeasureChannelWindows(ByteSource& source, WavLayout& layout, unsigned jobs, ChannelWindows& out,
                                  std::string& error, uint64_t rmsWindowFrames, bool measureMeans) {
  const unsigned channels = std::max<unsigned>(1, layout.channels);
  out = ChannelWindows();
  out.channels = channels;
  out.rmsWindowFrames = rmsWindowFrames;
  const bool rms = rmsWindowFrames != 0;
  const uint64_t windowFrames = rms ? rmsWindowFrames : LevelWindowFrames(layout.sampleRate);
  const std::vector<FrameRun> segments = PlanSegments(layout, JobsFor(source, jobs), windowFrames);
  struct Partial {
    std::vector<double> lows, highs;  ///< finished windows, channel by channel
    std::vector<char> nonFinite;      ///< the same way
    std::vector<ValueExtremes> open;  ///< each channel of the window being filled
    uint64_t openFrames = 0;          ///< frames in it so far
    std::vector<double> sums;         ///< each channel's sum, stored units
    std::vector<uint64_t> counts;     ///< finite values in each sum
    std::vector<double> squares, values;   ///< with window RMS: finished windows' sums of squares and sums, by channel
    std::vector<uint64_t> frames;          ///< with window RMS: frames in each finished window
    std::vector<double> openSquares, openValues;  ///< the same of the window being filled
  };
  std::vector<Partial> parts(segments.size());
  for (Partial& part : parts) {
    part.open.assign(channels, ValueExtremes::Empty());
    part.sums.assign(channels, 0.0);
    part.counts.assign(channels, 0);
    part.openSquares.assign(channels, 0.0);
    part.openValues.assign(channels, 0.0);
  }
  const auto finish = [channels, rms](Partial& part) {
    for (unsigned c = 0; c < channels; ++c) {
      const ValueExtremes& e = part.open[c];
      part.lows.push_back(e.HasValues() ? e.min : 0.0);
      part.highs.push_back(e.HasValues() ? e.max : 0.0);
      part.nonFinite.push_back(e.nonFinite ? 1 : 0);
      part.open[c] = ValueExtremes::Empty();
      if (rms) {
        part.squares.push_back(part.openSquares[c]);
        part.values.push_back(part.openValues[c]);
        part.openSquares[c] = part.openValues[c] = 0;
      }
    }
    if (rms) part.frames.push_back(part.openFrames);
    part.openFrames = 0;
  };
  const SegmentConsumer consume = [&](size_t s, const unsigned char* block, size_t count, uint64_t) {
    Partial& part = parts[s];
    if (measureMeans) SumBlockFast(layout.encoding, block, count, channels, part.sums.data(), part.counts.data());
    size_t done = 0;
    while (done < count) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(count - done, windowFrames - part.openFrames));
      ChannelExtremes(layout.encoding, block + done * layout.blockAlign, take, channels, part.open.data());
      if (rms) {
        SquareSums(layout.encoding, block + done * layout.blockAlign, take, channels, part.openSquares.data(),
                   part.openValues.data());
      }
      part.openFrames += take;
      done += take;
      if (part.openFrames == windowFrames) finish(part);
    }
  };
  uint64_t framesRead = 0;
  if (layout.frames != 0 && !StreamSegments(source, layout, segments, consume, error, &framesRead)) return false;
  if (source.IsStream()) SettleStreamLength(layout, framesRead);
  std::vector<double> sums(channels, 0.0);
  std::vector<uint64_t> counts(channels, 0);
  for (Partial& part : parts) {
    if (part.openFrames > 0) finish(part);
    out.lows.insert(out.lows.end(), part.lows.begin(), part.lows.end());
    out.highs.insert(out.highs.end(), part.highs.begin(), part.highs.end());
    out.nonFinite.insert(out.nonFinite.end(), part.nonFinite.begin(), part.nonFinite.end());
    out.squares.insert(out.squares.end(), part.squares.begin(), part.squares.end());
    out.sums.insert(out.sums.end(), part.values.begin(), part.values.end());
    out.frames.insert(out.frames.end(), part.frames.begin(), part.frames.end());
    for (unsigned c = 0; c < channels; ++c) {
      sums[c] += part.sums[c];
      counts[c] += part.counts[c];
    }
  }
  out.means.resize(channels);
  for (unsigned c = 0; c < channels; ++c)
    out.means[c] = counts[c] == 0 ? 0.0 : StoredToFraction(layout.encoding, sums[c] / static_cast<double>(counts[c]));
  return true;
}

namespace {

// Cells a thread is worth starting for: a log each, and two rank searches.
constexpr size_t kCellsPerTask = size_t{1} << 16;

// Runs each(c) for every channel, on as many threads as the work is worth,
// the machine has and `jobs` allows (0: no limit).
void ForEachChannel(const ChannelWindows& windows, unsigned jobs, const std::function<void(unsigned)>& each) {
  const unsigned channels = windows.channels;
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t tasks = std::max<size_t>(1, std::min({windows.lows.size() / kCellsPerTask, size_t{channels}, cores}));
  RunTasks(
      tasks,
      [&](size_t task) {
        for (size_t c = task; c < channels; c += tasks) each(static_cast<unsigned>(c));
      },
      jobs);
}

// Channel c's window peaks alone, around `centre` (what Peaks gives for it).
void OwnPeaks(const ChannelWindows& windows, unsigned c, double centre, std::vector<double>& peaks) {
  const size_t count = windows.Windows();
  peaks.resize(count);
  for (size_t w = 0; w < count; ++w) peaks[w] = CellPeak(windows, w * windows.channels + c, centre);
}

// What a channel's own window peaks say.
struct OwnLevels {
  bool measured = false;               ///< some window has a finite non-zero level
  double noiseFloorDb = 0;             ///< as LevelReport's, dBFS
  double loudDb = 0;                   ///< as LevelReport's, dBFS
  double suggestedThresholdDb = 0;     ///< as LevelReport's, dB
  uint64_t digitalSilenceWindows = 0;  ///< windows of nothing but zero
  double highest = 0;                  ///< its highest finite window peak, fraction of full scale
  std::vector<double> peaks;           ///< its window peaks, fractions of full scale (OwnPeaks)
};

// Every channel's own levels, around its mean when `centred`: a pass over
// its windows each, so the whole costs what the windows do.
std::vector<OwnLevels> EachChannelsLevels(const ChannelWindows& windows, bool centred, unsigned jobs) {
  std::vector<OwnLevels> own(windows.channels);
  ForEachChannel(windows, jobs, [&](unsigned c) {
    OwnLevels& level = own[c];
    std::vector<double>& peaks = level.peaks;
    OwnPeaks(windows, c, centred ? windows.means[c] : 0.0, peaks);
    const LevelReport report = SummariseWindowPeaks(peaks);
    level.measured = report.measured;
    level.noiseFloorDb = report.noiseFloorDb;
    level.loudDb = report.loudDb;
    level.suggestedThresholdDb = report.suggestedThresholdDb;
    level.digitalSilenceWindows = report.digitalSilenceWindows;
    for (double peak : peaks) {
      if (std::isfinite(peak)) level.highest = std::max(level.highest, peak);
    }
  });
  return own;
}

}  // namespace

LevelReport SummariseChannels(const ChannelWindows& windows, const LevelOptions& options, unsigned jobs) {
  const unsigned channels = windows.channels;
  const std::vector<double> none;
  auto counts = [&](unsigned c) { return options.counted.empty() || (c < options.counted.size() && options.counted[c]); };
  bool removeDc = options.removeDc;
  // Each channel's own levels, measured once for each centring asked for.
  std::vector<OwnLevels> ownLevels[2];
  auto ownAround = [&](bool centred) -> const std::vector<OwnLevels>& {
    std::vector<OwnLevels>& own = ownLevels[centred ? 1 : 0];
    if (own.empty()) own = EachChannelsLevels(windows, centred, jobs);
    return own;
  };
  std::vector<bool> all(channels, true);

  std::vector<bool> chosen(channels, false);
  for (unsigned c = 0; c < channels; ++c) chosen[c] = counts(c);
  if (options.suggest && options.counted.empty()) {
    // A silence needs every counted channel quiet: a channel whose floor lies
    // above the threshold that suits the quietest channel would hide every
    // pause, and a dead channel has none to offer.
    const std::vector<OwnLevels>& own = ownAround(removeDc);
    int quietest = -1;
    for (unsigned c = 0; c < channels; ++c) {
      if (own[c].measured && (quietest < 0 || own[c].noiseFloorDb < own[static_cast<unsigned>(quietest)].noiseFloorDb))
        quietest = static_cast<int>(c);
    }
    if (quietest >= 0) {
      const double fitting = own[static_cast<unsigned>(quietest)].suggestedThresholdDb;
      for (unsigned c = 0; c < channels; ++c)
        chosen[c] = own[c].measured && (static_cast<int>(c) == quietest || own[c].noiseFloorDb < fitting);
    }
  }
  if (std::all_of(chosen.begin(), chosen.end(), [](bool c) { return c; })) chosen = all;
  LevelReport report, centred;
  const bool weighDc = options.suggest && options.suggestDc && !removeDc;
  if (weighDc) {
    // Around the means too, on a second thread, for the offset's suggestion.
    RunTasks(
        2,
        [&](size_t task) {
          if (task == 0) report = SummariseWindowPeaks(windows.Peaks(chosen, none));
          else centred = SummariseWindowPeaks(windows.Peaks(chosen, windows.means));
        },
        jobs);
  } else {
    report = SummariseWindowPeaks(windows.Peaks(chosen, removeDc ? windows.means : none));
  }
  if (weighDc) {
    const double a = Amplitude(centred.suggestedThresholdDb);
    for (unsigned c = 0; c < channels; ++c) {
      if (chosen[c] && std::fabs(windows.means[c]) > a) report.suggestRemoveDc = true;
    }
    if (report.suggestRemoveDc) {
      const bool suggestDc = true;
      report = centred;
      report.suggestRemoveDc = suggestDc;
      removeDc = true;
    }
  }
  report.removeDc = options.removeDc;
  report.counted = options.counted;
  report.rmsWindowFrames = windows.rmsWindowFrames;
  const double threshold = report.suggestedThresholdDb, a = Amplitude(threshold);
  const std::vector<OwnLevels>& own = ownAround(removeDc);
  report.channels.resize(channels);
  ForEachChannel(windows, jobs, [&](unsigned c) {
    ChannelLevels& level = report.channels[c];
    level.measured = own[c].measured;
    level.noiseFloorDb = own[c].noiseFloorDb;
    level.loudDb = own[c].loudDb;
    level.dcOffset = windows.means[c];
    level.digitalSilenceWindows = own[c].digitalSilenceWindows;
    for (double peak : own[c].peaks) {
      if (peak < a) ++level.windowsBelowSuggestion;
    }
    level.peakDb =
        own[c].highest > 0 ? 20 * std::log10(own[c].highest) : -std::numeric_limits<double>::infinity();
    level.silent = !own[c].measured || own[c].loudDb < threshold;
    level.noisy = !level.silent && own[c].noiseFloorDb >= threshold;
  });
  if (options.suggest && options.counted.empty()) {
    std::vector<unsigned> keep;
    for (unsigned c = 0; c < channels; ++c) {
      if (!report.channels[c].silent && !report.channels[c].noisy) keep.push_back(c);
    }
    if (!keep.empty() && keep.size() < channels) report.suggestedChannels = keep;
  }
  return report;
}

bool MeasureWindowPeaks(Recording& recording, unsigned jobs, std::vector<double>& windowPeaks, std::string& error) {
  std::unique_ptr<ByteSource> own;
  ByteSource* frames = recording.Frames(own, error);
  if (frames == nullptr) {
    windowPeaks.clear();
    return false;
  }
  return MeasureWindowPeaks(*frames, recording.Layout(), jobs, windowPeaks, error);
}

bool MeasureLevels(Recording& recording, unsigned jobs, LevelReport& report, std::string& error) {
  std::vector<double> peaks;
  if (!MeasureWindowPeaks(recording, jobs, peaks, error)) return false;
  report = SummariseWindowPeaks(peaks);
  return true;
}

bool MeasureChannelWindows(Recording& recording, unsigned jobs, ChannelWindows& out, std::string& error,
                           uint64_t rmsWindowFrames, bool measureMeans) {
  std::unique_ptr<ByteSource> own;
  ByteSource* frames = recording.Frames(own, error);
  if (frames == nullptr) {
    out = ChannelWindows();
    return false;
  }
  return MeasureChannelWindows(*frames, recording.Layout(), jobs, out, error, rmsWindowFrames, measureMeans);
}

bool MeasureChannelMeans(Recording& recording, unsigned jobs, std::vector<double>& means, std::string& error) {
  std::unique_ptr<ByteSource> own;
  ByteSource* frames = recording.Frames(own, error);
  if (frames == nullptr) {
    means.assign(std::max<unsigned>(1, recording.Layout().channels), 0.0);
    return false;
  }
  return MeasureChannelMeans(*frames, recording.Layout(), jobs, means, error);
}

bool MeasureLevels(Recording& recording, unsigned jobs, const LevelOptions& options, LevelReport& report,
                   std::string& error) {
  ChannelWindows windows;
  if (!MeasureChannelWindows(recording, jobs, windows, error)) return false;
  report = SummariseChannels(windows, options, jobs);
  return true;
}

bool SuggestThreshold(Recording& recording, unsigned jobs, double& thresholdDb, std::string& error) {
  LevelReport report;
  if (!MeasureLevels(recording, jobs, report, error)) return false;
  thresholdDb = report.suggestedThresholdDb;
  return true;
}

}  // namespace hush
