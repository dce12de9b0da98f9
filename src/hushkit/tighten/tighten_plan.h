// Which frames `tighten` keeps, in frames: long pauses shortened to a
// length, the silence at the ends trimmed, and where each kept segment
// lands in the output once the splices are crossfaded. Pure arithmetic, no
// files.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/frame_run.h"

namespace hush {

struct TightenRules {
  uint64_t maxSilenceFrames = 0;  ///< L: an inner silence longer than this keeps this many frames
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
// the kept silence on its right).
TightenPlan PlanTighten(const std::vector<FrameRun>& silences, uint64_t frames, const TightenRules& rules);

}  // namespace hush
