// Hand-worked cases for the reference the scan is checked against, so a
// fault in the reference cannot hide one in the scan.
#include <gtest/gtest.h>

#include <limits>

#include "support/reference_silences.h"
#include "support/riff_fixture.h"

namespace hush {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ReferenceSilencesTest, HandWorkedRuns) {
  struct Case {
    const char* name;
    RiffWave wave;
    Bytes data;
    double db;
    uint64_t minFrames;
    ReferenceRuns runs;
  };
  // About 1000 / 32768 of full scale: 999 is below, 1001 above.
  const double near1000 = -30.309;
  const std::vector<int64_t> pcm16 = {0, 0, 0, 2000, 999, -999, 1001, 0, 0};
  const Case cases[] = {
      {"16-bit, every run", WaveOf(1, 16, 1), PackInts(pcm16, 16), near1000, 1, {{0, 3}, {4, 6}, {7, 9}}},
      {"16-bit, min 2 is reached", WaveOf(1, 16, 1), PackInts(pcm16, 16), near1000, 2, {{0, 3}, {4, 6}, {7, 9}}},
      {"16-bit, min 3 only at the start", WaveOf(1, 16, 1), PackInts(pcm16, 16), near1000, 3, {{0, 3}}},
      {"min 0 counts as 1", WaveOf(1, 16, 1), PackInts(pcm16, 16), near1000, 0, {{0, 3}, {4, 6}, {7, 9}}},
      // 0 dB is a = 1 exactly: only full-scale negative values reach it.
      {"16-bit at 0 dB", WaveOf(1, 16, 1), PackInts({-32768, 5, 32767, -32768}, 16), 0.0, 1, {{1, 3}}},
      {"8-bit at 0 dB", WaveOf(1, 8, 1), PackInts({0, 255, 128, 1, 0}, 8), 0.0, 1, {{1, 4}}},
      {"24-bit at 0 dB", WaveOf(1, 24, 1), PackInts({8388607, -8388608, -8388607}, 24), 0.0, 1, {{0, 1}, {2, 3}}},
      {"32-bit at 0 dB", WaveOf(0xFFFE, 32, 1), PackInts({INT32_MIN, INT32_MAX, 0}, 32), 0.0, 1, {{1, 3}}},
      {"8-bit centre only, far below", WaveOf(1, 8, 1), PackInts({128, 129, 127, 128, 128}, 8), -100.0, 2, {{3, 5}}},
      // A frame is silent only when every channel is.
      {"stereo, one loud channel", WaveOf(1, 16, 2), PackInts({0, 0, 0, 5000, 5000, 0, 0, 0, 1, -1}, 16), -20.0, 1,
       {{0, 1}, {3, 5}}},
      {"float at 0 dB", WaveOf(3, 32, 1), PackFloats({0.999, 1.0, -1.0, -0.0, 0.5}, 32), 0.0, 1, {{0, 1}, {3, 5}}},
      {"float NaN and infinities never silent", WaveOf(3, 64, 2),
       PackFloats({0, 0, kNaN, 0, 0, kInf, 0, 0, -kInf, 0, 0, 0}, 64), 1000.0, 1, {{0, 1}, {3, 4}, {5, 6}}},
      {"float above full scale is silent at +20 dB", WaveOf(0xFFFE, 32, 1), PackFloats({9.99, 10.5, 3.0}, 32), 20.0,
       1, {{0, 1}, {2, 3}}},
      {"no frames", WaveOf(1, 16, 1), Bytes(), -50.0, 1, {}},
      {"a partial frame is ignored", WaveOf(1, 16, 2), Bytes{0, 0, 0, 0, 0, 0}, -50.0, 1, {{0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RiffWave wave = c.wave;
    if (wave.formatTag == 0xFFFE) wave.floatSubFormat = c.name[0] == 'f';
    EXPECT_EQ(ReferenceSilences(wave, c.data, c.db, c.minFrames), c.runs);
  }
}

TEST(ReferenceSilencesTest, FileImageUsesTheOffsetAndCutsTheFrames) {
  // Two header bytes, then 8-bit frames: loud, quiet, quiet, loud, quiet.
  const Bytes file = {'x', 'y', 0, 128, 128, 255, 128};
  ReferenceLayout layout;
  layout.containerBits = 8;
  layout.dataOffset = 2;
  layout.frames = 100;  // more than the image holds
  EXPECT_EQ(ReferenceSilences(file, layout, -40.0, 1), (ReferenceRuns{{1, 3}, {4, 5}}));
  layout.frames = 4;
  EXPECT_EQ(ReferenceSilences(file, layout, -40.0, 1), (ReferenceRuns{{1, 3}}));
}

}  // namespace

}  // namespace hush
