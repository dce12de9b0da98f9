// What tighten keeps: hand-worked cases of every rule (--compress's shares
// among them), and a frame-by-frame reference of the rules over random
// layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "hushkit/tighten/tighten_plan.h"
#include "support/reference_tighten.h"

namespace hush {

namespace {

// Checks PlanTighten and CompressedFrames on frame numbers alone, with no audio involved.
// Silences, a frame count and TightenRules, filled by Rules or Compress, go into PlanTighten;
// Segments turns the resulting plan into Kept rows, and Show turns those into text, so that a
// failed comparison prints both layouts readably. Ranges are half-open, and destination is the
// output frame where a segment begins. With a crossfade a segment begins fade frames before the
// previous one ends in the output, so the shared frames count once. The random test sends the
// reference's result through the same Kept and Show.
struct Kept {
  uint64_t start, end, destination, fade;
  bool operator==(const Kept& o) const {
    return start == o.start && end == o.end && destination == o.destination && fade == o.fade;
  }
};

// One line of text per layout: {{0, 130, 0, 0}, {170, 1000, 120, 10}} becomes "[0,130)@0
// [170,1000)@120~10 ".
std::string Show(const std::vector<Kept>& kept) {
  std::string text;
  for (const Kept& k : kept) {
    // The fade is written only when it isn't zero. The parentheses are needed because + binds
    // tighter than ?:.
    text += "[" + std::to_string(k.start) + "," + std::to_string(k.end) + ")@" + std::to_string(k.destination) +
            (k.fade ? "~" + std::to_string(k.fade) : "") + " ";
  }
  // An empty layout gets a word of its own, so a failure message doesn't show a blank.
  return text.empty() ? "none" : text;
}

// Keeps the plan's own order, so segments that come out in the wrong order fail the comparison
// too.
std::vector<Kept> Segments(const TightenPlan& plan) {
  std::vector<Kept> kept;
  for (const KeptSegment& s : plan.segments) kept.push_back({s.source.start, s.source.end, s.destinationStart, s.fadeIn});
  return kept;
}

// The defaults give plain cutting: inner silences are cut as well as the ends, and splices have no
// overlap. compressMillionths keeps the default of TightenRules.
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
  // Empty means that nothing is kept, and the plan must then report allSilence.
  std::vector<Kept> kept;  ///< expected segments
  uint64_t output;         ///< expected output frames
};

// 1000 frames throughout.
TEST(TightenPlan, HandWorkedRules) {
  // The bounded crossfade, worked through: L 61 keeps 30 frames before the splice and 31 after, so
  // the segments are [0,130) and [169,1000). A K of 100 is cut to the 30 silent frames on the
  // left, the second segment lands at 130 − 30 = 100, and the output is 100 + 831 = 931 frames.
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

// As L it never wins the minimum against a share, so the share alone decides. The rounding test
// uses it again as the longest possible silence.
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// --compress: C millionths of each inner silence, bounded by L (none: kNoLimit).
TightenRules Compress(uint32_t millionths, uint64_t maxSilence, uint64_t ends, uint64_t crossfade = 0) {
  // onlyEnds is passed as false because the shares apply to inner silences, which must therefore
  // be open to cutting.
  TightenRules rules = Rules(maxSilence, ends, false, crossfade);
  rules.compressMillionths = millionths;
  return rules;
}

// 1000 frames throughout. A silence of n frames keeps k = min(L, n × C / 10^6
// rounded to nearest, halves up): its first ⌊k/2⌋ and last k − ⌊k/2⌋.
TEST(TightenPlan, CompressKeepsAShareOfEachInnerSilence) {
  // Two silences under C 50 % and L 30: the one of 40 frames keeps its share of 20 as 10 + 10,
  // while the one of 200 has a share of 100 and is held to 30, as 15 + 15. The middle segment
  // [130,515) lands at 110, the last at 110 + 385 = 495, and 495 + 315 gives 810.
  const PlanCase cases[] = {
      {"50 % of 100 frames keeps 25 + 25", {{100, 200}}, Compress(500000, kNoLimit, 60),
       {{0, 125, 0, 0}, {175, 1000, 125, 0}}, 950},
      {"50 % of 101 frames: 50.5 rounds up to 51, 25 + 26", {{100, 201}}, Compress(500000, kNoLimit, 60),
       {{0, 125, 0, 0}, {175, 1000, 125, 0}}, 950},
      {"50 % of 99 frames: 49.5 rounds up to 50", {{100, 199}}, Compress(500000, kNoLimit, 60),
       {{0, 125, 0, 0}, {174, 1000, 125, 0}}, 951},
      {"33.3333 % of 100 frames: 33.3333 rounds down to 33, 16 + 17", {{100, 200}}, Compress(333333, kNoLimit, 60),
       {{0, 116, 0, 0}, {183, 1000, 116, 0}}, 933},
      {"66.6667 % of 100 frames: 66.6667 rounds up to 67, 33 + 34", {{100, 200}}, Compress(666667, kNoLimit, 60),
       {{0, 133, 0, 0}, {166, 1000, 133, 0}}, 967},
      {"1 % of 50 frames: 0.5 rounds up to the one frame after the splice", {{100, 150}},
       Compress(10000, kNoLimit, 60), {{0, 100, 0, 0}, {149, 1000, 100, 0}}, 951},
      {"0.0001 % of 100 frames keeps none of it", {{100, 200}}, Compress(1, kNoLimit, 60),
       {{0, 100, 0, 0}, {200, 1000, 100, 0}}, 900},
      {"100 % keeps the silence whole", {{100, 200}}, Compress(1000000, kNoLimit, 60), {{0, 1000, 0, 0}}, 1000},
      {"99 % of 10 frames: 9.9 rounds up to all 10", {{100, 110}}, Compress(990000, kNoLimit, 60),
       {{0, 1000, 0, 0}}, 1000},
      {"a silence shorter than L is compressed too", {{100, 150}}, Compress(500000, 60, 60),
       {{0, 112, 0, 0}, {137, 1000, 112, 0}}, 975},
      {"L shorter than the share: L wins", {{100, 200}}, Compress(500000, 20, 60),
       {{0, 110, 0, 0}, {190, 1000, 110, 0}}, 920},
      {"each silence takes its own shorter result", {{100, 140}, {500, 700}}, Compress(500000, 30, 60),
       {{0, 110, 0, 0}, {130, 515, 110, 0}, {685, 1000, 495, 0}}, 810},
      {"the ends keep E, not a share", {{0, 300}, {400, 600}, {900, 1000}}, Compress(500000, kNoLimit, 60),
       {{240, 450, 0, 0}, {550, 960, 210, 0}}, 620},
      {"E of 0 still trims the ends away", {{0, 300}, {400, 600}, {900, 1000}}, Compress(500000, kNoLimit, 0),
       {{300, 450, 0, 0}, {550, 900, 150, 0}}, 500},
      {"the crossfade stays within the compressed silence", {{100, 200}}, Compress(100000, kNoLimit, 60, 20),
       {{0, 105, 0, 0}, {195, 1000, 100, 5}}, 905},
      {"a crossfade shorter than what is kept", {{100, 200}}, Compress(500000, kNoLimit, 60, 10),
       {{0, 125, 0, 0}, {175, 1000, 115, 10}}, 940},
  };
  for (const PlanCase& c : cases) {
    const TightenPlan plan = PlanTighten(c.silences, 1000, c.rules);
    EXPECT_EQ(Show(Segments(plan)), Show(c.kept)) << c.what;
    EXPECT_EQ(plan.outputFrames, c.output) << c.what;
    // There is sound in all these layouts, so allSilence must stay false even where a share rounds
    // to no frames.
    EXPECT_FALSE(plan.allSilence) << c.what;
  }
}

struct ShareCase {
  uint64_t length;
  uint32_t millionths;
  uint64_t kept;  ///< worked out by hand
};

TEST(TightenPlan, CompressedFramesRoundToNearestWithHalvesUp) {
  // For the longest lengths, length × millionths needs about 84 bits, so a plain 64-bit product
  // would wrap. Half of 2^64 − 1 ends in .5 and must round up to exactly 2^63.
  const ShareCase cases[] = {
      {0, 500000, 0},
      {1, 500000, 1},                 // 0.5
      {7, 500000, 4},                 // 3.5
      {5, 200000, 1},
      {3, 166667, 1},                 // 0.500001
      {3, 166666, 0},                 // 0.499998
      {10, 999999, 10},               // 9.99999
      {1000001, 500000, 500001},      // 500000.5
      {2999999, 333333, 999999},      // 999998.666667
      {kNoLimit, 1000000, kNoLimit},  // the whole of the longest, without overflow
      {kNoLimit, 500000, 9223372036854775808u},  // 9223372036854775807.5
      {kNoLimit, 1, 18446744073710u},            // 18446744073709.551615
  };
  for (const ShareCase& c : cases) {
    EXPECT_EQ(CompressedFrames(c.length, c.millionths), c.kept) << c.length << " × " << c.millionths << " / 10^6";
  }
}

// Overload for the reference's own types, so that both results are compared in the same form.
std::vector<Kept> Segments(const ReferenceTighten& reference) {
  std::vector<Kept> kept;
  for (const ReferenceSegment& s : reference.segments) kept.push_back({s.start, s.end, s.destination, s.fade});
  return kept;
}

TEST(TightenPlan, MatchesTheFrameByFrameReferenceOverRandomLayouts) {
  // A fixed seed: the generator yields the same sequence of numbers on each run.
  std::mt19937 random(18);
  for (int round = 0; round < 3000; ++round) {
    const uint64_t frames = 1 + random() % 400;
    std::vector<FrameRun> silences;
    // Starting at 0 is favoured, so that many layouts open with a silence and the rule for the
    // ends is exercised. A start at or past the last frame leaves a layout with no silence.
    uint64_t at = random() % 3 == 0 ? 0 : random() % 20;
    while (at < frames) {
      const uint64_t length = 1 + random() % 60;
      // Clipped to the take: with 100 frames, a silence of 40 starting at 80 ends at 100, and the
      // loop then stops.
      const uint64_t end = std::min(frames, at + length);
      silences.push_back({at, end});
      // At least one frame of sound follows, so the silences stay in order and never touch or
      // overlap.
      at = end + 1 + random() % 50;
    }
    // Stretches the last silence to the end in about a quarter of the rounds. If it is also the
    // first and starts at 0, the whole take is silent, which reaches the allSilence case.
    if (random() % 4 == 0 && !silences.empty()) silences.back().end = frames;
    // The ranges start at 0 and overlap the silence lengths of 1 to 60, so L and E fall on both
    // sides of them, and K can exceed the silence kept. No share is set here, and the reference is
    // given none: the hand-worked cases cover --compress.
    const TightenRules rules = Rules(random() % 40, random() % 30, random() % 5 == 0, random() % 3 ? random() % 25 : 0);
    const TightenPlan plan = PlanTighten(silences, frames, rules);
    std::vector<ReferenceRun> runs;
    for (const FrameRun& s : silences) runs.push_back({s.start, s.end});
    const ReferenceTighten reference = TightenByFrames(runs, frames, rules.maxSilenceFrames, rules.endFrames,
                                                       rules.onlyEnds, rules.crossfadeFrames);
    // ASSERT rather than EXPECT, so that the first differing round ends the test instead of
    // flooding the log.
    ASSERT_EQ(plan.allSilence, reference.allSilence) << "round " << round;
    // Spells out the round's whole input, enough to rebuild a failure as a hand-worked case.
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
