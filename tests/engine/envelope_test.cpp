// The envelope pass: which frames each column covers, min/max per lane, the
// lane rule beyond eight channels, and agreement across blocks and threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/envelope.h"
#include "engine/recording.h"
#include "engine/segmented_pass.h"
#include "support/riff_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace hush {

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// A 16-bit PCM fixture, described by hand (canonical header: data at 44).
WavLayout WriteSigned16(const std::string& path, uint16_t channels, const std::vector<int64_t>& values) {
  // The file and its layout are built separately from the same values, so Compute can hold the
  // frame count given here against the one OpenRecording finds.
  RiffWave wave;
  wave.channels = channels;
  wave.sampleRate = 8000;
  WriteBytes(path, RiffWaveFile(wave, PackInts(values, 16)));
  WavLayout layout;
  layout.encoding = SampleEncoding::kSigned16;
  layout.channels = channels;
  layout.sampleRate = 8000;
  layout.containerBits = 16;
  layout.validBits = 16;
  layout.blockAlign = 2u * channels;
  layout.dataOffset = 44;
  // The number of values must be a multiple of channels, or the division drops the last, partial
  // frame.
  layout.frames = values.size() / channels;
  return layout;
}

// As plot reads: segments planned for `jobs` threads, and every block also
// handed on to another search, which must see each frame once.
Envelope Compute(const std::string& path, const WavLayout& layout, uint32_t columns, unsigned jobs = 1) {
  const std::vector<FrameRun> segments = PlanSegments(layout, jobs, 1);
  // Atomic because the consumer may be called from several threads when jobs is above 1.
  std::atomic<uint64_t> handedOn{0};
  const SegmentConsumer alsoFeed = [&handedOn](size_t, const unsigned char*, size_t frames, uint64_t) {
    handedOn += frames;
  };
  Envelope envelope;
  std::string error;
  const std::unique_ptr<Recording> recording = OpenRecording(path, RecordingUse(), error);
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
  // function has one to return. The check below then stops before the null pointer is used.
  EXPECT_NE(recording, nullptr) << error;
  if (recording == nullptr) return envelope;
  EXPECT_EQ(recording->Layout().frames, layout.frames);
  EXPECT_TRUE(ComputeEnvelope(*recording, columns, segments, alsoFeed, envelope, error)) << error;
  EXPECT_EQ(handedOn.load(), layout.frames);
  return envelope;
}

// (min, max) of a lane's column in raw 16-bit units; (0, -1) for no frames.
std::pair<double, double> Raw(const Envelope& envelope, unsigned lane, uint32_t column) {
  const ValueExtremes& e = envelope.At(lane, column);
  // A pair whose minimum is above its maximum cannot come from real samples, so it cannot be
  // mistaken for a column of zeros.
  if (!e.HasValues()) return {0, -1};
  // Extremes are held as fractions of full scale. 32768 is a power of two, so scaling back is
  // exact and the tests can compare with ==.
  return {e.min * 32768, e.max * 32768};
}

// Asking for column == columns gives the frame count, which is the end of the last column. With (1
// << 62) + 5 frames, column 6 makes a product above 2^64, which would wrap in 64 bits. The cases
// with 1200 columns have products that fit in 64 bits but lie above 2^53, where a double no longer
// holds every integer.
TEST(ColumnStart, IsTheFloorOfColumnTimesFramesOverColumnsWithoutOverflow) {
  const struct {
    uint64_t column, frames;
    uint32_t columns;
    uint64_t expected;
  } cases[] = {
      {0, 10, 3, 0},
      {1, 10, 3, 3},
      {2, 10, 3, 6},
      {3, 10, 3, 10},
      {1, 2, 5, 0},
      {3, 2, 5, 1},
      {5, 2, 5, 2},
      // Worked out in exact integers by hand (Python's //).
      {1, (1ull << 62) + 5, 7, 658812288346769701ull},
      {3, (1ull << 62) + 5, 7, 1976436865040309103ull},
      {6, (1ull << 62) + 5, 7, 3952873730080618207ull},
      {7, (1ull << 62) + 5, 7, (1ull << 62) + 5},
      {599, 1000000000000007ull, 1200, 499166666666670ull},
      {1199, 1000000000000007ull, 1200, 999166666666673ull},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ColumnStart(c.column, c.frames, c.columns), c.expected) << c.column << " of " << c.columns;
}

