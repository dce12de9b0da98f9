// Where `split` cuts a recording, in frames: the stretches of sound between
// the silences, short ones joined to a neighbour, each piece widened by some
// of the silence around it. Pure arithmetic, no files.
#pragma once

#include <cstdint>
#include <functional>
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

// The window in which --max-piece looks for the quietest place:
// max(1, ⌊rate / 100⌋) frames (10 ms).
uint64_t CutWindow(uint32_t sampleRate);

// The peak level of the window of frames [w, w + window): any scale on
// which louder is larger.
using WindowPeak = std::function<double(uint64_t w)>;

// Cuts `piece` into pieces of at most `maxFrames` frames, each cut where it
// is quietest: over the windows [w, w + W) with w = p + kW, w >= p + ⌈M/2⌉
// and w + W <= p + M, the one with the lowest peak (the latest on a tie),
// cut at w + ⌊W/2⌋; then again from the cut. The pieces meet at each cut.
// Needs maxFrames >= 4 × window, so that a window always fits.
std::vector<FrameRun> CutLongPiece(const FrameRun& piece, uint64_t maxFrames, uint64_t window, const WindowPeak& peak);

struct DataSetPlan {
  std::vector<FrameRun> pieces;   ///< to be written, in time order
  std::vector<FrameRun> dropped;  ///< not written, in time order: too little sound, or none
};

// Frames from the first frame of `sound` (stretches in time order, none
// overlapping) within `piece` to the last; 0 when the piece holds none.
uint64_t SoundSpan(const std::vector<FrameRun>& sound, const FrameRun& piece);

// PlanPieces, then: a piece whose stretch of sound (after joining) is
// shorter than `dropShorterFrames` is dropped; then each piece longer than
// `maxPieceFrames` (0: no limit) is cut as CutLongPiece says. A cut that
// holds no frame of sound joins the piece it meets, the one before or else
// the one after, when the two stay within `maxPieceFrames`, and is dropped
// otherwise; one whose SoundSpan is shorter than `dropShorterFrames` is
// dropped.
DataSetPlan PlanDataSet(const std::vector<FrameRun>& silences, uint64_t frames, uint64_t minPieceFrames,
                        uint64_t keepFrames, uint64_t dropShorterFrames, uint64_t maxPieceFrames, uint64_t window,
                        const WindowPeak& peak);

// The input's file name without its last extension: "take.1.wav" gives
// "take.1"; a name that only starts with a dot keeps it (".wav" stays).
std::string PieceStem(const std::string& fileName);

// STEM-001.wav ... for piece `index` (from 1) of `count`: three digits, or
// as many as `count` needs; FLAC inputs give STEM-001.flac ...
std::string PieceName(const std::string& stem, size_t index, size_t count, const std::string& extension = ".wav");

// The default of --name.
extern const char kDefaultNameTemplate[];

// What a --name template is filled with for one piece.
struct PieceFields {
  std::string stem;      ///< the input's name without its extension
  size_t index = 1;      ///< the piece's number, from 1
  size_t count = 1;      ///< pieces written for the input: sets the digits of {n}
  uint64_t startMs = 0;  ///< the piece's start, milliseconds rounded down
  uint64_t endMs = 0;    ///< its end, the same
};

// Checks a template: only the fields {stem}, {n}, {start_ms} and {end_ms},
// and no path separator. False, with `error` set, otherwise.
bool CheckNameTemplate(const std::string& nameTemplate, std::string& error);

// The template filled in, with `extension` (".wav") added. False, with
// `error` set, when the name would leave its directory: a separator, an
// absolute path, "." or "..".
bool ExpandPieceName(const std::string& nameTemplate, const PieceFields& fields, const std::string& extension,
                     std::string& name, std::string& error);

// frame × 1000 / rate, rounded down, without overflow.
uint64_t FrameMilliseconds(uint64_t frame, uint32_t rate);

}  // namespace hush
