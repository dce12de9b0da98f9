// Where split cuts: hand-worked boundary cases, a literal reference of the
// joining rule over random stretches, and the names of the pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "hushkit/split/split_plan.h"
#include "support/scan_helpers.h"

namespace hush {

namespace {

using Runs = std::vector<FrameRun>;

// Runs are half-open frame ranges, so {0, 45} and {45, 100} touch without sharing a frame.
// `minPiece` and `keep` count frames too, not seconds.
struct PlanCase {
  const char* what;
  Runs silences;
  uint64_t frames;
  uint64_t minPiece;
  uint64_t keep;
  Runs pieces;
};

TEST(SplitPlan, HandWorkedBoundaries) {
  // Joining comes first, then `keep` widens what is left. With silences {10, 20} and {50, 60},
  // min-piece 15 and keep 8, the stretches are {0, 10}, {20, 50} and {60, 100}; the first is short
  // and becomes {0, 50}. Only the silence {50, 60} remains, and 8 is more than half of it, so both
  // sides meet at 55.
  const PlanCase cases[] = {
      {"no silence: the whole file", {}, 100, 0, 20, {{0, 100}}},
      {"all silence: no piece", {{0, 100}}, 100, 0, 20, {}},
      {"empty file", {}, 0, 0, 20, {}},
      {"silence at both ends: keep reaches into both", {{0, 10}, {90, 100}}, 100, 0, 5, {{5, 95}}},
      {"silence at both ends: keep stops at the file's ends", {{0, 10}, {90, 100}}, 100, 0, 30, {{0, 100}}},
      {"keep fits in each half", {{40, 50}}, 100, 0, 4, {{0, 44}, {46, 100}}},
      {"keep exactly half", {{40, 50}}, 100, 0, 5, {{0, 45}, {45, 100}}},
      {"keep larger than half: both stop at the middle", {{40, 50}}, 100, 0, 20, {{0, 45}, {45, 100}}},
      // Middle of [40, 51) is ⌊91 / 2⌋ = 45: the left piece gets 5 frames, the right 6.
      {"odd silence, keep larger than half", {{40, 51}}, 100, 0, 20, {{0, 45}, {45, 100}}},
      {"odd silence, keep fits", {{40, 51}}, 100, 0, 3, {{0, 43}, {48, 100}}},
      {"keep 0 cuts at the silence", {{40, 50}}, 100, 0, 0, {{0, 40}, {50, 100}}},
      {"min-piece joins the first stretch to the next",
       {{10, 20}, {50, 60}}, 100, 15, 0, {{0, 50}, {60, 100}}},
      {"min-piece joins a middle stretch to the next, not the nearer",
       {{30, 40}, {45, 55}}, 100, 10, 0, {{0, 30}, {40, 100}}},
      {"min-piece joins the last stretch to the one before",
       {{40, 50}, {90, 95}}, 100, 10, 0, {{0, 40}, {50, 100}}},
      {"the last stretch is joined even after its silence",
       {{50, 60}, {100, 103}, {104, 110}}, 110, 5, 0, {{0, 50}, {60, 104}}},
      {"a joined stretch that is still short keeps joining",
       {{10, 12}, {14, 16}, {18, 20}}, 100, 19, 0, {{0, 100}}},
      {"joined stretches stop joining at min-piece",
       {{10, 12}, {14, 16}, {18, 20}}, 100, 15, 0, {{0, 18}, {20, 100}}},
      {"joining stops once long enough", {{50, 60}, {62, 70}}, 72, 5, 0, {{0, 50}, {60, 72}}},
      {"a stretch of exactly min-piece stays", {{10, 20}}, 100, 10, 0, {{0, 10}, {20, 100}}},
      {"one short stretch left stays one piece", {{0, 40}, {45, 100}}, 100, 10, 0, {{40, 45}}},
      {"one short stretch, keep to the file's ends", {{0, 40}, {45, 100}}, 100, 10, 100, {{0, 100}}},
      {"keep works on the silences left after joining",
       {{10, 20}, {50, 60}}, 100, 15, 8, {{0, 55}, {55, 100}}},
      {"keep saturates instead of wrapping", {{40, 50}}, 100, 0, std::numeric_limits<uint64_t>::max(),
       {{0, 45}, {45, 100}}},
  };
  for (const PlanCase& c : cases) {
    const Runs got = PlanPieces(c.silences, c.frames, c.minPiece, c.keep);
    // Compared as text, so a failure shows both lists; EXPECT lets the remaining cases run after
    // one fails.
    EXPECT_EQ(ShowRuns(got), ShowRuns(c.pieces)) << c.what;
  }
}

TEST(SplitPlan, StretchesAreTheComplementWhateverTheSilencesLookLike) {
  // Out of order, overlapping, touching, empty and past the end.
  const Runs silences = {{50, 60}, {10, 20}, {15, 25}, {25, 30}, {70, 70}, {90, 200}};
  // The three silences from 10 to 30 act as one, {70, 70} covers no frame and so does not cut {60,
  // 90}, and {90, 200} counts only up to frame 100.
  EXPECT_EQ(ShowRuns(SoundStretches(silences, 100)), ShowRuns({{0, 10}, {30, 50}, {60, 90}}));
  EXPECT_EQ(ShowRuns(SoundStretches({}, 7)), ShowRuns({{0, 7}}));
  EXPECT_EQ(ShowRuns(SoundStretches({{0, 7}}, 7)), ShowRuns({}));
}

// The joining rule as the words give it: find the earliest short stretch,
// join it, start over.
Runs JoinLiterally(Runs stretches, uint64_t minFrames) {
  // Each pass either returns or removes one stretch, so the loop ends.
  for (;;) {
    // This also guards the last-stretch branch below: with at least two stretches left, `i - 1`
    // there cannot wrap.
    if (stretches.size() <= 1) return stretches;
    size_t i = 0;
    while (i < stretches.size() && stretches[i].end - stretches[i].start >= minFrames) ++i;
    if (i == stretches.size()) return stretches;
    if (i + 1 < stretches.size()) {
      // Only the end moves, so the silence between the two now counts towards the length. With {0,
      // 10}, {12, 14}, {16, 18}, {20, 100} and a minimum of 15, the first grows to 14 frames, is
      // still short, and stops at 18.
      stretches[i].end = stretches[i + 1].end;
      stretches.erase(stretches.begin() + static_cast<long>(i) + 1);
    } else {
      stretches[i - 1].end = stretches[i].end;
      stretches.pop_back();
    }
  }
}

TEST(SplitPlan, JoiningMatchesTheLiteralRuleAndKeepsEverySoundFrameOnce) {
  // The fixed seed gives the same rounds on every run, so the round number in a failure is enough
  // to find it again.
  std::mt19937_64 random(7);
  for (int round = 0; round < 2000; ++round) {
    const uint64_t frames = 1 + random() % 400;
    Runs silences;
    for (uint64_t at = random() % 20; at < frames;) {
      const uint64_t length = 1 + random() % 30;
      silences.push_back({at, std::min(frames, at + length)});
      // The extra 1 leaves at least one sound frame between neighbouring silences, so they are
      // sorted and never touch.
      at += length + 1 + random() % 40;
    }
    // 0 is among the values drawn and joins nothing, since no stretch is shorter than that.
    const uint64_t minPiece = random() % 60;
    // Up to 24 against silences of up to 30 frames, so `keep` sometimes fits in half a silence and
    // sometimes has to stop at its middle.
    const uint64_t keep = random() % 25;
    const Runs stretches = SoundStretches(silences, frames);
    const Runs joined = JoinShortStretches(stretches, minPiece);
    ASSERT_EQ(ShowRuns(joined), ShowRuns(JoinLiterally(stretches, minPiece))) << "round " << round;

    // Marked from the silences themselves, not from the stretches, so a mistake in SoundStretches
    // would show in the cover check too.
    std::vector<bool> silent(frames, false);
    for (const FrameRun& s : silences) {
      for (uint64_t f = s.start; f < s.end; ++f) silent[f] = true;
    }
    const Runs pieces = KeepSilence(joined, keep, frames);
    std::vector<int> cover(frames, 0);
    for (size_t i = 0; i < pieces.size(); ++i) {
      ASSERT_LT(pieces[i].start, pieces[i].end);
      ASSERT_LE(pieces[i].end, frames);
      if (i > 0) {
        // Equality is allowed: two pieces meet where `keep` reaches the middle of a silence.
        ASSERT_LE(pieces[i - 1].end, pieces[i].start) << "round " << round;
      }
      // No more than `keep` silence on either side of the joined stretch.
      ASSERT_LE(joined[i].start - pieces[i].start, keep);
      // The subtraction is unsigned: a piece that ended before its stretch would wrap to a huge
      // number and fail here as well.
      ASSERT_LE(pieces[i].end - joined[i].end, keep);
      for (uint64_t f = pieces[i].start; f < pieces[i].end; ++f) ++cover[f];
    }
    for (uint64_t f = 0; f < frames; ++f) {
      // Silent frames are left out because they may rightly be in no piece, or in one through
      // `keep` or joining.
      if (!silent[f]) {
        ASSERT_EQ(cover[f], 1) << "round " << round << " frame " << f;
      }
    }
  }
}

TEST(SplitPlan, NamesCarryTheStemAndEnoughDigits) {
  EXPECT_EQ(PieceStem("take.wav"), "take");
  EXPECT_EQ(PieceStem("take.1.WAV"), "take.1");
  EXPECT_EQ(PieceStem("take"), "take");
  // A leading dot starts the name rather than an extension, so the stem is not left empty.
  EXPECT_EQ(PieceStem(".wav"), ".wav");
  EXPECT_EQ(PieceStem("take."), "take");
  EXPECT_EQ(PieceName("take", 1, 1), "take-001.wav");
  EXPECT_EQ(PieceName("take", 42, 999), "take-042.wav");
  // The width follows the total, not the piece's own number, with three digits at least; names of
  // one input therefore sort in piece order.
  EXPECT_EQ(PieceName("take", 7, 1000), "take-0007.wav");
  EXPECT_EQ(PieceName("take", 12345, 12345), "take-12345.wav");
}

}  // namespace

}  // namespace hush
