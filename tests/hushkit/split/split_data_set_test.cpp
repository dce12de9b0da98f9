// split for speech data sets: --max-piece cuts worked by hand and checked
// against the rule by brute force over random layouts, --drop-shorter, and
// --name templates with the names that would leave the directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "hushkit/split/split_plan.h"
#include "support/scan_helpers.h"

namespace hush {

namespace {

using Runs = std::vector<FrameRun>;

// Window peaks from a table by window start; 1 for any other window.
WindowPeak Peaks(std::map<uint64_t, double> table) {
  return [table](uint64_t w) {
    const auto found = table.find(w);
    return found == table.end() ? 1.0 : found->second;
  };
}

struct CutCase {
  const char* what;
  FrameRun piece;
  uint64_t maxFrames, window;
  std::map<uint64_t, double> peaks;
  Runs pieces;
};

TEST(SplitMaxPiece, HandWorkedCuts) {
  const CutCase cases[] = {
      // From 0: windows 20 and 30 (w >= 20, w + 10 <= 40); 20 is quieter: cut at 25. From 25: windows 45
      // and 55 tie, the later wins: cut at 60. The rest, 40 frames, is M exactly.
      {"the quietest window, then a tie", {0, 100}, 40, 10, {{20, 0.1}, {30, 0.5}}, {{0, 25}, {25, 60}, {60, 100}}},
      {"ties go to the latest window", {0, 100}, 40, 10, {}, {{0, 35}, {35, 70}, {70, 100}}},
      {"a piece of exactly M stays whole", {0, 40}, 40, 10, {{20, 0}}, {{0, 40}}},
      // ⌈41/2⌉ = 21, so the first window is 30, and the only one.
      {"M + 1: one window fits", {0, 41}, 40, 10, {}, {{0, 35}, {35, 41}}},
      {"windows start at the piece, not at frame 0", {5, 30}, 12, 3, {}, {{5, 15}, {15, 25}, {25, 30}}},
      // W = 3, M = 12 from 5: windows 11 and 14; 11 is quieter: cut at 12. From 12: 18 and 21, cut at 22.
      {"odd window: the cut is ⌊W/2⌋ into it", {5, 30}, 12, 3, {{11, 0.2}, {18, 0.1}, {21, 0.1}},
       {{5, 12}, {12, 22}, {22, 30}}},
      {"the quietest is the last window", {0, 50}, 40, 10, {{30, 0}}, {{0, 35}, {35, 50}}},
      // From 0: windows 2 (0.5) and 3 (0.7): cut at 2. From 2: 4 and 5 tie: cut at 5; 4 frames are left.
      {"a window of one frame", {0, 9}, 4, 1, {{2, 0.5}, {3, 0.7}}, {{0, 2}, {2, 5}, {5, 9}}},
  };
  for (const CutCase& c : cases) {
    EXPECT_EQ(ShowRuns(CutLongPiece(c.piece, c.maxFrames, c.window, Peaks(c.peaks))), ShowRuns(c.pieces)) << c.what;
  }
}

TEST(SplitMaxPiece, WindowIsTenMillisecondsAndAtLeastOneFrame) {
  EXPECT_EQ(CutWindow(44100), 441u);
  EXPECT_EQ(CutWindow(48000), 480u);
  EXPECT_EQ(CutWindow(199), 1u);
  EXPECT_EQ(CutWindow(50), 1u);
}

TEST(SplitMaxPiece, CutsFollowTheRuleOverRandomLayouts) {
  std::mt19937 random(30);
  for (int round = 0; round < 2000; ++round) {
    const uint64_t window = 1 + random() % 12;
    const uint64_t maxFrames = 4 * window + random() % 60;
    const uint64_t start = random() % 50;
    const FrameRun piece{start, start + 1 + random() % 400};
    // A level per frame; a window's peak is the largest in it.
    std::vector<double> level(piece.end + window);
    for (double& l : level) l = static_cast<double>(random() % 8);
    const WindowPeak peak = [&](uint64_t w) {
      return *std::max_element(level.begin() + static_cast<long>(w), level.begin() + static_cast<long>(w + window));
    };
    const Runs cut = CutLongPiece(piece, maxFrames, window, peak);
    ASSERT_FALSE(cut.empty());
    ASSERT_EQ(cut.front().start, piece.start) << round;
    ASSERT_EQ(cut.back().end, piece.end) << round;
    for (size_t i = 0; i < cut.size(); ++i) {
      ASSERT_LE(cut[i].end - cut[i].start, maxFrames) << round << ": " << ShowRuns(cut);
      ASSERT_LT(cut[i].start, cut[i].end) << round;
      if (i + 1 == cut.size()) continue;
      ASSERT_EQ(cut[i].end, cut[i + 1].start) << round << ": no frame lost or doubled";
      // Every window the rule allows, by brute force over the frames.
      const uint64_t p = cut[i].start;
      uint64_t best = 0;
      double bestPeak = 1e9;
      bool any = false;
      for (uint64_t w = p; w + window <= p + maxFrames; ++w) {
        if ((w - p) % window != 0 || 2 * (w - p) < maxFrames) continue;
        if (!any || peak(w) <= bestPeak) best = w, bestPeak = peak(w), any = true;
      }
      ASSERT_TRUE(any) << round;
      ASSERT_EQ(cut[i].end, best + window / 2) << round << ": " << ShowRuns(cut);
    }
    if (piece.end - piece.start <= maxFrames) {
      ASSERT_EQ(cut.size(), 1u) << round;
    }
  }
}

TEST(SplitDataSet, DropsShortSoundThenCutsLongPieces) {
  // Sound [100, 150) (50 frames), [160, 300) and [400, 1000); keep 20.
  const Runs silences = {{0, 100}, {150, 160}, {300, 400}};
  const DataSetPlan plain = PlanDataSet(silences, 1000, 0, 20, 0, 0, 10, Peaks({}));
  EXPECT_EQ(ShowRuns(plain.pieces), "[80,155)[155,320)[380,1000)");
  EXPECT_EQ(ShowRuns(plain.dropped), "none");

  // 50 frames of sound is shorter than 60: dropped, with the silence it kept.
  const DataSetPlan dropped = PlanDataSet(silences, 1000, 0, 20, 60, 0, 10, Peaks({}));
  EXPECT_EQ(ShowRuns(dropped.pieces), "[155,320)[380,1000)");
  EXPECT_EQ(ShowRuns(dropped.dropped), "[80,155)");
  EXPECT_EQ(ShowRuns(PlanDataSet(silences, 1000, 0, 20, 50, 0, 10, Peaks({})).dropped), "none") << "50 is not shorter";

  // Joined first: 50 + 10 + 140 frames is no longer short.
  const DataSetPlan joined = PlanDataSet(silences, 1000, 100, 20, 60, 0, 10, Peaks({}));
  EXPECT_EQ(ShowRuns(joined.pieces), "[80,320)[380,1000)");

  // Cut last, after the keep padding: [380, 1000) is 620 frames; windows
  // from 530 to 670 all tie, so the cut is at 675; then at 970. The last
  // cut holds 30 frames of sound, shorter than 60: dropped too.
  const DataSetPlan cut = PlanDataSet(silences, 1000, 0, 20, 60, 300, 10, Peaks({}));
  EXPECT_EQ(ShowRuns(cut.pieces), "[155,320)[380,675)[675,970)");
  EXPECT_EQ(ShowRuns(cut.dropped), "[80,155)[970,1000)");
  EXPECT_EQ(ShowRuns(PlanDataSet(silences, 1000, 0, 20, 0, 300, 10, Peaks({})).pieces),
            "[80,155)[155,320)[380,675)[675,970)[970,1000)")
      << "without --drop-shorter a cut with sound stays";
}

// Peak 0 for a window that lies in one of `silences`, 1 for any other: the
// cuts that a recording of full-scale sound and digital silence gives.
WindowPeak PeaksOf(const Runs& silences, uint64_t window) {
  return [silences, window](uint64_t w) {
    for (const FrameRun& s : silences) {
      if (w >= s.start && w + window <= s.end) return 0.0;
    }
    return 1.0;
  };
}

struct SilentCutCase {
  const char* what;
  Runs silences;
  uint64_t frames, keep, dropShorter, maxFrames, window;
  WindowPeak peak;  ///< null: PeaksOf(silences, window)
  const char* pieces;
  const char* dropped;
};

TEST(SplitDataSet, NoPieceAfterTheCutsIsWithoutSound) {
  const SilentCutCase cases[] = {
      // 1000 Hz: 7.85 s of sound from the start, keep 0.2 s, M = 8 s. The
      // piece [0, 8050) is cut at the last silent window, 7990 + 5, which
      // leaves 55 frames of padding; with the piece before they would be
      // 8050 > M frames, and there is none after.
      {"padding alone after the cut is dropped", {{7850, 9000}}, 9000, 200, 0, 8000, 10, nullptr, "[0,7995)",
       "[7995,8050)"},
      {"--drop-shorter does not keep it either", {{7850, 9000}}, 9000, 200, 300, 8000, 10, nullptr, "[0,7995)",
       "[7995,8050)"},
      // 7.9 s of sound, 0.3 s of silence, 1 s of sound: the first piece
      // [0, 8050) meets the next, [8050, 9400), in the silence's middle. Its
      // padding after the cut at 7995 joins the next: 1405 frames <= M.
      {"joined to the next piece within M", {{7900, 8200}, {9200, 10000}}, 10000, 200, 0, 8000, 10, nullptr,
       "[0,7995)[7995,9400)", "none"},
      // The same with the second stretch (1000 frames) dropped for its
      // sound: the padding has no piece to join and goes too.
      {"nothing to join once the next is dropped", {{7900, 8200}, {9200, 10000}}, 10000, 200, 1500, 8000, 10,
       nullptr, "[0,7995)", "[7995,8050)[8050,9400)"},
      // M = 8, W = 1, sound [0, 2), keep 14: the piece [0, 16) is cut at 4
      // (the quietest of windows 4..7), then at 8 (of 8..11). [4, 8) joins
      // [0, 4): 8 frames is M exactly; [8, 16) cannot, and is dropped.
      {"joined to the piece before within M", {{2, 16}}, 16, 14, 0, 8, 1, Peaks({{4, 0.0}, {8, 0.0}}), "[0,8)",
       "[8,16)"},
      // 8.03 s of sound: cut at 7995 (every window ties), so the last piece
      // [7995, 8230) is 235 frames long but holds 35 of sound.
      {"a cut's sound is what --drop-shorter measures", {{8030, 9000}}, 9000, 200, 100, 8000, 10, nullptr,
       "[0,7995)", "[7995,8230)"},
      {"without it that cut stays", {{8030, 9000}}, 9000, 200, 0, 8000, 10, nullptr, "[0,7995)[7995,8230)", "none"},
  };
  for (const SilentCutCase& c : cases) {
    const WindowPeak peak = c.peak ? c.peak : PeaksOf(c.silences, c.window);
    const DataSetPlan plan = PlanDataSet(c.silences, c.frames, 0, c.keep, c.dropShorter, c.maxFrames, c.window, peak);
    EXPECT_EQ(ShowRuns(plan.pieces), c.pieces) << c.what;
    EXPECT_EQ(ShowRuns(plan.dropped), c.dropped) << c.what;
  }
}

struct NameCase {
  const char* nameTemplate;
  PieceFields fields;
  const char* name;  ///< null: the template or its name is refused
};

TEST(SplitNames, TemplatesFillTheirFields) {
  const PieceFields take{"take", 2, 5, 1500, 2750};
  const PieceFields many{"take", 2, 1234, 0, 10};
  const NameCase cases[] = {
      {kDefaultNameTemplate, take, "take-002.wav"},
      {kDefaultNameTemplate, many, "take-0002.wav"},
      {"{stem}_{start_ms}-{end_ms}", take, "take_1500-2750.wav"},
      {"clip{n}", take, "clip002.wav"},
      {"{n}{n}", take, "002002.wav"},
      {"plain", take, "plain.wav"},
      {"..{n}", take, "..002.wav"},
      {"", take, nullptr},
      {"../{stem}", take, nullptr},
      {"a/{n}", take, nullptr},
      {"/abs{n}", take, nullptr},
      {"{bogus}", take, nullptr},
      {"{stem", take, nullptr},
      {"stem}", take, nullptr},
      {"{}", take, nullptr},
  };
  for (const NameCase& c : cases) {
    std::string name, error;
    const bool ok = CheckNameTemplate(c.nameTemplate, error) && ExpandPieceName(c.nameTemplate, c.fields, ".wav", name, error);
    if (c.name == nullptr) {
      EXPECT_FALSE(ok) << c.nameTemplate << " gave " << name;
      EXPECT_FALSE(error.empty()) << c.nameTemplate;
    } else {
      EXPECT_TRUE(ok) << c.nameTemplate << ": " << error;
      EXPECT_EQ(name, c.name) << c.nameTemplate;
    }
  }
}

TEST(SplitNames, MillisecondsAreRoundedDownWithoutOverflow) {
  EXPECT_EQ(FrameMilliseconds(44100 * 3 + 1, 44100), 3000u);
  EXPECT_EQ(FrameMilliseconds(22049, 44100), 499u);
  EXPECT_EQ(FrameMilliseconds(1ull << 60, 48000), 24019198012642645ull);
  EXPECT_EQ(FrameMilliseconds(UINT64_MAX, 44100), 418293516410647428ull);
}

}  // namespace

}  // namespace hush
