// Undoes hushfind's time arithmetic: a millisecond value of a gap list back
// to a frame of the real data.
#pragma once

#include <cstdint>

#include "wav_reader.h"
#include "wave_header.h"

// The frame of `layout` (from the real RIFF parse) that hushfind's time
// `legacyMs` stands for. hushfind counted values of 1 byte (8-bit) or 2
// bytes from byte 44, and divided by ⌊rate/1000⌋, taking the rate and the
// bits from the fixed header offsets in `header`. The result is clamped to
// [0, layout.frames]. A header rate of 0 gives frame 0.
uint64_t LegacyFrame(uint32_t legacyMs, const WaveHeader& header, const WavLayout& layout);

// The first value index hushfind would have reported as `legacyMs`.
uint64_t LegacyValueIndex(uint32_t legacyMs, uint32_t headerRate);
