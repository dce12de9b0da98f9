/*
 * Marks each frame kept or removed by its place in its silence, then turns the runs of kept frames
 * into segments, each moved back in the output by its fade.
 */
#include "support/reference_tighten.h"

#include <algorithm>

namespace hush {

ReferenceTighten TightenByFrames(const std::vector<ReferenceRun>& silences, uint64_t frames, uint64_t maxSilence,
                                 uint64_t ends, bool onlyEnds, uint64_t crossfade) {
  ReferenceTighten plan;
  std::vector<bool> kept(frames, true);
  std::vector<long> silenceOf(frames, -1);
  for (size_t i = 0; i < silences.size(); ++i) {
    const ReferenceRun& s = silences[i];
    if (s.start == 0 && s.end == frames) {
      plan.allSilence = true;
      return plan;
    }
    const uint64_t length = s.end - s.start;
    for (uint64_t f = s.start; f < s.end; ++f) {
      silenceOf[f] = static_cast<long>(i);
      const uint64_t fromStart = f - s.start, fromEnd = s.end - 1 - f;  // frames before / after f in the silence
      if (s.start == 0) {
        // Silence at the start keeps its last frames, next to the sound; silence at the end keeps
        // its first.
        kept[f] = fromEnd < ends;
      } else if (s.end == frames) {
        kept[f] = fromStart < ends;
      } else if (!onlyEnds && length > maxSilence) {
        // A maximum of 5 keeps the first 2 frames and the last 3.
        kept[f] = fromStart < maxSilence / 2 || fromEnd < maxSilence - maxSilence / 2;
      }
    }
  }
  uint64_t placed = 0;
  for (uint64_t f = 0; f < frames; ++f) {
    // Goes on only where a run of kept frames begins.
    if (!kept[f] || (f > 0 && kept[f - 1])) continue;
    uint64_t end = f;
    while (end < frames && kept[end]) ++end;
    uint64_t fade = 0;
    if (!plan.segments.empty()) {
      // Kept frames, on each side of the splice, of the silence whose frames were removed there.
      const long s = silenceOf[plan.segments.back().end];
      uint64_t left = 0, right = 0;
      for (uint64_t g = plan.segments.back().end; g > 0 && kept[g - 1] && silenceOf[g - 1] == s; --g) ++left;
      for (uint64_t g = f; g < frames && kept[g] && silenceOf[g] == s; ++g) ++right;
      fade = std::min({crossfade, left, right});
    }
    // Cannot wrap below zero: the fade is at most `left`, which lies within the segment before.
    placed -= fade;
    plan.segments.push_back({f, end, placed, fade});
    placed += end - f;
  }
  plan.outputFrames = placed;
  return plan;
}

}  // namespace hush
