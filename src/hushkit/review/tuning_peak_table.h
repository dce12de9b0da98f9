// The table of window peaks that the review page tunes from: for each
// channel (one lane for all of them past kMaxEnvelopeLanes, as the envelope
// draws them), the highest magnitude of each window of ⌊rate/100⌋ frames, in
// steps of 0.5 dB. The window extremes come from the envelope's own pass.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/envelope.h"

namespace hush {

// Frames per window at `sampleRate`: ⌊rate/100⌋, at least 1.
uint64_t PeakWindowFrames(uint32_t sampleRate);

// A peak stored as one byte: k = -⌊2 × dBFS⌋, so the window's level is at
// least -k/2 dB and below -k/2 + 0.5 dB. A level at or above 0 dBFS (and NaN
// or an infinity) is 0; one below -100 dBFS, digital zero included, is
// kPeakBelowRange. Rounding down keeps the test "peak < t" exact for every
// threshold t on the 0.5 dB grid.
constexpr unsigned char kPeakBelowRange = 201;
unsigned char PeakCode(double magnitude);

// The code of each window's extremes, in the same order (window-major, as
// EnvelopeBuilder::WindowExtremes gives them).
std::vector<unsigned char> PeakTable(const std::vector<ValueExtremes>& windows);

}  // namespace hush
