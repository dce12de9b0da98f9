// The mix at a splice: frame j of K is the left frame weighted (K - j) / K
// plus the right frame weighted j / K, per value, in each encoding's own
// arithmetic (see docs/manual/hushkit-tighten.md for the exact rules).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/wav_reader.h"

namespace hush {

// Mixes `count` frames of a fade of `fadeFrames` frames, starting at frame
// `firstJ` of the fade: `left`, `right` and `out` hold `count` frames of
// `channels` values each, as stored. 1 <= fadeFrames <= kMaxCrossfadeFrames.
void MixFrames(SampleEncoding encoding, uint16_t channels, const unsigned char* left, const unsigned char* right,
               uint64_t fadeFrames, uint64_t firstJ, size_t count, unsigned char* out);

// One integer value of the mix: round((K - j)·l + j·r) / K) to nearest,
// halves upwards, clamped to [low, high].
int64_t MixInteger(int64_t left, int64_t right, uint64_t fadeFrames, uint64_t j, int64_t low, int64_t high);

// One float value: ((K - j)·l + j·r) / K in double, a zero weight leaving
// its term out.
double MixDouble(double left, double right, uint64_t fadeFrames, uint64_t j);

}  // namespace hush
