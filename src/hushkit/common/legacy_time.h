// Undoes hushfind's time arithmetic: a millisecond value of a gap list back
// to a frame of the real data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/legacy/gap_record.h"
#include "engine/silence_scan.h"
#include "engine/wav_reader.h"
#include "engine/legacy/wave_header.h"

namespace hush {

// The frame of `layout` (from the real RIFF parse) that hushfind's time
// `legacyMs` stands for. hushfind counted values of 1 byte (8-bit) or 2
// bytes from byte 44, and divided by ⌊rate/1000⌋, taking the rate and the
// bits from the fixed header offsets in `header`. The result is clamped to
// [0, layout.frames]. A header rate of 0 gives frame 0.
uint64_t LegacyFrame(uint32_t legacyMs, const WaveHeader& header, const WavLayout& layout);

// The first value index hushfind would have reported as `legacyMs`.
uint64_t LegacyValueIndex(uint32_t legacyMs, uint32_t headerRate);

// Every record of a gap list as frames [start, end) of the recording at
// `wavPath`, parsed as `layout`: LegacyFrame of both times, with the header
// read from the file's fixed offsets as hushfind read it. False, with
// `error` set, when that header gives a rate of 0 while there are records.
// Shared by show and by the commands that cut or draw at a gap list's gaps.
bool LegacyGapFrames(const std::string& wavPath, const WavLayout& layout, const std::vector<GapRecord>& records,
                     std::vector<FrameRun>& gaps, std::string& error);

}  // namespace hush