TEST(Envelope, EachColumnCoversExactlyItsFrames) {
  // 10 mono frames over 3 columns: [0, 3), [3, 6), [6, 10).
  TempDir dir;
  const WavLayout layout = WriteSigned16(dir / "a.wav", 1, {5, -7, 2, 100, 100, -300, 9, 8, -1, 4000});
  const Envelope envelope = Compute(dir / "a.wav", layout, 3);
  ASSERT_EQ(envelope.lanes, 1u);
  ASSERT_EQ(envelope.columns, 3u);
  EXPECT_EQ(Raw(envelope, 0, 0), std::make_pair(-7.0, 5.0));
  EXPECT_EQ(Raw(envelope, 0, 1), std::make_pair(-300.0, 100.0));
  // The last column takes the frame left over by the division: four values, 9, 8, -1 and 4000,
  // where the others have three.
  EXPECT_EQ(Raw(envelope, 0, 2), std::make_pair(-1.0, 4000.0));
}

TEST(Envelope, ColumnsWithoutFramesStayEmpty) {
  // 2 frames over 5 columns: columns 2 and 4 hold frames 0 and 1.
  TempDir dir;
  // The column starts are 0, 0, 0, 1, 1 and the end is 2, so columns 0, 1 and 3 start and end on
  // the same frame. The samples are the two ends of the 16-bit range, which must come back
  // unchanged.
  const WavLayout layout = WriteSigned16(dir / "a.wav", 1, {-32768, 32767});
  const Envelope envelope = Compute(dir / "a.wav", layout, 5);
  const std::pair<double, double> none{0, -1};
  EXPECT_EQ(Raw(envelope, 0, 0), none);
  EXPECT_EQ(Raw(envelope, 0, 1), none);
  EXPECT_EQ(Raw(envelope, 0, 2), std::make_pair(-32768.0, -32768.0));
  EXPECT_EQ(Raw(envelope, 0, 3), none);
  EXPECT_EQ(Raw(envelope, 0, 4), std::make_pair(32767.0, 32767.0));

  // A file with no samples must still be read without an error and give all its columns, each
  // empty; the second channel's lane is the one looked at.
  const WavLayout empty = WriteSigned16(dir / "e.wav", 2, {});
  const Envelope nothing = Compute(dir / "e.wav", empty, 4);
  for (uint32_t c = 0; c < 4; ++c) EXPECT_FALSE(nothing.At(1, c).HasValues());
}

TEST(Envelope, EightChannelsGetALaneEachAndNineShareOne) {
  TempDir dir;
  for (uint16_t channels : {uint16_t{2}, uint16_t{3}, uint16_t{8}, uint16_t{9}}) {
    SCOPED_TRACE(channels);
    // 4 frames, 2 columns; channel c holds c + 1 and -(c + 1) * 10 in
    // column 0, and frame-numbered values in column 1.
    std::vector<int64_t> values;
    // Frames 0 and 1 fall in column 0, frames 2 and 3 in column 1. Channel 2, for example, holds
    // 3, -30, 202, 302. No two channels have the same extremes, so a mix-up of lanes shows.
    for (int frame = 0; frame < 4; ++frame)
      for (int c = 0; c < channels; ++c)
        values.push_back(frame == 0 ? c + 1 : frame == 1 ? -(c + 1) * 10 : frame * 100 + c);
    const WavLayout layout = WriteSigned16(dir / "a.wav", channels, values);
    const Envelope envelope = Compute(dir / "a.wav", layout, 2);
    if (channels <= 8) {
      ASSERT_EQ(envelope.lanes, channels);
      for (unsigned c = 0; c < channels; ++c) {
        EXPECT_EQ(Raw(envelope, c, 0), std::make_pair(-10.0 * (c + 1), c + 1.0));
        EXPECT_EQ(Raw(envelope, c, 1), std::make_pair(200.0 + c, 300.0 + c));
      }
    } else {
      // The shared lane spans all nine channels: -90 and 9 both come from the last channel, while
      // in column 1 the 200 is channel 0 of frame 2 and the 308 is channel 8 of frame 3.
      ASSERT_EQ(envelope.lanes, 1u);
      EXPECT_EQ(Raw(envelope, 0, 0), std::make_pair(-90.0, 9.0));
      EXPECT_EQ(Raw(envelope, 0, 1), std::make_pair(200.0, 308.0));
    }
  }
}

