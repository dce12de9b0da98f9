// The fast scanner against the sample-by-sample reference, on generated data.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/scan_helpers.h"

namespace hush {

namespace {

struct Generated {
  Bytes file;
  int32_t tolerance;
  int32_t minSamples;
};

// Runs of values just inside, on and just outside the band, so gaps open and
// close often and edges are hit.
Generated Generate(std::mt19937& random, size_t maxSamples, bool allowLongRuns) {
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const bool eightBit = below(2) == 0;
  Generated g;
  const int32_t extremes[] = {INT32_MIN, -1, 0, 1, 127, 128, 1000, 32767, 32768, INT32_MAX};
  g.tolerance = below(5) == 0 ? extremes[below(10)] : std::uniform_int_distribution<int32_t>(0, eightBit ? 20000 : 4000)(random);
  g.minSamples = below(5) == 0 ? extremes[below(10)] : std::uniform_int_distribution<int32_t>(-5, 300)(random);
  const int64_t b = eightBit ? (g.tolerance >= 0 ? g.tolerance / 128 : -((-int64_t{g.tolerance} + 127) / 128)) : g.tolerance;
  const int centre = eightBit ? 128 : 0, typeMin = eightBit ? 0 : -32768, typeMax = eightBit ? 255 : 32767;
  auto clampToType = [&](int64_t v) { return static_cast<int>(std::min<int64_t>(std::max<int64_t>(v, typeMin), typeMax)); };

  const size_t count = std::uniform_int_distribution<size_t>(0, maxSamples)(random);
  std::vector<int> samples;
  while (samples.size() < count) {
    size_t run = 1 + static_cast<size_t>(below(below(4) == 0 ? 200 : 8));
    if (allowLongRuns && below(20) == 0) run = 65536 + static_cast<size_t>(below(3000));
    const int kind = below(6);
    for (size_t i = 0; i < run && samples.size() < count; ++i) {
      int64_t v;
      switch (kind) {
        case 0: v = centre + (below(2) ? b : -b); break;               // on an edge
        case 1: v = centre + (below(2) ? b - 1 : 1 - b); break;        // just inside
        case 2: v = centre + (below(2) ? b + 1 : -b - 1); break;       // just outside
        case 3: v = centre + below(3) - 1; break;                      // near silence
        case 4: v = below(2) ? typeMin : typeMax; break;               // the extremes
        default: v = std::uniform_int_distribution<int>(typeMin, typeMax)(random); break;
      }
      samples.push_back(clampToType(v));
    }
  }
  const uint32_t rates[] = {0, 1, 999, 1000, 8000, 22050, 44100, 48000, 4294967295u};
  WaveFormat format{static_cast<uint16_t>(eightBit ? 8 : 16), rates[below(9)], 1};
  g.file = WaveFile(format, samples);
  // Now and then a trailing odd byte, which is no sample.
  if (below(4) == 0) g.file.push_back(static_cast<unsigned char>(below(256)));
  return g;
}

TEST(ScanDifferentialTest, RandomDataMatchesTheReferenceForEveryBlockSize) {
  std::mt19937 random(2026);
  const size_t blockSizes[] = {0, 1, 2, 3, 7, 16, 31, 64, 100, 1000, 4096};
  for (int round = 0; round < 600; ++round) {
    const Generated g = Generate(random, 5000, round % 50 == 0);
    const GapList expected = ReferenceScan(g.file, g.tolerance, g.minSamples);
    for (const SampleSearch* search : AvailableSampleSearches()) {
      for (size_t block : blockSizes) {
        ASSERT_EQ(ScanWithBlocks(g.file, g.tolerance, g.minSamples, *search, block), expected)
            << "round " << round << " search " << search->name << " block " << block << " tolerance "
            << g.tolerance << " min " << g.minSamples;
      }
    }
  }
}

TEST(ScanDifferentialTest, SmallInputsCutAtEveryBoundary) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    const Generated g = Generate(random, 120, false);
    const GapList expected = ReferenceScan(g.file, g.tolerance, g.minSamples);
    const size_t samples = SampleCountOf(g.file);
    for (const SampleSearch* search : AvailableSampleSearches()) {
      for (size_t cut = 0; cut <= samples; ++cut) {
        ASSERT_EQ(ScanWithCuts(g.file, g.tolerance, g.minSamples, *search, {cut}), expected)
            << "round " << round << " search " << search->name << " cut " << cut;
      }
    }
  }
}

