// The min/max envelope of a recording: for each pixel column, the lowest and
// highest value of each channel over exactly that column's frames, in one
// streaming pass. Also the extremes kernel the level scan shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/frame_run.h"
#include "engine/segmented_pass.h"
#include "engine/wav_reader.h"

namespace hush {

class Recording;

// The lowest and highest value seen, as fractions of full scale.
struct ValueExtremes {
  double min;       ///< lowest value; +inf when nothing (or only NaN) was seen
  double max;       ///< highest value; -inf when nothing (or only NaN) was seen
  bool nonFinite;   ///< a NaN or an infinity was among the values

  static ValueExtremes Empty();
  bool HasValues() const { return min <= max; }
  void Merge(const ValueExtremes& other);
};

// Up to this many channels get a lane each; more share one lane.
constexpr unsigned kMaxEnvelopeLanes = 8;

// Lanes a recording of `channels` channels is drawn in.
unsigned EnvelopeLanes(unsigned channels);

// The extremes of `frames` whole frames of `channels` values each. With
// `perChannel`, out[c] gets channel c (any number of channels); otherwise
// out[0] gets every channel.
// The results are merged into what `out` already holds.
void ScanExtremes(SampleEncoding encoding, const unsigned char* frameBytes, size_t frames, unsigned channels,
                  bool perChannel, ValueExtremes* out);

// First frame of column `column` when `frames` frames are spread over
// `columns` columns: ⌊column × frames / columns⌋, without overflow.
uint64_t ColumnStart(uint64_t column, uint64_t frames, uint32_t columns);

struct Envelope {
  uint32_t columns = 0;  ///< pixel columns across the whole recording
  unsigned lanes = 0;    ///< one per channel up to kMaxEnvelopeLanes, else 1 spanning every channel
  std::vector<ValueExtremes> extremes;  ///< lane-major: extremes[lane * columns + column]; empty when a column has no frames

  const ValueExtremes& At(unsigned lane, uint32_t column) const {
    return extremes[static_cast<size_t>(lane) * columns + column];
  }
};

// Computes the envelope of frames [0, layout.frames) of the recording
// over `columns` columns (at least 1), in one pass over `segments` (planned
// by PlanSegments, each on a thread of its own). Every block also goes to
// `alsoFeed` when it is set, so that another search (plot's silences) shares
// the read. With `windowFrames` and `windows`, the same scan also gives the
// extremes of each window of that many frames (the last may be short),
// window-major: (*windows)[window × lanes + lane]; segments must then start
// on window edges. False, with `error` set, when the samples cannot be read.
bool ComputeEnvelope(Recording& recording, uint32_t columns, const std::vector<FrameRun>& segments,
                     const SegmentConsumer& alsoFeed, Envelope& envelope, std::string& error,
                     uint64_t windowFrames = 0, std::vector<ValueExtremes>* windows = nullptr);

}  // namespace hush
