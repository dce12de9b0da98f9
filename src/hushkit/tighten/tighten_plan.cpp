#include "hushkit/tighten/tighten_plan.h"

#include <algorithm>

namespace hush {

namespace {

// A silence and the part of it that is kept: [start, keepLeft) and
// [keepRight, end), removing [keepLeft, keepRight).
struct Shortened {
  FrameRun silence;   ///< the silence as found
  uint64_t keepLeft;  ///< first frame removed
  uint64_t keepRight; ///< first frame kept again
};

}  // namespace

uint64_t CompressedFrames(uint64_t length, uint32_t millionths) {
  // In two parts, so that no product passes 64 bits on any platform.
  const uint64_t whole = length / kWholeMillionths, rest = length % kWholeMillionths;
  return whole * millionths + (rest * millionths + kWholeMillionths / 2) / kWholeMillionths;
}

TightenPlan PlanTighten(const std::vector<FrameRun>& silences, uint64_t frames, const TightenRules& rules) {
  std::vector<FrameRun> sorted;
  for (const FrameRun& s : silences) {
    const uint64_t end = std::min(s.end, frames);
    if (s.start < end) sorted.push_back({s.start, end});
  }
  std::sort(sorted.begin(), sorted.end(), [](const FrameRun& a, const FrameRun& b) { return a.start < b.start; });

  TightenPlan plan;
  std::vector<Shortened> cuts;
  uint64_t covered = 0;  // silences that overlap an earlier one are left out
  for (const FrameRun& s : sorted) {
    if (s.start < covered) continue;
    covered = s.end;
    if (s.start == 0 && s.end == frames) {
      plan.allSilence = true;
      return plan;
    }
    const uint64_t length = s.end - s.start;
    if (s.start == 0) {
      if (length > rules.endFrames) cuts.push_back({s, 0, s.end - rules.endFrames});
    } else if (s.end == frames) {
      if (length > rules.endFrames) cuts.push_back({s, s.start + rules.endFrames, s.end});
    } else if (!rules.onlyEnds) {
      const uint64_t kept = std::min(rules.maxSilenceFrames, CompressedFrames(length, rules.compressMillionths));
      const uint64_t left = kept / 2;
      if (kept < length) cuts.push_back({s, s.start + left, s.end - (kept - left)});
    }
  }

  uint64_t from = 0;
  const Shortened* before = nullptr;  // the cut that ended the previous segment
  auto keep = [&](uint64_t to) {
    if (to <= from) return;
    KeptSegment segment{{from, to}, 0, 0};
    if (!plan.segments.empty() && before != nullptr) {
      // A splice inside one silence: the fade stays within what is kept of it.
      const uint64_t leftKept = before->keepLeft - before->silence.start;
      const uint64_t rightKept = before->silence.end - before->keepRight;
      segment.fadeIn = std::min({rules.crossfadeFrames, kMaxCrossfadeFrames, leftKept, rightKept});
    }
    const KeptSegment* last = plan.segments.empty() ? nullptr : &plan.segments.back();
    segment.destinationStart =
        last == nullptr ? 0 : last->destinationStart + (last->source.end - last->source.start) - segment.fadeIn;
    plan.segments.push_back(segment);
  };
  for (const Shortened& cut : cuts) {
    keep(cut.keepLeft);
    before = &cut;
    from = cut.keepRight;
  }
  keep(frames);
  if (!plan.segments.empty()) {
    const KeptSegment& last = plan.segments.back();
    plan.outputFrames = last.destinationStart + (last.source.end - last.source.start);
  }
  return plan;
}

}  // namespace hush
