// Where `split` cuts a recording, in frames: the stretches of sound between
// the silences, short ones joined to a neighbour, each piece widened by some
// of the silence around it. Pure arithmetic, no files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/frame_run.h"

namespace hush {

// The complement of `silences` within [0, frames): the stretches of sound,
// in time order, none empty. The silences may come in any order, overlap,
// touch, be empty or reach past the end.
std::vector<FrameRun> SoundStretches(const std::vector<FrameRun>& silences, uint64_t frames);

// Joins the earliest stretch shorter than `minFrames` to the next one (with
// the silence between them), or to the one before when it is the last, until
// none is shorter or only one is left.
std::vector<FrameRun> JoinShortStretches(const std::vector<FrameRun>& stretches, uint64_t minFrames);

// Widens each stretch by up to `keepFrames` on each side, never past the
// middle frame ⌊(a + b) / 2⌋ of the silence [a, b) between two neighbours,
// nor past [0, frames).
std::vector<FrameRun> KeepSilence(const std::vector<FrameRun>& stretches, uint64_t keepFrames, uint64_t frames);

// The three steps in order: the pieces `split` writes.
std::vector<FrameRun> PlanPieces(const std::vector<FrameRun>& silences, uint64_t frames, uint64_t minPieceFrames,
                                 uint64_t keepFrames);

// The input's file name without its last extension: "take.1.wav" gives
// "take.1"; a name that only starts with a dot keeps it (".wav" stays).
std::string PieceStem(const std::string& fileName);

// STEM-001.wav ... for piece `index` (from 1) of `count`: three digits, or
// as many as `count` needs.
std::string PieceName(const std::string& stem, size_t index, size_t count);

}  // namespace hush
