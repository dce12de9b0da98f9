#include "gap_scan.h"

#include <algorithm>
#include <limits>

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
  s.search = &BestSampleSearch();
  return s;
}

ScanState StartScan(const ScanSettings& settings) {
  ScanState state{};
  const SampleRange& n = settings.bounds.notLoud;
  const SampleRange raw = RawRange(settings.eightBit);
  const bool nothingLoud = n.lo == raw.lo && n.hi == raw.hi;
  // No gap can open, no gap can close, or no time can be given to one.
  state.finished = IsEmpty(settings.bounds.quiet) || nothingLoud || settings.sampleRate == 0;
  return state;
}

void ScanBlock(ScanState& state, const ScanSettings& settings, const unsigned char* samples,
               size_t sampleCount, GapRecord* table) {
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
