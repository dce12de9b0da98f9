// Which frames `tighten` keeps, in frames: long pauses shortened to a
// length or to a share of their own length, the silence at the ends trimmed, and where each kept segment
// lands in the output once the splices are crossfaded. Pure arithmetic, no
// files.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/frame_run.h"

namespace hush {

// The share of a silence kept when it is kept whole, in millionths.
constexpr uint32_t kWholeMillionths = 1000000;

// Frames kept of a silence of `length` frames compressed to `millionths`
// of it: length × millionths / 10^6, rounded to nearest, halves up.
uint64_t CompressedFrames(uint64_t length, uint32_t millionths);

struct TightenRules {
  uint64_t maxSilenceFrames = 0;  ///< L: an inner silence keeps at most this many frames; UINT64_MAX for no limit
  uint32_t compressMillionths = kWholeMillionths;  ///< C: an inner silence keeps at most this share of itself, in millionths
  uint64_t endFrames = 0;         ///< a silence at the start or end keeps this many frames next to the sound
  bool onlyEnds = false;          ///< inner silences are left as they are
  uint64_t crossfadeFrames = 0;   ///< K asked for at each splice; 0 for plain cuts
};

struct KeptSegment {
  FrameRun source;            ///< the input's frames kept, in order
  uint64_t destinationStart;  ///< output frame where the segment's first frame lands
  uint64_t fadeIn;            ///< its first frames mixed with the previous segment's last ones; 0 for the first
};

struct TightenPlan {
  bool allSilence = false;            ///< the whole recording is one silence: nothing to keep
  std::vector<KeptSegment> segments;  ///< the kept frames, in order; one segment when nothing is removed
  uint64_t outputFrames = 0;          ///< frames of the result
};

// Largest crossfade at a splice: the 64-bit mixing arithmetic needs
// K × (difference of two 32-bit values) to fit.
constexpr uint64_t kMaxCrossfadeFrames = 0x7FFFFFFFu;

// The plan for a recording of `frames` frames with `silences` (as the
// silence search gives them: in order, apart; others are sorted and
// clipped first). A splice's fade is min(K, the kept silence on its left,
// the kept silence on its right). An inner silence of n frames keeps
// min(L, CompressedFrames(n, C)) of them when that is less than n.
TightenPlan PlanTighten(const std::vector<FrameRun>& silences, uint64_t frames, const TightenRules& rules);

}  // namespace hush