TEST(Extremes, FloatsCarryInfinitiesAndFlagNaN) {
  const Bytes bytes = PackFloats({0.5, std::nan(""), -kInf, 0.25, std::nan(""), std::nan("")}, 32);
  ValueExtremes lanes[2] = {ValueExtremes::Empty(), ValueExtremes::Empty()};
  // Three frames of two interleaved channels, with a lane for each. An infinity counts as a value
  // and can be an extreme; a NaN is left out of both extremes but still sets nonFinite.
  ScanExtremes(SampleEncoding::kFloat32, bytes.data(), 3, 2, true, lanes);
  // Left: 0.5, -inf, NaN; right: NaN, 0.25, NaN.
  EXPECT_EQ(lanes[0].min, -kInf);
  EXPECT_EQ(lanes[0].max, 0.5);
  EXPECT_TRUE(lanes[0].nonFinite);
  EXPECT_EQ(lanes[1].min, 0.25);
  EXPECT_EQ(lanes[1].max, 0.25);
  EXPECT_TRUE(lanes[1].nonFinite);

  // With nothing but NaN the lane has no values, yet the flag must be set, so the two answers are
  // independent.
  ValueExtremes onlyNan = ValueExtremes::Empty();
  const Bytes nan = PackFloats({std::nan(""), std::nan("")}, 64);
  ScanExtremes(SampleEncoding::kFloat64, nan.data(), 2, 1, false, &onlyNan);
  EXPECT_FALSE(onlyNan.HasValues());
  EXPECT_TRUE(onlyNan.nonFinite);
}

// Every channel count up to 8, frame counts around the kernel's group size:
// each channel's extremes as a plain loop finds them.
TEST(Extremes, PerChannelAgreeWithAPlainLoop) {
  // A fixed seed gives the same samples on every run, so a failure can be repeated.
  std::mt19937 random(3);
  for (unsigned channels = 1; channels <= 8; ++channels) {
    for (size_t frames : {size_t{1}, size_t{2}, size_t{15}, size_t{16}, size_t{17}, size_t{63}, size_t{129}, size_t{1000}}) {
      std::vector<int64_t> values(frames * channels);
      for (int64_t& v : values) v = static_cast<int64_t>(random() % 65536) - 32768;
      const Bytes bytes = PackInts(values, 16);
      std::vector<ValueExtremes> lanes(channels, ValueExtremes::Empty());
      ScanExtremes(SampleEncoding::kSigned16, bytes.data(), frames, channels, true, lanes.data());
      // The same bytes again, with one lane for all channels: its extremes must equal the widest
      // of the channels' own.
      ValueExtremes all = ValueExtremes::Empty();
      ScanExtremes(SampleEncoding::kSigned16, bytes.data(), frames, channels, false, &all);
      // Each bound starts at the opposite end of the range, so the first sample replaces it or
      // equals it.
      int64_t allLo = 32767, allHi = -32768;
      for (unsigned c = 0; c < channels; ++c) {
        int64_t lo = 32767, hi = -32768;
        for (size_t f = 0; f < frames; ++f) {
          lo = std::min(lo, values[f * channels + c]);
          hi = std::max(hi, values[f * channels + c]);
        }
        allLo = std::min(allLo, lo);
        allHi = std::max(allHi, hi);
        EXPECT_EQ(lanes[c].min * 32768, static_cast<double>(lo)) << channels << " ch, " << frames << " frames, ch " << c;
        EXPECT_EQ(lanes[c].max * 32768, static_cast<double>(hi)) << channels << " ch, " << frames << " frames, ch " << c;
      }
      EXPECT_EQ(all.min * 32768, static_cast<double>(allLo));
      EXPECT_EQ(all.max * 32768, static_cast<double>(allHi));
    }
  }
}

