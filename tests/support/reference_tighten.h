// What tighten keeps, read frame by frame from its rules: each frame of a
// silence is kept or not by where it lies in it, segments are the runs of
// kept frames placed one after the other, and each fade overlaps the
// frames before. A reference for the tests, in types of its own.
#pragma once

#include <cstdint>
#include <vector>

namespace hush {

struct ReferenceRun {
  uint64_t start, end;  ///< frames [start, end)
};

struct ReferenceSegment {
  uint64_t start, end;   ///< the input's frames kept
  uint64_t destination;  ///< where they start in the output
  uint64_t fade;         ///< frames mixed with the segment before
};

struct ReferenceTighten {
  bool allSilence = false;                ///< nothing to keep
  std::vector<ReferenceSegment> segments;  ///< in order
  uint64_t outputFrames = 0;              ///< frames of the result
};

// `silences` in order and apart, as the silence search gives them.
ReferenceTighten TightenByFrames(const std::vector<ReferenceRun>& silences, uint64_t frames, uint64_t maxSilence,
                                 uint64_t ends, bool onlyEnds, uint64_t crossfade);

}  // namespace hush
