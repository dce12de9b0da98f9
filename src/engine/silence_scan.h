// Finds the silences of a parsed WAV file: maximal runs of frames in which
// every channel stays below an amplitude, at least a minimum length long.
// Built on the same loud-run search as the gap scan; one large file may be
// cut into segments scanned on several threads, with the same result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wav_reader.h"

// A run of frames [start, end).
struct FrameRun {
  uint64_t start;  ///< first frame of the run
  uint64_t end;    ///< frame after its last one
};

// ⌈seconds × rate⌉ frames, and at least 1; saturates instead of overflowing.
uint64_t MinSilenceFrames(double seconds, uint32_t sampleRate);

// Finds the silences of frames [0, layout.frames) of the file at `path`:
// runs where every value x has |x| < 10^(thresholdDb / 20) of full scale
// (NaN and infinities are never silent), at least `minFrames` long. Uses up
// to `jobs` threads. False, with `error` set, when the file cannot be read.
bool FindSilences(const std::string& path, const WavLayout& layout, double thresholdDb, uint64_t minFrames,
                  unsigned jobs, std::vector<FrameRun>& silences, std::string& error);
