// Gap detection. A gap can only be recorded inside a run of not-loud
// samples: it opens at the run's first quiet sample and closes at the loud
// sample that ends the run. With a minimum of a few dozen samples or more the
// scan jumps over loud passages and looks only at runs that are long enough;
// below that it follows every quiet/loud transition. Both give the same gaps.
#include "engine/legacy/gap_scan.h"

#include <algorithm>
#include <limits>

namespace hush {

namespace {

// [centre - halfWidth, centre + halfWidth] within [rawMin, rawMax]; all in
// 64 bits, so no threshold can overflow.
SampleRange ClampedRange(int64_t centre, int64_t halfWidth, int64_t rawMin, int64_t rawMax) {
  const int64_t lo = std::max(centre - halfWidth, rawMin);
  const int64_t hi = std::min(centre + halfWidth, rawMax);
  if (lo > hi) return SampleRange{1, 0};
  return SampleRange{static_cast<int32_t>(lo), static_cast<int32_t>(hi)};
}

bool IsEmpty(SampleRange range) { return range.lo > range.hi; }

// Every raw value the sample type can hold.
SampleRange RawRange(bool eightBit) { return eightBit ? SampleRange{0, 255} : SampleRange{-32768, 32767}; }

void CloseGap(ScanState& state, const ScanSettings& settings, uint64_t end, GapRecord* table) {
  state.inGap = false;
  // The run counter moves twice per sample handled inside the gap.
  const uint64_t runLength = 2 * (end - state.gapStart);
  const bool passes = settings.minSamples < 0 || runLength > static_cast<uint64_t>(settings.minSamples);
  if (!passes) return;
  const uint64_t endMs = SampleTimeMs(end, settings.sampleRate);
  // Times only grow, so once one no longer fits a record none after it will.
  if (endMs > std::numeric_limits<uint32_t>::max()) {
    state.finished = true;
    return;
  }
  table[state.count].startMs = static_cast<uint32_t>(SampleTimeMs(state.gapStart, settings.sampleRate));
  table[state.count].endMs = static_cast<uint32_t>(endMs);
  ++state.count;
  if (state.count == kMaxGaps) state.finished = true;
}

}  // namespace

ScanSettings MakeScanSettings(uint16_t bitsPerSample, uint32_t sampleRate, int32_t tolerance,
                              int32_t minSamples) {
  ScanSettings s{};
  s.eightBit = bitsPerSample == 8;
  // For 8-bit data the band is the tolerance divided by 128, rounded down.
  const int64_t tol = tolerance;
  const int64_t band = s.eightBit ? (tol >= 0 ? tol / 128 : -((-tol + 127) / 128)) : tol;
  const int64_t centre = s.eightBit ? 128 : 0;
  const SampleRange raw = RawRange(s.eightBit);
  s.bounds.quiet = ClampedRange(centre, band - 1, raw.lo, raw.hi);
  s.bounds.notLoud = ClampedRange(centre, band, raw.lo, raw.hi);
  s.minSamples = minSamples;
  s.sampleRate = sampleRate;
  // Twice the length from the first quiet sample must exceed the minimum, so
  // the run holds more than minSamples / 2 samples.
  const uint64_t minRun = minSamples < 0 ? 0 : static_cast<uint64_t>(minSamples) / 2 + 1;
  s.minRun = minRun >= kMinJumpRun ? minRun : 0;
  s.search = ChosenSampleSearch().search;
  return s;
}

ScanState StartScan(const ScanSettings& settings) {
  ScanState state{};
  const SampleRange& n = settings.bounds.notLoud;
  const SampleRange raw = RawRange(settings.eightBit);
  const bool nothingLoud = n.lo == raw.lo && n.hi == raw.hi;
  // No gap can open, no gap can close, or no time can be given to one.
  state.finished = IsEmpty(settings.bounds.quiet) || nothingLoud || settings.sampleRate == 0;
  state.runs = StartLoudRuns(0);
  return state;
}

namespace {

void JumpBlock(ScanState& state, const ScanSettings& settings, const unsigned char* samples, size_t sampleCount,
               GapRecord* table) {
  const ValueSearches& searches = settings.eightBit ? settings.search->values8 : settings.search->values16;
  const LoudSamples find{samples, &searches, settings.bounds.notLoud};
  const uint64_t blockStart = state.position;
  // The first quiet sample in [from, to) of the block, by absolute index.
  auto findQuiet = [&](uint64_t from, uint64_t to, uint64_t& at) {
    from = std::max(from, blockStart);
    if (from >= to) return false;
    const size_t i = searches.firstInside(samples, static_cast<size_t>(from - blockStart),
                                          static_cast<size_t>(to - blockStart), settings.bounds.quiet);
    if (i == kNoValue) return false;
    at = blockStart + i;
    return true;
  };
  AdvanceLoudRuns(state.runs, blockStart, sampleCount, settings.minRun, find, [&](uint64_t start, uint64_t end) {
    // A quiet sample seen in an earlier block counts only if it lies in this run.
    const bool quietSeen = state.inGap && state.gapStart >= start;
    state.inGap = false;
    if (!quietSeen && !findQuiet(start, end, state.gapStart)) return true;  // edge values only
    CloseGap(state, settings, end, table);
    return !state.finished;
  });
  if (state.finished) return;
  // The samples after the last loud one may open a gap that a later block
  // closes: find its first quiet sample while this block is at hand.
  const uint64_t runStart = static_cast<uint64_t>(state.runs.lastLoud + 1);
  if (!(state.inGap && state.gapStart >= runStart)) {
    state.inGap = findQuiet(runStart, blockStart + sampleCount, state.gapStart);
  }
}

}  // namespace

void ScanBlock(ScanState& state, const ScanSettings& settings, const unsigned char* samples,
               size_t sampleCount, GapRecord* table) {
  if (settings.minRun != 0) {
    if (!state.finished) JumpBlock(state, settings, samples, sampleCount, table);
    state.position += sampleCount;
    return;
  }
  const FindTransitions find = settings.eightBit ? settings.search->find8 : settings.search->find16;
  constexpr size_t kEventRoom = 256;
  size_t events[kEventRoom];
  size_t from = 0;
  while (from < sampleCount && !state.finished) {
    size_t resume = sampleCount;
    const size_t found =
        find(samples, from, sampleCount, settings.bounds, state.inGap, events, kEventRoom, &resume);
    for (size_t k = 0; k < found && !state.finished; ++k) {
      const uint64_t at = state.position + events[k];
      if (state.inGap) {
        CloseGap(state, settings, at, table);
      } else {
        state.inGap = true;
        state.gapStart = at;
      }
    }
    from = resume;
  }
  state.position += sampleCount;
}

uint64_t SampleTimeMs(uint64_t position, uint32_t sampleRate) {
  if (sampleRate == 0) return 0;
  if (sampleRate >= 1000) return position / (sampleRate / 1000);
  // Split, so that position * 1000 cannot overflow.
  return position / sampleRate * 1000 + position % sampleRate * 1000 / sampleRate;
}

}  // namespace hush
