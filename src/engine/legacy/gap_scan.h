// hushfind's fixed behaviour: gap detection over blocks of samples. A gap
// opens at a quiet sample and is closed by the next loud one; the scan state
// carries across blocks, so the result does not depend on where the blocks
// split. The thresholds, the 1024-gap table and the millisecond times are
// those described in docs/hushfind.md.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/legacy/gap_record.h"
#include "engine/loud_runs.h"
#include "engine/sample_search.h"

namespace hush {

// The thresholds of one file, turned into its own sample type.
struct ScanSettings {
  bool eightBit;          ///< unsigned 8-bit samples; otherwise signed 16-bit little-endian
  GapBounds bounds;       ///< raw values that open a gap, and those that do not close one
  int64_t minSamples;     ///< a gap is recorded when twice its length in samples exceeds this
  uint32_t sampleRate;    ///< samples per second, from the header; 0 records nothing
  uint64_t minRun;        ///< not-loud samples a recordable gap needs at least; 0 to follow every transition instead
  const SampleSearch* search;  ///< implementation of the block searches
};

// Below this many samples a jump saves nothing over following transitions.
constexpr uint64_t kMinJumpRun = 64;

ScanSettings MakeScanSettings(uint16_t bitsPerSample, uint32_t sampleRate, int32_t tolerance,
                              int32_t minSamples);

struct ScanState {
  uint64_t position;  ///< index of the first sample of the next block, counted from the file's first sample
  uint64_t gapStart;  ///< index of the open gap's first quiet sample; its run length follows from it
  bool inGap;         ///< a gap is open (when jumping: gapStart is the first quiet sample seen after runs.lastLoud, if later than it)
  LoudRunState runs;  ///< where the jumps over loud passages stand; unused when following transitions
  uint16_t count;     ///< gaps recorded so far
  bool finished;      ///< no later sample can change the result: the table is full, or no gap can be recorded
};

// A fresh state; already finished when the settings can record no gap.
ScanState StartScan(const ScanSettings& settings);

// Handles `sampleCount` samples that follow those already scanned, recording
// gaps into table[state.count ...] (kMaxGaps entries).
void ScanBlock(ScanState& state, const ScanSettings& settings, const unsigned char* samples,
               size_t sampleCount, GapRecord* table);

// Milliseconds from the first sample to sample `position`, rounded down.
uint64_t SampleTimeMs(uint64_t position, uint32_t sampleRate);

}  // namespace hush
