// Silences by loudness over a window: every window of W frames is quiet when
// the RMS of its counted values lies below the threshold, and a frame is
// quiet when some quiet window holds it. The comparison is exact: integer
// PCM compares its sum of squares with W × (a in raw units)², floats (and
// every encoding with the offsets removed) the squares taken in double
// precision and truncated to multiples of 2^-64 of full scale squared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/frame_run.h"
#include "engine/wav_reader.h"

namespace hush {

struct Detection;

// The search over blocks of frames, fed as SilenceSearch is: segments in
// order of their frames, each on its own thread, together [0, frames) once.
class RmsSearch {
 public:
  RmsSearch(const WavLayout& layout, const Detection& detection, uint64_t minFrames, size_t segments);
  ~RmsSearch();
  RmsSearch(const RmsSearch&) = delete;
  RmsSearch& operator=(const RmsSearch&) = delete;

  // True when no window can be quiet at this threshold.
  bool NothingSilent() const;
  // The next `frames` frames of `segment`, starting at frame `firstFrame`.
  void Feed(size_t segment, const unsigned char* block, size_t frames, uint64_t firstFrame);
  // The silences of the first `totalFrames` frames, once every frame has been fed.
  std::vector<FrameRun> Finish(uint64_t totalFrames) const;

  // For a search of one segment fed in order, as a live input is: moves to
  // `closed` the raw silences (before the minimum sound and silence) that no
  // later frame can change, in order, and returns the first frame of the one
  // still open (SilenceSearch::kNoOpenSilence when none). `frontier`: the
  // state of every frame before it is final, and the open silence's frames
  // before it are not loud whatever follows. A frame's windows reach W − 1
  // frames past it, so the frontier trails the frames fed by up to W − 1.
  uint64_t TakeRawSilences(std::vector<FrameRun>& closed, uint64_t& frontier);
  // After TakeRawSilences: the raw silences from the open one (or the
  // frontier) on if every frame still to come were at its channel's centre,
  // appended to `closed`; returns the start of the last, which would then
  // never end. Squares only add, so no input to come makes a window quieter:
  // an end that both these and the input ending now give is certain.
  uint64_t HopefulRawSilences(std::vector<FrameRun>& closed);
  // The input ended after `totalFrames` frames: moves the rest to `closed`
  // but the one that runs to the end, whose start is returned.
  uint64_t TakeLastRawSilences(std::vector<FrameRun>& closed, uint64_t totalFrames);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;  ///< the bounds and each segment's windows, by accumulator type
};

// A sum of squares of integer values, as two 64-bit halves.
struct SquareTotal {
  uint64_t high = 0;  ///< the upper 64 bits
  uint64_t low = 0;   ///< the lower 64 bits
};

// Running totals of the squares of the raw integer values (every channel
// pooled) of `frames` frames of integer PCM in `data`, at each of the
// ascending frame positions `edges`: totals[k] sums [edges[0], edges[k]).
// A window of any start and stride whose ends are two edges is then the
// difference of two totals, so windows on a grid other than frames (a
// millisecond grid) are summed from one pass. Edges past `frames` add
// nothing, as frames of zeros would. False for float or companded data.
bool SquareTotals(const WavLayout& layout, const unsigned char* data, uint64_t frames,
                  const std::vector<uint64_t>& edges, std::vector<SquareTotal>& totals);

// The largest integer K (as two 64-bit halves, saturated) with K < count × x²;
// false when there is none (x ≤ 0 or not a number).
bool IntegerBelow(double x, uint64_t count, uint64_t& high, uint64_t& low);

}  // namespace hush
