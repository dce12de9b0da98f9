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

// How a gap list fits its recording, beyond the frames.
struct LegacyFit {
  std::vector<std::string> warnings;  ///< about the gap list: records kept that end past the data chunk
  bool listAtFault = false;           ///< the error is the gap list's (a record past the recording), not the recording's
};

// Every record of a gap list as frames [start, end) of the recording at
// `wavPath`, parsed as `layout`: LegacyFrame of both times, with the header
// read from the file's fixed offsets as hushfind read it. False, with
// `error` set, when that header gives a rate of 0 while there are records,
// or when a record ends past the values hushfind read, (file size − 44) /
// bytes per value: a torn list, or one of another recording. A record that
// ends past the data chunk but within those values (in a trailing chunk)
// is kept, cut at the end, with a warning in `fit`.
// Shared by show and by the commands that cut or draw at a gap list's gaps.
bool LegacyGapFrames(const std::string& wavPath, const WavLayout& layout, const std::vector<GapRecord>& records,
                     std::vector<FrameRun>& gaps, std::string& error, LegacyFit& fit);

}  // namespace hush