// Speech-like data for the jumps: loud passages with single quiet samples at
// their zero crossings, pauses whose lengths sit around the shortest that can
// pass, edge values at a pause's start, and minimums from the smallest that
// jumps up; cut into blocks at random points, so runs and probes straddle
// block boundaries.
TEST(ScanDifferentialTest, JumpsMatchTheReference) {
  std::mt19937 random(314);
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (int round = 0; round < 800; ++round) {
    const bool eightBit = below(2) == 0;
    const int32_t minSamples = 2 * static_cast<int32_t>(kMinJumpRun) - 2 + below(round % 4 == 0 ? 4 : 600);
    const int need = minSamples / 2 + 1;  // samples from the first quiet one to the closing loud one
    const int centre = eightBit ? 128 : 0, b = eightBit ? 7 : 1000;
    const int loud = eightBit ? 200 : 9000;
    std::vector<int> samples;
    const size_t count = static_cast<size_t>(below(20000));
    while (samples.size() < count) {
      switch (below(4)) {
        case 0: {  // a pause: a few edge values, then quiet ones, about as long as a gap needs
          for (int i = below(3) == 0 ? below(5) : 0; i > 0; --i) samples.push_back(centre + (below(2) ? b : -b));
          const int length = std::max(1, need + below(7) - 3);
          for (int i = 0; i < length; ++i) samples.push_back(centre + (below(8) == 0 ? (below(2) ? b : -b) : below(3) - 1));
          break;
        }
        case 1:  // a loud stretch with a quiet sample now and then
          for (int i = below(3 * need); i > 0; --i) samples.push_back(below(6) == 0 ? centre : (below(2) ? loud : -loud + 2 * centre));
          break;
        case 2:  // a long pause
          for (int i = need + below(4 * need); i > 0; --i) samples.push_back(centre);
          break;
        default:  // a single loud sample
          samples.push_back(below(2) ? centre + b + 1 : centre - b - 1);
      }
    }
    samples.resize(count);
    const Bytes file = WaveFile(WaveFormat{static_cast<uint16_t>(eightBit ? 8 : 16), 8000, 1}, samples);
    const GapList expected = ReferenceScan(file, 1000, minSamples);
    std::vector<size_t> cuts;
    for (size_t at = 0; at < count; at += 1 + static_cast<size_t>(below(round % 3 == 0 ? 64 : 3000))) cuts.push_back(at);
    for (const SampleSearch* search : AvailableSampleSearches()) {
      ASSERT_EQ(ScanWithBlocks(file, 1000, minSamples, *search), expected) << "round " << round << " " << search->name;
      ASSERT_EQ(ScanWithCuts(file, 1000, minSamples, *search, cuts), expected)
          << "round " << round << " " << search->name << " min " << minSamples;
    }
  }
}

// More short gaps than the table holds, so the cap is reached mid-block.
TEST(ScanDifferentialTest, TheCapMatchesTheReference) {
  std::mt19937 random(99);
  for (int round = 0; round < 20; ++round) {
    std::vector<int> samples;
    while (samples.size() < 20000) {
      samples.push_back(128 + std::uniform_int_distribution<int>(-9, 9)(random));
    }
    const Bytes file = WaveFile(WaveFormat{8, 1000, 1}, samples);
    const GapList expected = ReferenceScan(file, 1000, -1);
    ASSERT_EQ(expected.size(), 1024u);
    for (const SampleSearch* search : AvailableSampleSearches()) {
      for (size_t block : {size_t{0}, size_t{5}, size_t{333}}) {
        ASSERT_EQ(ScanWithBlocks(file, 1000, -1, *search, block), expected) << search->name << " block " << block;
      }
    }
  }
}

}  // namespace

}  // namespace hush
