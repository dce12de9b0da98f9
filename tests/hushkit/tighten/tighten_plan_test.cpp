// What tighten keeps: hand-worked cases of every rule, and a frame-by-frame
// reference of the rules over random layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hushkit/tighten/tighten_plan.h"

namespace hush {

namespace {

struct Kept {
  uint64_t start, end, destination, fade;
  bool operator==(const Kept& o) const {
    return start == o.start && end == o.end && destination == o.destination && fade == o.fade;
  }
};

std::string Show(const std::vector<Kept>& kept) {
  std::string text;
  for (const Kept& k : kept) {
    text += "[" + std::to_string(k.start) + "," + std::to_string(k.end) + ")@" + std::to_string(k.destination) +
            (k.fade ? "~" + std::to_string(k.fade) : "") + " ";
  }
  return text.empty() ? "none" : text;
}

std::vector<Kept> Segments(const TightenPlan& plan) {
  std::vector<Kept> kept;
  for (const KeptSegment& s : plan.segments) kept.push_back({s.source.start, s.source.end, s.destinationStart, s.fadeIn});
  return kept;
}

TightenRules Rules(uint64_t maxSilence, uint64_t ends, bool onlyEnds = false, uint64_t crossfade = 0) {
  TightenRules rules;
  rules.maxSilenceFrames = maxSilence;
  rules.endFrames = ends;
  rules.onlyEnds = onlyEnds;
  rules.crossfadeFrames = crossfade;
  return rules;
}

struct PlanCase {
  const char* what;
  std::vector<FrameRun> silences;
  TightenRules rules;
  std::vector<Kept> kept;  ///< expected segments
  uint64_t output;         ///< expected output frames
};

// 1000 frames throughout.
TEST(TightenPlan, HandWorkedRules) {
  const PlanCase cases[] = {
      {"no silence: all of it", {}, Rules(60, 60), {{0, 1000, 0, 0}}, 1000},
      {"a silence shorter than L stays", {{100, 150}}, Rules(60, 60), {{0, 1000, 0, 0}}, 1000},
      {"a silence of exactly L stays", {{100, 160}}, Rules(60, 60), {{0, 1000, 0, 0}}, 1000},
      {"one frame longer than L: one frame goes", {{100, 161}}, Rules(60, 60), {{0, 130, 0, 0}, {131, 1000, 130, 0}}, 999},
      {"longer: 30 frames kept on each side", {{100, 200}}, Rules(60, 60), {{0, 130, 0, 0}, {170, 1000, 130, 0}}, 960},
      {"odd L: 30 before, 31 after", {{100, 200}}, Rules(61, 61), {{0, 130, 0, 0}, {169, 1000, 130, 0}}, 961},
      {"L of 0 removes the whole silence", {{100, 200}}, Rules(0, 0), {{0, 100, 0, 0}, {200, 1000, 100, 0}}, 900},
      {"L of 1: the one frame kept is after the splice", {{100, 200}}, Rules(1, 1), {{0, 100, 0, 0}, {199, 1000, 100, 0}}, 901},
      {"the ends keep E next to the sound", {{0, 300}, {900, 1000}}, Rules(60, 60), {{240, 960, 0, 0}}, 720},
      {"the ends keep their own E", {{0, 300}, {900, 1000}}, Rules(60, 10), {{290, 910, 0, 0}}, 620},
      {"E of 0 trims the ends away", {{0, 300}, {900, 1000}}, Rules(60, 0), {{300, 900, 0, 0}}, 600},
      {"ends no longer than E stay", {{0, 50}, {940, 1000}}, Rules(10, 60), {{0, 1000, 0, 0}}, 1000},
      {"only the ends: the inner silence stays", {{0, 300}, {400, 600}, {900, 1000}}, Rules(60, 60, true),
       {{240, 960, 0, 0}}, 720},
      {"ends and an inner silence", {{0, 300}, {400, 600}, {900, 1000}}, Rules(60, 60),
       {{240, 430, 0, 0}, {570, 960, 190, 0}}, 580},
      {"all silence: nothing", {{0, 1000}}, Rules(60, 60), {}, 0},
      {"crossfade: the splice overlaps by K", {{100, 200}}, Rules(60, 60, false, 10),
       {{0, 130, 0, 0}, {170, 1000, 120, 10}}, 950},
      {"crossfade bounded by the kept silence on the left", {{100, 200}}, Rules(61, 61, false, 100),
       {{0, 130, 0, 0}, {169, 1000, 100, 30}}, 931},
      {"crossfade of nothing when nothing is kept before the splice", {{100, 200}}, Rules(1, 1, false, 5),
       {{0, 100, 0, 0}, {199, 1000, 100, 0}}, 901},
      {"two splices, each faded", {{100, 200}, {500, 700}}, Rules(60, 60, false, 20),
       {{0, 130, 0, 0}, {170, 530, 110, 20}, {670, 1000, 450, 20}}, 780},
      {"trimmed ends are no splice", {{0, 300}, {900, 1000}}, Rules(60, 60, false, 10), {{240, 960, 0, 0}}, 720},
  };
  for (const PlanCase& c : cases) {
    const TightenPlan plan = PlanTighten(c.silences, 1000, c.rules);
    EXPECT_EQ(Show(Segments(plan)), Show(c.kept)) << c.what;
    EXPECT_EQ(plan.outputFrames, c.output) << c.what;
    EXPECT_EQ(plan.allSilence, c.kept.empty()) << c.what;
  }
}

// The rules read frame by frame: each frame of a silence is kept or not by
// where it lies in it; segments are the runs of kept frames, placed one
// after the other, each fade overlapping the frames before.
TightenPlan ReferencePlan(const std::vector<FrameRun>& silences, uint64_t frames, const TightenRules& rules) {
  TightenPlan plan;
  std::vector<bool> kept(frames, true);
  std::vector<long> silenceOf(frames, -1);
  for (size_t i = 0; i < silences.size(); ++i) {
    const FrameRun& s = silences[i];
    if (s.start == 0 && s.end == frames) {
      plan.allSilence = true;
      return plan;
    }
    const uint64_t length = s.end - s.start;
    for (uint64_t f = s.start; f < s.end; ++f) {
      silenceOf[f] = static_cast<long>(i);
      const uint64_t fromStart = f - s.start, fromEnd = s.end - 1 - f;  // frames before / after f in the silence
      if (s.start == 0) {
        kept[f] = fromEnd < rules.endFrames;
      } else if (s.end == frames) {
        kept[f] = fromStart < rules.endFrames;
      } else if (!rules.onlyEnds && length > rules.maxSilenceFrames) {
        kept[f] = fromStart < rules.maxSilenceFrames / 2 || fromEnd < rules.maxSilenceFrames - rules.maxSilenceFrames / 2;
      }
    }
  }
  uint64_t placed = 0;
  for (uint64_t f = 0; f < frames; ++f) {
    if (!kept[f] || (f > 0 && kept[f - 1])) continue;
    uint64_t end = f;
    while (end < frames && kept[end]) ++end;
    uint64_t fade = 0;
    if (!plan.segments.empty()) {
      // Kept frames, on each side of the splice, of the silence whose frames were removed there.
      const long s = silenceOf[plan.segments.back().source.end];
      uint64_t left = 0, right = 0;
      for (uint64_t g = plan.segments.back().source.end; g > 0 && kept[g - 1] && silenceOf[g - 1] == s; --g) ++left;
      for (uint64_t g = f; g < frames && kept[g] && silenceOf[g] == s; ++g) ++right;
      fade = std::min({rules.crossfadeFrames, left, right});
    }
    placed -= fade;
    plan.segments.push_back({{f, end}, placed, fade});
    placed += end - f;
  }
  plan.outputFrames = placed;
  return plan;
}

TEST(TightenPlan, MatchesTheFrameByFrameReferenceOverRandomLayouts) {
  std::mt19937 random(18);
  for (int round = 0; round < 3000; ++round) {
    const uint64_t frames = 1 + random() % 400;
    std::vector<FrameRun> silences;
    uint64_t at = random() % 3 == 0 ? 0 : random() % 20;
    while (at < frames) {
      const uint64_t length = 1 + random() % 60;
      const uint64_t end = std::min(frames, at + length);
      silences.push_back({at, end});
      at = end + 1 + random() % 50;
    }
    if (random() % 4 == 0 && !silences.empty()) silences.back().end = frames;
    const TightenRules rules = Rules(random() % 40, random() % 30, random() % 5 == 0, random() % 3 ? random() % 25 : 0);
    const TightenPlan plan = PlanTighten(silences, frames, rules);
    const TightenPlan reference = ReferencePlan(silences, frames, rules);
    ASSERT_EQ(plan.allSilence, reference.allSilence) << "round " << round;
    std::string layout = std::to_string(frames) + " frames, L " + std::to_string(rules.maxSilenceFrames) + ", E " +
                         std::to_string(rules.endFrames) + ", K " + std::to_string(rules.crossfadeFrames) +
                         (rules.onlyEnds ? ", only ends" : "") + ", silences";
    for (const FrameRun& s : silences) layout += " [" + std::to_string(s.start) + "," + std::to_string(s.end) + ")";
    ASSERT_EQ(Show(Segments(plan)), Show(Segments(reference))) << "round " << round << ": " << layout;
    ASSERT_EQ(plan.outputFrames, reference.outputFrames) << "round " << round;
  }
}

}  // namespace

}  // namespace hush