// The same for 32-bit integers and floats, whose stereo and 4-channel
// frames take a vector path of their own: random values with NaN and
// infinities planted among them, against a plain loop.
TEST(Extremes, PerChannelWideTypesAgreeWithAPlainLoop) {
  std::mt19937 random(5);
  struct Type {
    SampleEncoding encoding;
    bool isFloat;
    uint16_t bits;
  };
  const Type types[] = {{SampleEncoding::kSigned32, false, 32}, {SampleEncoding::kFloat32, true, 32},
                        {SampleEncoding::kFloat64, true, 64}};
  for (const Type& type : types) {
    for (unsigned channels = 1; channels <= 8; ++channels) {
      for (size_t frames : {size_t{1}, size_t{2}, size_t{3}, size_t{8}, size_t{17}, size_t{100}}) {
        SCOPED_TRACE(std::to_string(type.bits) + (type.isFloat ? " float, " : " int, ") + std::to_string(channels) +
                     " ch, " + std::to_string(frames) + " frames");
        const size_t n = frames * channels;
        // A channel that holds only NaN keeps these starting values, so the scan is expected to
        // leave its lane at +infinity and -infinity too.
        std::vector<double> lo(channels, kInf), hi(channels, -kInf);
        std::vector<bool> odd(channels, false);
        Bytes bytes;
        if (type.isFloat) {
          std::vector<double> values(n);
          for (size_t i = 0; i < n; ++i) {
            // Multiples of 1/1024 between -1000/1024 and 1000/1024 are exact in a 32-bit float, so
            // packing does not round them and the results can be compared with ==.
            values[i] = static_cast<double>(static_cast<int>(random() % 2001) - 1000) / 1024.0;
            if (random() % 29 == 0) values[i] = std::nan("");
            if (random() % 41 == 0) values[i] = random() % 2 ? kInf : -kInf;
          }
          bytes = PackFloats(values, type.bits);
          for (size_t i = 0; i < n; ++i) {
            const size_t c = i % channels;
            // Infinity sets the flag and still takes part in the extremes. NaN must be skipped
            // before std::min and std::max, whose result with a NaN depends on the order of the
            // arguments.
            if (std::isnan(values[i]) || std::isinf(values[i])) odd[c] = true;
            if (std::isnan(values[i])) continue;
            lo[c] = std::min(lo[c], values[i]);
            hi[c] = std::max(hi[c], values[i]);
          }
        } else {
          std::vector<int64_t> values(n);
          // Covers the whole signed 32-bit range, from -2^31 to 2^31 - 1.
          for (int64_t& v : values) v = static_cast<int64_t>(random() % 4294967296ULL) - 2147483648LL;
          bytes = PackInts(values, 32);
          for (size_t i = 0; i < n; ++i) {
            // A double holds every 32-bit integer, and dividing by 2^31 changes only the exponent,
            // so these expected values are exact.
            lo[i % channels] = std::min(lo[i % channels], static_cast<double>(values[i]) / 2147483648.0);
            hi[i % channels] = std::max(hi[i % channels], static_cast<double>(values[i]) / 2147483648.0);
          }
        }
        std::vector<ValueExtremes> lanes(channels, ValueExtremes::Empty());
        ScanExtremes(type.encoding, bytes.data(), frames, channels, true, lanes.data());
        for (unsigned c = 0; c < channels; ++c) {
          EXPECT_EQ(lanes[c].min, lo[c]) << "ch " << c;
          EXPECT_EQ(lanes[c].max, hi[c]) << "ch " << c;
          // For integers odd stays false, so this also checks that the scan does not set the flag
          // for them.
          EXPECT_EQ(lanes[c].nonFinite, odd[c]) << "ch " << c;
        }
      }
    }
  }
}

// Several blocks and segments, with columns straddling both.
TEST(Envelope, AgreesWithAPlainLoopForAnyNumberOfThreads) {
  TempDir dir;
  const uint16_t channels = 2;
  const size_t frames = 3'000'001;
  std::mt19937 random(11);
  std::vector<int64_t> values(frames * channels);
  for (size_t i = 0; i < values.size(); ++i) {
    // Loud and quiet runs alternate every 70001 values. That count is odd, so with two channels
    // the first change falls inside a frame, between left and right. A loud sample counted in a
    // quiet column would widen its range far past ±50.
    const int span = (i / 70001) % 2 == 0 ? 30000 : 50;
    values[i] = static_cast<int64_t>(random() % static_cast<unsigned>(2 * span)) - span;
  }
  const WavLayout layout = WriteSigned16(dir / "big.wav", channels, values);
  const uint32_t columns = 997;
  std::vector<std::pair<double, double>> expected;
  for (unsigned c = 0; c < channels; ++c)
    for (uint64_t column = 0; column < columns; ++column) {
      // The plain product fits here: it stays near 3 × 10^9. 3000001 / 997 is a little over 3009,
      // so columns hold 3009 or 3010 frames: the first is [0, 3009), the last [2996991, 3000001).
      const uint64_t from = column * frames / columns, to = (column + 1) * frames / columns;
      int64_t lo = 32767, hi = -32768;
      for (uint64_t f = from; f < to; ++f) {
        lo = std::min(lo, values[f * channels + c]);
        hi = std::max(hi, values[f * channels + c]);
      }
      expected.emplace_back(static_cast<double>(lo), static_cast<double>(hi));
    }
  // The expected values are worked out once, since the result must not depend on how the file is
  // divided. A column cut by a segment's border has to be put together from both sides.
  for (unsigned jobs : {1u, 3u, 8u}) {
    const Envelope envelope = Compute(dir / "big.wav", layout, columns, jobs);
    std::vector<std::pair<double, double>> got;
    for (unsigned c = 0; c < channels; ++c)
      for (uint32_t column = 0; column < columns; ++column) got.push_back(Raw(envelope, c, column));
    // Both lists run through all columns of channel 0 and then those of channel 1, so comparing
    // them whole checks every column of both lanes.
    EXPECT_EQ(got, expected) << jobs << " jobs";
  }
}

}  // namespace

}  // namespace hush
