// The level pass: window peaks per encoding, windows across blocks and
// segments, the histogram's edges, percentiles and the suggested threshold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/level_scan.h"
#include "engine/recording.h"
#include "support/riff_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace hush {

namespace {

const double kInf = std::numeric_limits<double>::infinity();

double Amplitude(double db) { return std::pow(10.0, db / 20.0); }

SampleEncoding EncodingOf(uint16_t bits, bool isFloat) {
  if (isFloat) return bits == 64 ? SampleEncoding::kFloat64 : SampleEncoding::kFloat32;
  switch (bits) {
    case 8: return SampleEncoding::kUnsigned8;
    case 24: return SampleEncoding::kSigned24;
    case 32: return SampleEncoding::kSigned32;
    default: return SampleEncoding::kSigned16;
  }
}

// Writes the fixture and describes it by hand, so these cases do not lean on
// the RIFF reader.
WavLayout WriteFixture(const std::string& path, const RiffWave& wave, const Bytes& data) {
  const Bytes file = RiffWaveFile(wave, data);
  WriteBytes(path, file);
  WavLayout layout;
  layout.encoding = EncodingOf(wave.containerBits, wave.formatTag == 3);
  layout.formatTag = wave.formatTag;
  layout.channels = wave.channels;
  layout.sampleRate = wave.sampleRate;
  layout.containerBits = wave.containerBits;
  layout.validBits = wave.containerBits;
  layout.blockAlign = wave.channels * wave.containerBits / 8u;
  const std::string id = "data";
  for (size_t i = 12; i + 8 <= file.size(); ++i)
    if (std::equal(id.begin(), id.end(), file.begin() + static_cast<std::ptrdiff_t>(i))) {
      layout.dataOffset = i + 8;
      break;
    }
  layout.frames = data.size() / layout.blockAlign;
  return layout;
}

// The recording at `path`, which the parser must read as the fixture wrote it.
std::unique_ptr<Recording> Open(const std::string& path, const WavLayout& layout) {
  std::string error;
  std::unique_ptr<Recording> recording = OpenRecording(path, RecordingUse(), error);
  EXPECT_NE(recording, nullptr) << error;
  if (recording != nullptr) {
    EXPECT_EQ(recording->Layout().frames, layout.frames);
    EXPECT_EQ(recording->Layout().dataOffset, layout.dataOffset);
  }
  return recording;
}

std::vector<double> Peaks(const std::string& path, const WavLayout& layout, unsigned jobs = 1) {
  std::vector<double> peaks;
  std::string error;
  EXPECT_TRUE(MeasureWindowPeaks(*Open(path, layout), jobs, peaks, error)) << error;
  return peaks;
}

TEST(LevelWindow, IsAHundredthOfTheRateRoundedDownAndAtLeastOneFrame) {
  const struct {
    uint32_t rate;
    uint64_t frames;
  } cases[] = {{44100, 441}, {48000, 480}, {8000, 80}, {22050, 220}, {199, 1}, {200, 2}, {99, 1}, {1, 1}};
  for (const auto& c : cases) EXPECT_EQ(LevelWindowFrames(c.rate), c.frames) << c.rate;
}

// Rate 1000: windows of 10 frames. Each case plants its loudest value in one
// window and checks every window's peak.
TEST(WindowPeaks, TakeTheLargestMagnitudeOfEveryChannelInEachEncoding) {
  const struct {
    const char* name;
    uint16_t tag, bits;
    std::vector<double> fractions;  // written as the nearest stored value
    double expectedPeak;
  } cases[] = {
      {"8-bit", 1, 8, {0.25, -0.5, 0.125}, 0.5},
      {"8-bit full negative", 1, 8, {-1.0, 0.0}, 1.0},
      {"16-bit", 1, 16, {0.25, -0.5, 0.125}, 0.5},
      {"16-bit full negative", 1, 16, {-1.0, 0.5}, 1.0},
      {"24-bit", 1, 24, {-0.25, 0.75}, 0.75},
      {"24-bit full negative", 1, 24, {-1.0}, 1.0},
      {"32-bit", 1, 32, {0.125, -0.0625}, 0.125},
      {"32-bit full negative", 1, 32, {-1.0}, 1.0},
      {"float32 above full scale", 3, 32, {1.5, -0.25}, 1.5},
      {"float64", 3, 64, {-0.375, 0.25}, 0.375},
      {"float32 NaN", 3, 32, {0.1, std::nan("")}, kInf},
      {"float64 infinity", 3, 64, {-kInf, 0.1}, kInf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    RiffWave wave;
    wave.formatTag = c.tag;
    wave.containerBits = c.bits;
    wave.channels = 2;
    wave.sampleRate = 1000;
    // Window 0: digital zero; window 1: the planted values spread over both
    // channels; window 2 (partial, 3 frames): one value of 1/8 in the left.
    std::vector<double> values(2 * 23, 0.0);
    for (size_t i = 0; i < c.fractions.size(); ++i) values[20 + 3 * i] = c.fractions[i];
    values[2 * 21] = 0.125;
    Bytes data;
    if (c.tag == 3) {
      data = PackFloats(values, c.bits);
    } else {
      std::vector<int64_t> raw;
      const double full = std::ldexp(1.0, c.bits - 1);
      for (double v : values) {
        const int64_t stored = static_cast<int64_t>(std::llround(v * full));
        raw.push_back(c.bits == 8 ? stored + 128 : stored);
      }
      data = PackInts(raw, c.bits);
    }
    const WavLayout layout = WriteFixture(dir / "a.wav", wave, data);
    const std::vector<double> peaks = Peaks(dir / "a.wav", layout);
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_EQ(peaks[0], 0.0);
    EXPECT_EQ(peaks[1], c.expectedPeak);
    EXPECT_EQ(peaks[2], 0.125);
  }
}

TEST(WindowPeaks, EightBitDigitalZeroIsTheCentreValue) {
  TempDir dir;
  RiffWave wave;
  wave.containerBits = 8;
  wave.sampleRate = 500;  // windows of 5 frames
  const WavLayout layout =
      WriteFixture(dir / "a.wav", wave, PackInts({128, 128, 128, 128, 128, 128, 129, 128, 128, 128, 0}, 8));
  EXPECT_EQ(Peaks(dir / "a.wav", layout), (std::vector<double>{0.0, 1.0 / 128, 1.0}));
}

TEST(WindowPeaks, AnEmptyFileHasNoWindows) {
  TempDir dir;
  const WavLayout layout = WriteFixture(dir / "a.wav", RiffWave{}, Bytes{});
  EXPECT_TRUE(Peaks(dir / "a.wav", layout).empty());
  LevelReport report;
  std::string error;
  ASSERT_TRUE(MeasureLevels(*Open(dir / "a.wav", layout), 1, report, error));
  EXPECT_EQ(report.windows, 0u);
  EXPECT_FALSE(report.measured);
  EXPECT_EQ(report.suggestedThresholdDb, -50.0);
}

TEST(WindowPeaks, AnUnreadableFileIsAnError) {
  TempDir dir;
  std::string error;
  EXPECT_EQ(OpenRecording(dir / "missing.wav", RecordingUse(), error), nullptr);
  EXPECT_FALSE(error.empty());
}

// Large enough for several 1 MiB blocks and several segments: windows that
// straddle blocks and segment starts must come out as a plain loop finds them.
TEST(WindowPeaks, AgreeWithAPlainLoopForAnyNumberOfThreads) {
  TempDir dir;
  RiffWave wave;
  wave.channels = 3;  // 6-byte frames: blocks end inside no window boundary pattern
  wave.sampleRate = 44100;
  const size_t frames = 2'000'000;
  std::mt19937 random(7);
  std::vector<int64_t> values(frames * 3);
  for (size_t i = 0; i < values.size(); ++i) {
    // Mostly quiet, with loud values now and then so peaks differ.
    const int span = (i / 5000) % 3 == 0 ? 32768 : 200;
    values[i] = static_cast<int64_t>(random() % static_cast<unsigned>(2 * span)) - span;
  }
  const WavLayout layout = WriteFixture(dir / "big.wav", wave, PackInts(values, 16));
  std::vector<double> expected;
  for (size_t start = 0; start < frames; start += 441) {
    int64_t peak = 0;
    for (size_t i = start * 3; i < std::min(frames, start + 441) * 3; ++i) peak = std::max<int64_t>(peak, std::llabs(values[i]));
    expected.push_back(static_cast<double>(peak) / 32768.0);
  }
  for (unsigned jobs : {1u, 2u, 5u}) EXPECT_EQ(Peaks(dir / "big.wav", layout, jobs), expected) << jobs << " jobs";
}

TEST(LevelReport, BinsEveryWindowWithDigitalZeroInTheLowestBin) {
  // Levels at bin centres, and the edges: below -120 dB, exactly 0 dB, above
  // full scale, and a window with a NaN. Digital zero is the lowest level.
  const std::vector<double> peaks = {0,     Amplitude(-58.5), Amplitude(-58.5), Amplitude(-1.5),
                                     0,     Amplitude(-130),  1.0,              2.0,
                                     kInf,  Amplitude(-118.5)};
  const LevelReport report = SummariseWindowPeaks(peaks);
  EXPECT_EQ(report.windows, 10u);
  EXPECT_EQ(report.digitalSilenceWindows, 2u);
  std::array<uint64_t, kHistogramBins> expected{};
  expected[0] = 4;   // two of digital zero, -130 dB and -118.5 dB
  expected[20] = 2;  // [-60, -57)
  expected[39] = 4;  // -1.5 dB, 0 dB, +6 dB, NaN
  EXPECT_EQ(report.histogram, expected);
}

TEST(LevelReport, FloorAndLoudLevelAreNearestRankPercentiles) {
  // 20 levels -100, -95, ..., -5 dB (given shuffled): rank ⌈0.10 × 20⌉ = 2
  // is -95 dB, rank ⌈0.95 × 20⌉ = 19 is -10 dB.
  std::vector<double> peaks;
  for (int i = 19; i >= 0; --i) peaks.push_back(Amplitude(-100 + 5 * i));
  const LevelReport report = SummariseWindowPeaks(peaks);
  ASSERT_TRUE(report.measured);
  EXPECT_NEAR(report.noiseFloorDb, -95, 1e-9);
  EXPECT_NEAR(report.loudDb, -10, 1e-9);

  // 21 levels: rank ⌈2.1⌉ = 3 and ⌈19.95⌉ = 20.
  peaks.push_back(Amplitude(-2));
  const LevelReport more = SummariseWindowPeaks(peaks);
  EXPECT_NEAR(more.noiseFloorDb, -90, 1e-9);
  EXPECT_NEAR(more.loudDb, -5, 1e-9);
}

TEST(LevelReport, DigitalZeroRanksLowestAndCanBeTheFloor) {
  std::vector<double> levels;
  for (int i = 19; i >= 0; --i) levels.push_back(Amplitude(-100 + 5 * i));
  // 2 windows of digital zero among 22: rank ⌈2.2⌉ = 3 is the lowest level,
  // -100 dB; rank ⌈20.9⌉ = 21 is the 19th level, -10 dB.
  std::vector<double> peaks = levels;
  peaks.insert(peaks.begin() + 5, 2, 0.0);
  const LevelReport few = SummariseWindowPeaks(peaks);
  EXPECT_FALSE(few.floorDigitalSilence);
  EXPECT_NEAR(few.noiseFloorDb, -100, 1e-9);
  EXPECT_NEAR(few.loudDb, -10, 1e-9);

  // 7 among 27: rank ⌈2.7⌉ = 3 is digital zero, so is the floor; rank
  // ⌈25.65⌉ = 26 is the 19th level, -10 dB. The suggestion is then -50 dB,
  // below -10 - 12.
  peaks.insert(peaks.end(), 5, 0.0);
  const LevelReport many = SummariseWindowPeaks(peaks);
  ASSERT_TRUE(many.measured);
  EXPECT_TRUE(many.floorDigitalSilence);
  EXPECT_EQ(many.noiseFloorDb, -std::numeric_limits<double>::infinity());
  EXPECT_NEAR(many.loudDb, -10, 1e-9);
  EXPECT_EQ(many.suggestedThresholdDb, -50.0);
  EXPECT_EQ(many.digitalSilenceWindows, 7u);

  // Quiet speech over digital zero: loud at -40 dB, so 12 dB below it, -52 dB.
  std::vector<double> quiet(50, 0.0);
  for (int i = 0; i < 50; ++i) quiet.push_back(Amplitude(-40));
  EXPECT_EQ(SummariseWindowPeaks(quiet).suggestedThresholdDb, -52.0);
}

TEST(LevelReport, AlmostAllDigitalZeroTakesItsLoudLevelFromTheSound) {
  // 97 windows of digital zero and 3 at half scale: rank ⌈95⌉ is digital
  // zero, so the loud level is that of the sound, -6.02 dB, and the
  // suggestion the default -50 dB (below -6.02 - 12): a threshold that finds
  // the zero stretches.
  std::vector<double> peaks(97, 0.0);
  peaks.insert(peaks.begin() + 40, 3, 0.5);
  const LevelReport report = SummariseWindowPeaks(peaks);
  ASSERT_TRUE(report.measured);
  EXPECT_TRUE(report.floorDigitalSilence);
  EXPECT_NEAR(report.loudDb, 20 * std::log10(0.5), 1e-9);
  EXPECT_EQ(report.suggestedThresholdDb, -50.0);
  EXPECT_EQ(report.digitalSilenceWindows, 97u);
}

TEST(LevelReport, OnlyDigitalZeroOrNonFiniteGivesNoLevelsAndTheDefault) {
  for (const std::vector<double>& peaks : {std::vector<double>{0, 0, 0}, std::vector<double>{0, kInf}}) {
    const LevelReport report = SummariseWindowPeaks(peaks);
    EXPECT_FALSE(report.measured);
    EXPECT_EQ(report.suggestedThresholdDb, -50.0);
  }
}

TEST(LevelReport, SuggestionOfATwoLevelRecordingLiesMidwayBetweenThem) {
  // 60 % noise windows at -62 dB, 40 % sound at -22 dB: floor -62, loud -22,
  // Otsu's split midway at -42, inside [-56, -34].
  std::vector<double> peaks;
  for (int i = 0; i < 60; ++i) peaks.push_back(Amplitude(-62));
  for (int i = 0; i < 40; ++i) peaks.push_back(Amplitude(-22));
  EXPECT_NEAR(SummariseWindowPeaks(peaks).suggestedThresholdDb, -42, 1e-9);
}

// The valleys the plain way: a histogram of every 0.05 dB bin (at most
// 2^16), Otsu's split over it, then every bin between the class means
// walked: its density is the windows within 3 dB; the line is 3 % of the
// windows or 1.5 × the sparsest density; runs of bins under twice the line
// are valleys, each weighing (line − density) per bin and placed at the
// weighted mean of the bins' middles; the lowest valley of at least a
// quarter of the heaviest's weight that lies 6 dB above the floor wins, else
// the highest such valley. Returns the chosen valley and the heaviest other
// candidate (NaN for none).
std::pair<double, double> PlainValleys(const std::vector<double>& levels, double floorDb) {
  const double lo = *std::min_element(levels.begin(), levels.end());
  const double hi = *std::max_element(levels.begin(), levels.end());
  const size_t bins = std::min<size_t>(1u << 16, static_cast<size_t>((hi - lo) / 0.05) + 1);
  const double width = (hi - lo) / static_cast<double>(bins);
  std::vector<uint64_t> counts(bins, 0);
  std::vector<double> sums(bins, 0);
  double total = 0;
  for (double level : levels) {
    const size_t b = std::min(bins - 1, static_cast<size_t>((level - lo) / width));
    ++counts[b];
    sums[b] += level;
    total += level;
  }
  double best = -1, quiet = lo, loud = hi, count0 = 0, sum0 = 0;
  for (size_t b = 0; b + 1 < bins; ++b) {
    if (counts[b] == 0) continue;
    count0 += static_cast<double>(counts[b]);
    sum0 += sums[b];
    const double count1 = static_cast<double>(levels.size()) - count0;
    if (count1 <= 0) break;
    const double m0 = sum0 / count0, m1 = (total - sum0) / count1;
    if (count0 * count1 * (m1 - m0) * (m1 - m0) > best) {
      best = count0 * count1 * (m1 - m0) * (m1 - m0);
      quiet = m0;
      loud = m1;
    }
  }
  const size_t reach = static_cast<size_t>(3 / width);
  std::vector<uint64_t> prefix(bins + 1, 0);  // windows in the bins below each
  for (size_t b = 0; b < bins; ++b) prefix[b + 1] = prefix[b] + counts[b];
  const size_t from = std::min(bins - 1, static_cast<size_t>((quiet - lo) / width));
  const size_t to = std::min(bins - 1, static_cast<size_t>((loud - lo) / width));
  std::vector<double> near;
  for (size_t b = from; b <= to; ++b)
    near.push_back(static_cast<double>(prefix[std::min(bins, b + reach + 1)] - prefix[b > reach ? b - reach : 0]));
  const double line = std::max(0.03 * static_cast<double>(levels.size()), 1.5 * *std::min_element(near.begin(), near.end()));
  std::vector<std::pair<double, double>> valleys;  // place, weight
  double weight = 0, moment = 0;
  for (size_t i = 0; i <= near.size(); ++i) {
    if (i == near.size() || near[i] >= 2 * line) {
      if (weight > 0) valleys.push_back({lo + moment / weight * width, weight});
      weight = moment = 0;
      continue;
    }
    const double w = std::max(0.0, line - near[i]);
    weight += w;
    moment += w * (static_cast<double>(from + i) + 0.5);
  }
  double heaviest = 0;
  for (const auto& v : valleys) heaviest = std::max(heaviest, v.second);
  std::vector<std::pair<double, double>> candidates, clear;
  for (const auto& v : valleys) {
    if (v.second < heaviest / 4) continue;
    candidates.push_back(v);
    if (v.first >= floorDb + 6) clear.push_back(v);
  }
  const auto& pool = clear.empty() ? candidates : clear;
  const size_t chosen = clear.empty() ? pool.size() - 1 : 0;
  double other = std::numeric_limits<double>::quiet_NaN(), otherWeight = 0;
  for (size_t k = 0; k < pool.size(); ++k) {
    if (k != chosen && (std::isnan(other) || pool[k].second > otherWeight)) {
      other = pool[k].first;
      otherWeight = pool[k].second;
    }
  }
  return {pool[chosen].first, other};
}

TEST(Suggestion, AgreesWithThePlainHistogramForFewLevelsOverAWideRange) {
  // Few levels over hundreds of dB (float data near digital zero) as well
  // as many over an ordinary range, clustered, with repeats; the bounds set
  // far apart so the valley itself is compared.
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    const size_t n = 2 + random() % (round % 10 == 0 ? 3000 : 40);
    const double range = round % 4 == 0 ? 5000 : 130;
    std::vector<double> centres(1 + random() % 3);
    for (double& c : centres) c = -std::uniform_real_distribution<double>(0, range)(random);
    std::vector<double> levels;
    for (size_t i = 0; i < n; ++i) {
      double level = centres[random() % centres.size()] + std::uniform_real_distribution<double>(-4, 4)(random);
      if (random() % 4 == 0) level = std::round(level);
      levels.push_back(level);
    }
    if (*std::min_element(levels.begin(), levels.end()) == *std::max_element(levels.begin(), levels.end())) continue;
    // A floor from the levels themselves, so that some valleys lie below it.
    const double floorDb = levels[random() % levels.size()] - 6;
    const auto [valley, other] = PlainValleys(levels, floorDb);
    double gotOther = 0;
    ASSERT_EQ(SuggestFromLevels(levels, floorDb - 1e9, 1e9, &gotOther), std::round(PlainValleys(levels, floorDb - 1e9).first * 10) / 10)
        << "round " << round << ", " << n << " levels";
    const double got = SuggestFromLevels(levels, floorDb, 1e9, &gotOther);
    ASSERT_EQ(got, std::round(std::max(valley, floorDb + 6) * 10) / 10) << "round " << round << ", " << n << " levels";
    const double expectedOther = std::isnan(other) ? other : std::round(std::max(other, floorDb + 6) * 10) / 10;
    if (std::isnan(expectedOther) || expectedOther == got) {
      ASSERT_TRUE(std::isnan(gotOther)) << "round " << round << ": " << gotOther;
    } else {
      ASSERT_EQ(gotOther, expectedOther) << "round " << round;
    }
  }
}

TEST(Suggestion, IsOtsusSplitKeptBetweenTheBounds) {
  std::vector<double> twoLevels(10, -60.0);
  twoLevels.insert(twoLevels.end(), 10, -20.03);
  std::vector<double> threeLevels(10, -60.0);  // the split goes where the classes differ most
  threeLevels.insert(threeLevels.end(), 10, -57.0);
  threeLevels.insert(threeLevels.end(), 5, -20.0);
  const struct {
    const char* name;
    std::vector<double> levels;
    double floorDb, loudDb, expected;
  } cases[] = {
      {"midway, rounded to 0.1 dB", twoLevels, -60, -20, -40.0},
      {"midway in the widest separation", threeLevels, -60, -20, -38.5},
      {"at least 6 dB above the floor", twoLevels, -40, -10, -34.0},
      {"at least 12 dB below the loud level", twoLevels, -60, -40, -52.0},
      {"bounds that cross: their midpoint", twoLevels, -40, -45, -45.5},
      {"one level: bounds cross around it", std::vector<double>(5, -30.0), -30, -30, -33.0},
      {"single window", std::vector<double>{-70.0}, -70, -70, -73.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(SuggestFromLevels(c.levels, c.floorDb, c.loudDb), c.expected, 1e-9) << c.name;
}

TEST(Suggestion, LiesInTheWidestEmptyStretchNotAgainstTheSoftestSounds) {
  // Speech-like: noise at -65 dB, a few soft windows at -42 and -40 dB, and
  // the sound spread over -20 to -5.5 dB. Otsu puts the soft windows with
  // the noise (34 · 30 · 49.43² beats 30 · 34 · 48.93² for the noise alone),
  // so the quiet mean is -2114 / 34 = -62.18 dB and the loud one -12.75 dB.
  // Between them nothing lies within 3 dB of -62 ... -45 (17 dB) or of
  // -37 ... -23 (14 dB): the threshold goes to the middle of the wider
  // stretch, -53.5, not midway between the soft windows and the sound (-30).
  std::vector<double> levels(30, -65.0);
  levels.insert(levels.end(), {-42, -42, -40, -40});
  for (int i = 0; i < 30; ++i) levels.push_back(-20 + 0.5 * i);
  // The valley is searched in 0.05 dB steps.
  EXPECT_NEAR(SuggestFromLevels(levels, -65, -5.5), -53.5, 0.1);
}

// 8 kHz mono 16-bit, windows of 80 frames: 4 s of a square wave at -60 dBFS
// (±33, -59.94 dB, 400 windows), 0.6 s (60 windows) at a middle level, 3 s
// at -10 dBFS (±10362, 300 windows). Floor -59.94, loud -10.00: the bounds
// are -53.9 and -22.0. Otsu puts the middle windows with the loud ones
// (400 · 360 · 45.77² > 460 · 300 · 46.69²), so the class means are -59.94
// and about -14.2. The valley line is 3 % of 760 windows, 22.8; the middle
// windows (60, above twice the line) part two empty valleys, from -56.94
// to 3 dB below the middle level and from 3 dB above it to the loud mean.
// At -34.95 dB (±586) and at -35.05 dB (±579) both are candidates, the
// upper one a little wider in the second case, and the lower one, which
// lies clearly above the floor, wins: its middle, -47.4 or -47.5. The upper
// one's middle is the other valley: with the loud mean at (60 · -34.95 +
// 300 · -10) / 360 = -14.16, (-31.95 - 14.16) / 2 = -23.05; at -35.06,
// (-32.06 - 14.18) / 2 = -23.12. (The earlier rule took the
// wider stretch, and jumped 25 dB between the two.)
TEST(Suggestion, TheLowerOfTwoValleysWinsAndTheOtherIsNamed) {
  TempDir dir;
  RiffWave wave;
  wave.sampleRate = 8000;
  const struct {
    const char* name;
    double middleDb;
    double expected, other;
  } cases[] = {
      {"equally wide", -34.95, -47.4, -23.05},
      {"the upper one wider", -35.05, -47.5, -23.12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int64_t> values;
    const auto square = [&](double db, size_t frames) {
      const int64_t a = static_cast<int64_t>(std::lround(32768 * Amplitude(db)));
      for (size_t i = 0; i < frames; ++i) values.push_back(i % 16 < 8 ? a : -a);
    };
    square(-60, 32000);
    square(c.middleDb, 4800);
    square(-10, 24000);
    const WavLayout layout = WriteFixture(dir / "take.wav", wave, PackInts(values, 16));
    LevelReport report;
    std::string error;
    ASSERT_TRUE(MeasureLevels(*Open(dir / "take.wav", layout), 1, report, error)) << error;
    EXPECT_NEAR(report.noiseFloorDb, -59.94, 0.01);
    EXPECT_NEAR(report.loudDb, -10.0, 0.01);
    EXPECT_NEAR(report.suggestedThresholdDb, c.expected, 1e-9);
    EXPECT_NEAR(report.otherValleyDb, c.other, 0.1);
  }
}

TEST(Suggestion, FewWindowsInAValleyNeitherSplitNorMoveIt) {
  // 1000 windows: noise at -70 (500), sound spread evenly over -30 to -5
  // (490, 19.6 a dB), and ten more. The line is 30 windows. Nothing lies
  // within 3 dB of -67 ... -33, which weighs 30 a bin over 34 dB; above -33
  // the sound's count rises to the line within 1.53 dB, a triangle of
  // weight 22.96 dB (times windows) at -32.49. So the valley is at
  // (1020 · -50 + 22.96 · -32.49) / 1042.96 = -49.62. Ten windows at -50
  // (under twice the line) do not split it: they weigh 10 less over 6 dB
  // about its middle, (-51746 + 60 · 50) / 982.96 = -49.59. Ten at -45 do
  // the same off the middle, (-51746 + 60 · 45) / 982.96 = -49.90: a move
  // of a third of a dB, where the widest-sparsest rule jumped to the middle
  // of -67 ... -48.
  const auto take = [](double extraDb) {
    std::vector<double> levels(500, -70.0);
    for (int i = 0; i < 490; ++i) levels.push_back(-30 + 25.0 * i / 489);
    levels.insert(levels.end(), 10, extraDb);
    return levels;
  };
  const struct {
    double extraDb, expected;
  } cases[] = {{-50, -49.6}, {-45, -49.9}};
  for (const auto& c : cases) {
    double other = 0;
    EXPECT_NEAR(SuggestFromLevels(take(c.extraDb), -70, -5, &other), c.expected, 1e-9) << c.extraDb;
    EXPECT_TRUE(std::isnan(other)) << c.extraDb << ": " << other;
  }
}

TEST(Suggestion, AValleyLyingWithinSixDecibelsOfTheFloorGivesWayToTheNextOne) {
  // Noise at -70 with its upper tail at -66, a soft cluster at -52 and the
  // sound at -20 (500, 100, 100 and 400 windows; line 33). Valleys: around
  // -59 (from -63 to -55) and around -36.5 (from -49 to -24, cut at the loud
  // class mean). With the floor at -70 the first one lies clearly above it
  // and wins; with the floor given as -62 (its place lies within 6 dB) it is
  // no candidate, and the second one wins.
  std::vector<double> levels(500, -70.0);
  levels.insert(levels.end(), 100, -66.0);
  levels.insert(levels.end(), 100, -52.0);
  levels.insert(levels.end(), 400, -20.0);
  double other = 0;
  const double low = SuggestFromLevels(levels, -70, -20, &other);
  EXPECT_NEAR(low, -59, 0.1);
  EXPECT_NEAR(other, -36.5, 1.0);
  const double high = SuggestFromLevels(levels, -62, -20, &other);
  EXPECT_NEAR(high, -36.5, 1.0);
  EXPECT_TRUE(std::isnan(other)) << other;
}

TEST(Suggestion, TakesNoStepBetweenTheLowestIntegerValuesForAValley) {
  // Dithered pauses of 16-bit speech: windows peak at 1 LSB (-90.3 dB) or
  // 2 LSB (-84.3 dB), then a thin spread of fades from -80 to -41 dB, and
  // the speech from -40 to -1 dB. The 6 dB between 1 and 2 LSB is empty but
  // no valley: the threshold must lie above the dither, where a 2 LSB value
  // is silent too, and below the speech.
  const double oneLsb = 20 * std::log10(1.0 / 32768), twoLsb = 20 * std::log10(2.0 / 32768);
  std::vector<double> levels(3000, oneLsb);
  levels.insert(levels.end(), 100, twoLsb);
  for (int db = -80; db <= -41; ++db) levels.push_back(db);
  for (int i = 0; i < 4000; ++i) levels.push_back(-40 + 39.0 * i / 3999);
  const double suggestion = SuggestFromLevels(levels, oneLsb, -3);
  EXPECT_GT(suggestion, twoLsb + 1);
  EXPECT_LT(suggestion, -41);
}

}  // namespace

}  // namespace hush

namespace hush {

namespace {

// Per-channel window extremes and means against the obvious loops, for
// 16-bit (lane sums and extremes), 24-bit (the plain loops) and float with
// NaN and infinities, 1 to 5 channels, on 1 and 3 jobs.
TEST(ChannelWindows, AgreeWithTheObviousLoops) {
  TempDir dir;
  std::mt19937 random(77);
  int round = 0;
  for (const auto& [bits, isFloat] : {std::pair<uint16_t, bool>{16, false}, {24, false}, {32, true}}) {
    for (uint16_t channels : {uint16_t{1}, uint16_t{2}, uint16_t{3}, uint16_t{5}}) {
      ++round;
      RiffWave wave;
      wave.formatTag = isFloat ? 3 : 1;
      wave.channels = channels;
      wave.sampleRate = 1000;  // windows of 10 frames
      wave.containerBits = bits;
      const size_t frames = 1234;
      std::vector<double> values(frames * channels);
      const double full = isFloat ? 1.0 : std::ldexp(1.0, bits - 1);
      for (size_t i = 0; i < values.size(); ++i) {
        const size_t c = i % channels;
        double v = std::round(std::uniform_real_distribution<double>(-0.3, 0.5)(random) * full) +
                   17.0 * static_cast<double>(c);
        if (isFloat) v = static_cast<double>(static_cast<float>(v / 1e3));  // as stored
        if (isFloat && i % 97 == 5) v = i % 2 ? std::numeric_limits<double>::quiet_NaN() : kInf;
        values[i] = v;
      }
      const Bytes data = isFloat ? PackFloats(values, bits) : PackInts(std::vector<int64_t>(values.begin(), values.end()), bits);
      const std::string path = dir / ("c" + std::to_string(round) + ".wav");
      const WavLayout layout = WriteFixture(path, wave, data);
      const double scale = isFloat ? 1.0 : 1.0 / full;
      for (unsigned jobs : {1u, 3u}) {
        ChannelWindows windows;
        std::string error;
        ASSERT_TRUE(MeasureChannelWindows(*Open(path, layout), jobs, windows, error)) << error;
        ASSERT_EQ(windows.Windows(), (frames + 9) / 10);
        for (unsigned c = 0; c < channels; ++c) {
          double sum = 0;
          size_t finite = 0;
          for (size_t w = 0; w * 10 < frames; ++w) {
            double lo = kInf, hi = -kInf;
            bool odd = false;
            for (size_t f = w * 10; f < std::min(frames, w * 10 + 10); ++f) {
              const double v = values[f * channels + c];
              if (!std::isfinite(v)) {
                odd = true;
                if (std::isinf(v)) {
                  lo = std::min(lo, v);
                  hi = std::max(hi, v);
                }
                continue;
              }
              lo = std::min(lo, v * scale);
              hi = std::max(hi, v * scale);
            }
            const size_t i = w * channels + c;
            EXPECT_EQ(windows.nonFinite[i] != 0, odd) << bits << " bits, channel " << c << ", window " << w;
            if (!odd) {
              EXPECT_EQ(windows.lows[i], lo) << bits << " bits, channel " << c << ", window " << w;
              EXPECT_EQ(windows.highs[i], hi) << bits << " bits, channel " << c << ", window " << w;
            }
          }
          for (size_t f = 0; f < frames; ++f) {
            const double v = values[f * channels + c];
            if (std::isfinite(v)) {
              sum += v * scale;
              ++finite;
            }
          }
          EXPECT_NEAR(windows.means[c], sum / static_cast<double>(finite), 1e-12) << bits << " bits, channel " << c;
        }
      }
    }
  }
}

// Windows described by hand: lows and highs per [window × channels + channel].
ChannelWindows HandWindows(unsigned channels, const std::vector<std::pair<double, double>>& cells,
                           const std::vector<double>& means) {
  ChannelWindows windows;
  windows.channels = channels;
  for (const auto& [low, high] : cells) {
    windows.lows.push_back(low);
    windows.highs.push_back(high);
    windows.nonFinite.push_back(0);
  }
  windows.means = means;
  return windows;
}

TEST(ChannelWindows, EachChannelIsCentredOnItsOwnMean) {
  // Channel 1 about 0.1, channel 2 about -0.2, three windows each: around
  // their means channel 1 peaks at 0.01, 0.02, 0.01 and channel 2 at 0.03,
  // 0.01, 0.05.
  const ChannelWindows windows = HandWindows(2,
                                             {{0.09, 0.11}, {-0.23, -0.17},
                                              {0.08, 0.12}, {-0.21, -0.19},
                                              {0.09, 0.11}, {-0.25, -0.18}},
                                             {0.1, -0.2});
  const std::vector<double> both = windows.Peaks({}, windows.means);
  ASSERT_EQ(both.size(), 3u);
  const double expected[] = {0.03, 0.02, 0.05};
  for (size_t w = 0; w < 3; ++w) EXPECT_NEAR(both[w], expected[w], 1e-12) << w;
  const std::vector<double> second = windows.Peaks({false, true}, windows.means);
  EXPECT_NEAR(second[1], 0.01, 1e-12);

  // The per-channel levels around the means: channel 1's loudest is 0.02
  // (-33.98 dB), channel 2's 0.05 (-26.02 dB).
  LevelOptions options;
  options.removeDc = true;
  const LevelReport report = SummariseChannels(windows, options);
  ASSERT_EQ(report.channels.size(), 2u);
  EXPECT_NEAR(report.channels[0].peakDb, 20 * std::log10(0.02), 1e-9);
  EXPECT_NEAR(report.channels[1].peakDb, 20 * std::log10(0.05), 1e-9);
  EXPECT_NEAR(report.channels[0].noiseFloorDb, 20 * std::log10(0.01), 1e-9);
  EXPECT_NEAR(report.channels[1].noiseFloorDb, 20 * std::log10(0.01), 1e-9);
  EXPECT_NEAR(report.loudDb, 20 * std::log10(0.05), 1e-9);
  // Floor 0.02 (-33.98 dB) and loud 0.05 (-26.02 dB) are too close for both
  // margins: the suggestion is midway between -27.98 and -38.02, -33.0 dB
  // (0.0224). Below it: all three of channel 1's windows, one of channel 2's.
  EXPECT_EQ(report.suggestedThresholdDb, -33.0);
  EXPECT_EQ(report.channels[0].windowsBelowSuggestion, 3u);
  EXPECT_EQ(report.channels[1].windowsBelowSuggestion, 1u);
}

TEST(ChannelWindows, DigitalZeroStaysDigitalZeroAroundAMean) {
  // One channel of mean 0.1: four windows of digital zero and six between
  // 0.09 and 0.11. Around the mean the six peak at 0.01 and the four stay
  // digital zero, the lowest level, not |0 - 0.1|.
  std::vector<std::pair<double, double>> cells(10, {0.09, 0.11});
  for (size_t w : {0, 3, 4, 9}) cells[w] = {0.0, 0.0};
  const ChannelWindows windows = HandWindows(1, cells, {0.1});
  const std::vector<double> peaks = windows.Peaks({}, windows.means);
  EXPECT_EQ(peaks[0], 0.0);
  EXPECT_NEAR(peaks[1], 0.01, 1e-12);
  LevelOptions options;
  options.removeDc = true;
  options.suggest = true;
  const LevelReport report = SummariseChannels(windows, options);
  EXPECT_EQ(report.digitalSilenceWindows, 4u);
  EXPECT_TRUE(report.floorDigitalSilence);
  EXPECT_NEAR(report.loudDb, -40, 1e-9);
  ASSERT_EQ(report.channels.size(), 1u);
  EXPECT_EQ(report.channels[0].digitalSilenceWindows, 4u);
  EXPECT_NEAR(report.channels[0].peakDb, -40, 1e-9);
}

TEST(ChannelMeans, ASmallFileIsMeasuredWhole) {
  TempDir dir;
  RiffWave wave;
  wave.channels = 2;
  wave.sampleRate = 8000;
  // Channel 1: 1, 2, 3, 6 (mean 3); channel 2: -5, 0, 0, 1 (mean -1).
  const WavLayout layout = WriteFixture(dir / "s.wav", wave, PackInts({1, -5, 2, 0, 3, 0, 6, 1}, 16));
  ASSERT_EQ(MeanStretches(layout).size(), 1u);
  std::vector<double> means;
  std::string error;
  ASSERT_TRUE(MeasureChannelMeans(*Open(dir / "s.wav", layout), 1, means, error)) << error;
  EXPECT_EQ(means, (std::vector<double>{3 / 32768.0, -1 / 32768.0}));
}

TEST(ChannelMeans, ALongFileIsMeasuredOverASixteenthSpreadEvenly) {
  TempDir dir;
  RiffWave wave;
  wave.channels = 2;
  wave.sampleRate = 44100;
  // 40 MB: a constant offset of 300 on channel 1 and -7 on channel 2.
  const uint64_t frames = 10u << 20;
  std::vector<int64_t> values(frames * 2);
  for (uint64_t f = 0; f < frames; ++f) {
    values[2 * f] = 300;
    values[2 * f + 1] = -7;
  }
  const WavLayout layout = WriteFixture(dir / "l.wav", wave, PackInts(values, 16));
  const std::vector<FrameRun> stretches = MeanStretches(layout);
  ASSERT_EQ(stretches.size(), kMeanStretches);
  uint64_t covered = 0;
  for (size_t k = 0; k < stretches.size(); ++k) {
    covered += stretches[k].end - stretches[k].start;
    EXPECT_LT(stretches[k].start, stretches[k].end);
    if (k > 0) {
      EXPECT_GT(stretches[k].start, stretches[k - 1].end);
    }
    EXPECT_LE(stretches[k].end, frames);
  }
  EXPECT_EQ(covered, frames / 16 / kMeanStretches * kMeanStretches);
  EXPECT_LT(stretches.front().start, frames / kMeanStretches);
  EXPECT_GT(stretches.back().end, frames - frames / kMeanStretches);
  for (unsigned jobs : {1u, 4u}) {
    std::vector<double> means;
    std::string error;
    ASSERT_TRUE(MeasureChannelMeans(*Open(dir / "l.wav", layout), jobs, means, error)) << error;
    EXPECT_EQ(means, (std::vector<double>{300 / 32768.0, -7 / 32768.0})) << jobs << " jobs";
  }
}

}  // namespace

}  // namespace hush
