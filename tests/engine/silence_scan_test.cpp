// The companion's silence search: hand-worked edges, then the fast search
// against the frame-by-frame reference over random data, fed in random
// segments and blocks.
#include "engine/silence_scan.h"
#include "engine/window_rms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "engine/recording.h"
#include "support/random_rounds.h"
#include "support/reference_silences.h"
#include "support/riff_fixture.h"
#include "support/temp_dir.h"

namespace hush {

namespace {

// Picked by round % 6 in RandomDataMatchesTheReference, so a change in their number has to be made
// there too.
const SampleEncoding kEncodings[] = {SampleEncoding::kUnsigned8, SampleEncoding::kSigned16, SampleEncoding::kSigned24,
                                     SampleEncoding::kSigned32,  SampleEncoding::kFloat32,  SampleEncoding::kFloat64};

// Written out here rather than taken from the reader, which these cases test.
bool IsFloatEncoding(SampleEncoding encoding) {
  return encoding == SampleEncoding::kFloat32 || encoding == SampleEncoding::kFloat64;
}

bool IsG711(SampleEncoding encoding) {
  return encoding == SampleEncoding::kMuLaw8 || encoding == SampleEncoding::kALaw8;
}

// Signed 32-bit and 32-bit float both fall through to the last value, 32.
uint16_t ContainerBitsOf(SampleEncoding encoding) {
  return encoding == SampleEncoding::kUnsigned8 || IsG711(encoding) ? 8
         : encoding == SampleEncoding::kSigned16 ? 16
         : encoding == SampleEncoding::kSigned24 ? 24
         : encoding == SampleEncoding::kFloat64  ? 64
                                                 : 32;
}

// Full scale of an integer encoding in raw values: 2^(bits - 1); µ-law and
// A-law in the 16-bit values their tables give.
double FullScale(SampleEncoding encoding) {
  // Gives 128 for 8-bit, 32768 for 16-bit and 8388608 for 24-bit. It has no meaning for floats,
  // whose full scale is 1; the callers deal with floats before they ask.
  return IsG711(encoding) ? 32768.0 : std::ldexp(1.0, ContainerBitsOf(encoding) - 1);
}

// A value of about `fraction` of full scale, in stored form: integers rounded
// and held inside their range (8-bit offset by 128), floats as they are,
// µ-law and A-law as the code whose value (by the reference's tables) lies
// nearest.
double Stored(SampleEncoding encoding, double fraction) {
  if (IsFloatEncoding(encoding)) return fraction;
  const double full = FullScale(encoding);
  double v = std::round(fraction * full);
  // Positive full scale has no integer of its own: 1.0 in 16-bit rounds to 32768 and is held at
  // 32767, while -1.0 gives -32768 exactly.
  v = std::max(-full, std::min(full - 1, v));
  if (IsG711(encoding)) {
    // Filled at the first µ-law or A-law value and kept, because each later value is compared with
    // all 256 codes. The entries are scaled to 16-bit units, the same as v.
    static double values[2][256];
    static bool made = false;
    if (!made) {
      for (unsigned code = 0; code < 256; ++code) {
        const unsigned char byte = static_cast<unsigned char>(code);
        values[0][code] = DecodeValue(SampleEncoding::kMuLaw8, &byte) * full;
        values[1][code] = DecodeValue(SampleEncoding::kALaw8, &byte) * full;
      }
      made = true;
    }
    const double* decoded = values[encoding == SampleEncoding::kMuLaw8 ? 0 : 1];
    unsigned best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (unsigned code = 0; code < 256; ++code) {
      const double distance = std::fabs(decoded[code] - v);
      // Strictly smaller, so among codes at the same distance the lowest one is kept and the
      // result does not vary.
      if (distance < bestDistance) {
        bestDistance = distance;
        best = code;
      }
    }
    return best;
  }
  // Silence is stored as 128 in 8-bit, so a fraction of 1.0 becomes 127 + 128 = 255 and -1.0
  // becomes 0.
  return encoding == SampleEncoding::kUnsigned8 ? v + 128 : v;
}

// One set of bytes with two descriptions: the wave is what the reference reads and the layout is
// what the search reads. They must agree, or a mismatch between the two would look like a wrong
// silence.
struct Encoded {
  RiffWave wave;
  WavLayout layout;
  Bytes data;
};

// Values in their stored form: integers as raw (8-bit as 0..255), floats as is.
Encoded Encode(SampleEncoding encoding, uint16_t channels, const std::vector<double>& values) {
  // Expects the values interleaved by channel, a whole number of frames of them, and already whole
  // numbers for the integer encodings, since the conversion to int64_t cuts off any fraction. The
  // data offset is left alone; the tests that go through a file set it.
  Encoded e;
  const bool isFloat = IsFloatEncoding(encoding);
  const bool companded = IsG711(encoding);
  const uint16_t bits = ContainerBitsOf(encoding);
  // The reference tells encodings apart by format tag and width together, so 32-bit integers and
  // 32-bit floats differ here by tag alone, 1 against 3.
  e.wave.formatTag = isFloat ? 3 : 1;
  e.wave.channels = channels;
  // At 1000 Hz one frame lasts a millisecond, so 1000 frames are a pause of one second.
  e.wave.sampleRate = 1000;
  e.wave.containerBits = bits;
  if (companded) {
    // Values are the stored bytes.
    e.wave.formatTag = encoding == SampleEncoding::kMuLaw8 ? 7 : 6;
    for (double v : values) e.data.push_back(static_cast<unsigned char>(v));
  } else if (isFloat) {
    e.data = PackFloats(values, bits);
  } else {
    std::vector<int64_t> ints(values.begin(), values.end());
    e.data = PackInts(ints, bits);
  }
  e.layout.encoding = encoding;
  e.layout.channels = channels;
  e.layout.sampleRate = 1000;
  e.layout.containerBits = bits;
  // Bytes in one frame: two channels of 24 bits make 6. Search multiplies frame positions by this
  // to find its blocks.
  e.layout.blockAlign = static_cast<uint32_t>(channels * bits / 8);
  e.layout.frames = values.size() / channels;
  return e;
}

// Feeds the data in the given segments (frame positions where one starts),
// each cut into blocks of at most `blockFrames`.
std::vector<FrameRun> Search(const Encoded& e, const Detection& detection, uint64_t minFrames,
                             std::vector<uint64_t> segmentStarts, size_t blockFrames) {
  // Turns the starts into boundaries with 0 in front and the frame count at the end: {5} over 10
  // frames becomes {0, 5, 10}, so segment s runs from entry s up to entry s + 1. The starts must
  // be in ascending order.
  segmentStarts.insert(segmentStarts.begin(), 0);
  segmentStarts.push_back(e.layout.frames);
  // There is one segment fewer than there are boundaries, and the search has to know their number
  // before the first block.
  SilenceSearch search(e.layout, detection, minFrames, segmentStarts.size() - 1);
  for (size_t s = 0; s + 1 < segmentStarts.size(); ++s) {
    // Two equal boundaries make an empty segment, which gets no block at all, so Finish also has
    // to cope with segments that were not fed. A recording with no frames feeds nothing.
    for (uint64_t at = segmentStarts[s]; at < segmentStarts[s + 1]; at += blockFrames) {
      // The last block of a segment is cut at its end: 10 frames in blocks of 4 arrive as 4, 4 and
      // 2. No block crosses into the next segment.
      const size_t frames = static_cast<size_t>(std::min<uint64_t>(blockFrames, segmentStarts[s + 1] - at));
      // Each block in its own allocation, so a read outside it is caught.
      const Bytes block(e.data.begin() + static_cast<std::ptrdiff_t>(at * e.layout.blockAlign),
                        e.data.begin() + static_cast<std::ptrdiff_t>((at + frames) * e.layout.blockAlign));
      // The position is counted from the start of the recording, not of the segment, so the runs
      // that come back need no shift.
      search.Feed(s, block.data(), frames, at);
    }
  }
  return search.Finish();
}

std::vector<FrameRun> Search(const Encoded& e, double db, uint64_t minFrames, std::vector<uint64_t> segmentStarts,
                             size_t blockFrames) {
  // Sets nothing but the threshold, so the other options keep their defaults.
  Detection detection;
  detection.thresholdDb = db;
  return Search(e, detection, minFrames, std::move(segmentStarts), blockFrames);
}

// The reference gives pairs of start and end, the end being the first frame after the silence, so
// the runs are brought to that form to compare them.
ReferenceRuns AsPairs(const std::vector<FrameRun>& runs) {
  ReferenceRuns out;
  for (const FrameRun& r : runs) out.emplace_back(r.start, r.end);
  return out;
}

// Up to `maxStarts` random frame positions where a segment starts, in order.
template <typename Below>
std::vector<uint64_t> RandomSegmentStarts(Below& below, uint64_t maxStarts, uint64_t frames) {
  std::vector<uint64_t> starts;
  // Draws 0 to maxStarts starts, which makes up to maxStarts + 1 segments. Equal starts and a
  // start at 0 are kept on purpose of coverage, as they give empty segments. The test on frames
  // keeps below from being called with 0.
  const uint64_t count = below(maxStarts + 1);
  for (uint64_t s = 0; s < count && frames > 0; ++s) starts.push_back(below(frames));
  std::sort(starts.begin(), starts.end());
  return starts;
}

// A hand-worked case: values in stored form, the options, and the silences.
struct SearchCase {
  const char* what;
  SampleEncoding encoding;
  uint16_t channels;
  // Interleaved by channel, so their number must be a multiple of the channels.
  std::vector<double> values;
  Detection detection;
  // Runs shorter than this are dropped; a run of exactly this length stays.
  uint64_t minFrames;
  // Start and end of each silence in frames, the end not included: {1, 4} covers frames 1, 2 and
  // 3.
  ReferenceRuns expected;
};

// The plain rule: a threshold and nothing else.
Detection Plain(double thresholdDb) {
  Detection d;
  d.thresholdDb = thresholdDb;
  return d;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// At -20 dB the limit is 0.1 of full scale: 16-bit 3276 lies under it
// (0.09998), 3277 over it (0.10001). At 0 dB only full scale itself is loud.
std::vector<SearchCase> EdgeCases() {
  using E = SampleEncoding;
  // The neighbour of 1 is taken in float and then widened, so that packing it to 32 bits gives it
  // back exactly. The double next below 1 would round to 1.0f and be loud.
  const double belowOne = static_cast<double>(std::nextafter(1.0f, 0.0f));
  // A value is quiet when its amplitude is strictly below the limit. At -1000 dB the limit is
  // 10^-50, still above 0, so zeros are silent; at -10000 dB it would be 10^-500, which a double
  // cannot hold and turns into 0, and nothing lies below that.
  return {
      {"16-bit just under and just over -20 dB", E::kSigned16, 1, {5000, 3276, -3276, 0, 3277}, Plain(-20), 1,
       {{1, 4}}},
      {"16-bit -3277 is loud", E::kSigned16, 1, {0, -3277, 0}, Plain(-20), 1, {{0, 1}, {2, 3}}},
      {"0 dB: -32768 is full scale, so loud; 32767 is not", E::kSigned16, 1, {32767, -32768, 32767}, Plain(0), 1,
       {{0, 1}, {2, 3}}},
      {"0 dB 8-bit: 0 is loud, 255 is not", E::kUnsigned8, 1, {255, 0, 1, 255}, Plain(0), 1, {{0, 1}, {2, 4}}},
      {"0 dB 24-bit", E::kSigned24, 1, {8388607, -8388608, -8388607}, Plain(0), 1, {{0, 1}, {2, 3}}},
      {"0 dB 32-bit", E::kSigned32, 1, {2147483647.0, -2147483648.0, 0}, Plain(0), 1, {{0, 1}, {2, 3}}},
      {"0 dB float: 1.0 is loud, the float below it is not", E::kFloat32, 1, {belowOne, 1.0, -1.0, -belowOne},
       Plain(0), 1, {{0, 1}, {3, 4}}},
      {"float NaN and infinities are never silent", E::kFloat32, 1, {0, kNaN, 0, kInf, 0, -kInf, 0}, Plain(0), 1,
       {{0, 1}, {2, 3}, {4, 5}, {6, 7}}},
      {"double NaN is never silent", E::kFloat64, 1, {0, 0, kNaN, 0}, Plain(0), 1, {{0, 2}, {3, 4}}},
      {"a loud value in either channel makes the frame loud", E::kSigned16, 2, {0, 0, 0, 9000, 0, 0, 9000, 0, 0, 0},
       Plain(-20), 1, {{0, 1}, {2, 3}, {4, 5}}},
      {"a run just under the minimum is dropped", E::kSigned16, 1, {9000, 0, 0, 0, 9000}, Plain(-20), 4, {}},
      {"a run exactly at the minimum counts", E::kSigned16, 1, {9000, 0, 0, 0, 0, 9000}, Plain(-20), 4, {{1, 5}}},
      {"silences at the start and the end count", E::kSigned16, 1, {0, 0, 9000, 0, 0}, Plain(-20), 2, {{0, 2}, {3, 5}}},
      {"all silent", E::kSigned16, 2, {1, 2, 3, 4}, Plain(-20), 1, {{0, 2}}},
      {"even zero is silent at -1000 dB", E::kSigned16, 1, {0, 0, 1}, Plain(-1000), 1, {{0, 2}}},
      {"nothing is silent once the limit underflows to 0", E::kSigned16, 1, {0, 0}, Plain(-10000), 1, {}},
      {"a huge minimum keeps only what reaches both ends", E::kSigned16, 1, {0, 0, 0}, Plain(-20),
       std::numeric_limits<uint64_t>::max(), {}},
  };
}

TEST(SilenceSearchTest, HandWorkedEdges) {
  for (const SearchCase& c : EdgeCases()) {
    const Encoded e = Encode(c.encoding, c.channels, c.values);
    // Blocks of 1 put a block edge between any two frames, and blocks of 1000 hold each of these
    // cases whole, so a run has to be carried over the edges with the same result.
    for (size_t block : {size_t{1}, size_t{2}, size_t{1000}}) {
      EXPECT_EQ(AsPairs(Search(e, c.detection, c.minFrames, {}, block)), c.expected) << c.what << ", block " << block;
    }
    // Pins the reference that the random cases trust.
    EXPECT_EQ(ReferenceSilences(e.wave, e.data, c.detection.thresholdDb, c.minFrames), c.expected)
        << c.what << " [reference]";
  }
}

// Random values around the limit in every encoding, with loud stretches,
// single loud values, silences around the minimum and, for floats, NaN and
// infinities; fed in random segments and blocks.
TEST(SilenceSearchTest, RandomDataMatchesTheReference) {
  std::mt19937 random(2027);
  // Needs n of at least 1, because n - 1 would wrap around for 0.
  auto below = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); };
  for (int round = 0; round < 1500; ++round) {
    const SampleEncoding encoding = kEncodings[round % 6];
    const uint16_t channels = static_cast<uint16_t>(1 + below(3));
    // Some are chosen for what they do to integers: at 3 dB the limit is about 1.41, above full
    // scale, so no integer value is loud; at -96 dB it is about 0.52 of a 16-bit step, so 0 alone
    // is quiet.
    const double dbs[] = {-50, -40, -20, -6.0206, 0, 3, -0.0001, -96};
    const double db = below(4) == 0 ? -1.0 * static_cast<double>(below(100)) : dbs[below(8)];
    const uint64_t minFrames = 1 + below(round % 3 == 0 ? 3 : 200);
    const bool isFloat = IsFloatEncoding(encoding);
    const double limit = std::pow(10.0, db / 20.0);
    auto stored = [&](double fraction) { return Stored(encoding, fraction); };
    const uint64_t frames = below(round % 10 == 0 ? 20000 : 1500);
    std::vector<double> values;
    while (values.size() < frames * channels) {
      // Two times in three the stretch is 1 to minFrames + 3 frames long, so quiet ones end just
      // below, at and just above the minimum. Otherwise it may be three times as long.
      const uint64_t length = 1 + below(below(3) == 0 ? 3 * minFrames : minFrames + 3);
      // Drawn once for a stretch, so that its frames are of one kind and real silences build up.
      const int kind = static_cast<int>(below(5));
      for (uint64_t f = 0; f < length; ++f) {
        for (uint16_t c = 0; c < channels; ++c) {
          double v;
          switch (kind) {
            case 0: v = stored(0); break;
            // The factor is 0.999999, 1 or 1.000001. Floats therefore land just below, on and just
            // above the limit, and integers on the step nearest to it.
            case 1: v = stored(limit * (below(2) ? 1 : -1) * (1 + (static_cast<double>(below(3)) - 1) * 1e-6)); break;  // at the limit
            case 2: v = stored(static_cast<double>(below(1000)) / 1000.0 * (below(2) ? 1 : -1)); break;
            case 3:  // loud now and then in one channel
              v = stored(c == 0 && below(4) == 0 ? 0.9 : limit * 0.5);
              break;
            default:
              // Floats get a NaN or an infinity about once in twenty values, integers full scale
              // with either sign.
              v = isFloat && below(20) == 0 ? (below(2) ? kNaN : -kInf) : stored(below(2) ? 1.0 : -1.0);
          }
          values.push_back(v);
        }
      }
    }
    // The last stretch may run past the wanted length, so the values are cut back to whole frames.
    values.resize(frames * channels);
    const Encoded e = Encode(encoding, channels, values);
    const ReferenceRuns expected = ReferenceSilences(e.wave, e.data, db, minFrames);
    const std::vector<uint64_t> starts = RandomSegmentStarts(below, 3, frames);
    // Even rounds may get blocks larger than the whole recording, odd rounds blocks of at most 50
    // frames.
    const size_t block = static_cast<size_t>(1 + below(round % 2 ? 50 : 5000));
    ASSERT_EQ(AsPairs(Search(e, db, minFrames, starts, block)), expected)
        << "round " << round << " encoding " << static_cast<int>(encoding) << " channels " << channels << " db " << db
        << " min " << minFrames << " block " << block << " segments " << starts.size();
  }
}

// The threshold is fixed at -20 dB, on which the values of the cases below depend. With empty
// lists all channels count and each is centred on 0.
Detection With(double hysteresisDb, uint64_t minSound, std::vector<bool> counted = {},
               std::vector<double> centres = {}) {
  Detection d;
  d.thresholdDb = -20;
  d.hysteresisDb = hysteresisDb;
  d.minSoundFrames = minSound;
  d.counted = std::move(counted);
  d.centres = std::move(centres);
  return d;
}

// At -20 dB, 16-bit 3276 is quiet and 3277 is not; with 6.0206 dB of
// hysteresis (twice the amplitude) 6553 is not loud and 6554 is. Q is
// quiet, M between the two, L loud.
std::vector<SearchCase> OptionCases() {
  using E = SampleEncoding;
  // The quiet limit is 3276.8 and, with the hysteresis below, the loud one 6553.6: 5000 falls
  // between them and 9000 above both.
  const double Q = 0, M = 5000, L = 9000;
  const double h = 6.0206;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In the minimum sound cases, silences shorter than that minimum are not used to part sounds. In
  // Q Q Q Q L Q L Q Q Q Q with a minimum of 3, the single quiet frame 5 is too short, so frames 4
  // to 6 are one sound of 3 frames, which stays. Joining comes before the minimum silence: [0, 3)
  // and [4, 7) become one run of 7 and pass a minimum of 6.
  return {
      {"hysteresis: frames between after sound start nothing", E::kSigned16, 1, {L, M, M, Q, Q, L}, With(h, 0), 1,
       {{3, 5}}},
      {"hysteresis: frames between inside a silence end nothing", E::kSigned16, 1, {Q, M, M, Q, L}, With(h, 0), 1,
       {{0, 4}}},
      {"hysteresis: frames between at the start are not quiet", E::kSigned16, 1, {M, M, Q, L}, With(h, 0), 1,
       {{2, 3}}},
      {"hysteresis 0: the same frames are loud", E::kSigned16, 1, {Q, M, M, Q, L}, With(0, 0, {true}), 1,
       {{0, 1}, {3, 4}}},
      {"hysteresis: 6553 is not loud, 6554 is", E::kSigned16, 1, {Q, 6553, Q, -6554, Q}, With(h, 0), 1,
       {{0, 3}, {4, 5}}},
      {"hysteresis: 3276 opens a silence, 3277 does not", E::kSigned16, 1, {L, 3277, -3276, L}, With(h, 0), 1,
       {{2, 3}}},
      // 8-bit: quiet within 128 ± 12 (12.8 values), not loud within 128 ± 25 (25.6).
      {"hysteresis 8-bit: 153 is between, 154 loud", E::kUnsigned8, 1, {128, 153, 128, 154, 103, 128}, With(h, 0), 1,
       {{0, 3}, {5, 6}}},
      {"hysteresis 8-bit: 140 is quiet, 141 is not", E::kUnsigned8, 1, {160, 141, 140, 160}, With(h, 0), 1,
       {{2, 3}}},
      {"hysteresis float: 0.15 is between, 0.25 loud", E::kFloat32, 1, {0, 0.15, 0, 0.25, 0.15, 0}, With(h, 0), 1,
       {{0, 3}, {5, 6}}},
      {"min sound 3: a click of 2 frames joins", E::kSigned16, 1, {Q, Q, Q, L, L, Q, Q, Q}, With(0, 3), 1, {{0, 8}}},
      {"min sound 3: a sound of exactly 3 frames stays", E::kSigned16, 1, {Q, Q, Q, L, L, L, Q, Q, Q}, With(0, 3), 1,
       {{0, 3}, {6, 9}}},
      {"min sound: joined before the minimum silence", E::kSigned16, 1, {Q, Q, Q, L, Q, Q, Q}, With(0, 3), 6,
       {{0, 7}}},
      {"without min sound the two halves are too short", E::kSigned16, 1, {Q, Q, Q, L, Q, Q, Q}, With(0, 0, {true}),
       6, {}},
      {"min sound: sound at the start stays", E::kSigned16, 1, {L, Q, Q, Q, Q}, With(0, 3), 1, {{1, 5}}},
      {"min sound: sound at the end stays", E::kSigned16, 1, {Q, Q, Q, Q, L}, With(0, 3), 1, {{0, 4}}},
      {"min sound: a silence shorter than it parts no sound", E::kSigned16, 1, {Q, Q, Q, Q, L, Q, L, Q, Q, Q, Q},
       With(0, 3), 1, {{0, 4}, {7, 11}}},
      {"min sound with hysteresis: the click ends the silence, the next quiet frame starts one", E::kSigned16, 1,
       {Q, Q, Q, L, M, Q, Q, Q}, With(h, 3), 1, {{0, 8}}},
      {"channels: a loud value on an uncounted channel", E::kSigned16, 2, {Q, L, Q, L, L, Q, Q, Q},
       With(0, 0, {true, false}), 1, {{0, 2}, {3, 4}}},
      {"channels: only channel 2 counts", E::kSigned16, 2, {Q, L, Q, L, L, Q, Q, Q}, With(0, 0, {false, true}), 1,
       {{2, 4}}},
      {"channels: NaN on an uncounted channel", E::kFloat32, 2, {0, nan, 0, 0, nan, 0}, With(0, 0, {true, false}), 1,
       {{0, 2}}},
      // Centres +300 and -300 values: channel 1 is quiet in [-2976, 3576], channel 2 in [-3576, 2976].
      {"centres: each channel's band around its own offset", E::kSigned16, 2,
       {3576, -3576, 3577, 0, -2976, 2976, 0, -3577, 0, 0, -2977, 0, 0, 0, 0, 2977},
       With(0, 0, {}, {300 / 32768.0, -300 / 32768.0}), 1, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}},
      // 8-bit centred on 138: quiet in [126, 150] (12.8 values either side).
      {"centres: 8-bit around 128 plus its offset", E::kUnsigned8, 1, {126, 125, 150, 151, 138},
       With(0, 0, {}, {10 / 128.0}), 1, {{0, 1}, {2, 3}, {4, 5}}},
      {"centres: float around 0.25", E::kFloat32, 1, {0.34, 0.36, 0.16, 0.14, 0.25}, With(0, 0, {}, {0.25}), 1,
       {{0, 1}, {2, 3}, {4, 5}}},
      {"centres: double around -0.25", E::kFloat64, 1, {-0.34, -0.36, -0.16, -0.14, 0.0}, With(0, 0, {}, {-0.25}), 1,
       {{0, 1}, {2, 3}}},
  };
}

TEST(SilenceSearchTest, OptionsHandWorked) {
  for (const SearchCase& c : OptionCases()) {
    const Encoded e = Encode(c.encoding, c.channels, c.values);
    for (size_t block : {size_t{1}, size_t{2}, size_t{1000}}) {
      EXPECT_EQ(AsPairs(Search(e, c.detection, c.minFrames, {}, block)), c.expected) << c.what << ", block " << block;
      // The second segment cannot know its starting state by itself. Q M M Q L cut at frame 2
      // leaves it M Q L, and that first M belongs to the silence because the first segment ended
      // inside one; the result is still {0, 4}.
      EXPECT_EQ(AsPairs(Search(e, c.detection, c.minFrames, {e.layout.frames / 2}, block)), c.expected)
          << c.what << ", two segments, block " << block;
    }
    // Pins the reference for these options as well, since the random test below takes its word.
    EXPECT_EQ(ReferenceDetect(e.wave, e.data, ReferenceOptionsOf(c.detection), c.minFrames), c.expected)
        << c.what << " [reference]";
  }
}

// Every detection option against the frame-by-frame state machine: random
// values around both band edges of each channel (centred on random DC
// offsets), loud bursts on single channels, NaN for floats, µ-law and A-law
// codes nearest such values; random
// hysteresis, minimum sound, counted channels, blocks and segments.
TEST(SilenceSearchTest, EveryOptionMatchesTheReference) {
  std::mt19937 random(16);
  auto below = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); };
  for (int round = 0; round < 4000; ++round) {
    // Goes through eight encodings, µ-law and A-law among them, which is why Stored and the
    // threshold below have a branch for those two.
    const SampleEncoding encoding = kEveryEncoding[round % 8];
    const uint16_t channels = static_cast<uint16_t>(1 + below(6));
    const bool isFloat = IsFloatEncoding(encoding);
    const bool companded = IsG711(encoding);
    Detection detection;
    const double dbs[] = {-50, -40, -20, -6.0206, -30, -0.0001, 0};
    detection.thresholdDb = dbs[below(7)];
    if (companded && below(3) == 0) {
      // Exactly at a code's value, where the strict test decides.
      unsigned char code = static_cast<unsigned char>(below(256));
      const double v = std::fabs(DecodeValue(encoding, &code));
      // A code that stands for 0 has no level in dB, as its logarithm is minus infinity, so the
      // threshold drawn before is kept.
      if (v > 0) detection.thresholdDb = 20 * std::log10(v);
    }
    // Zero is listed twice to draw rounds without hysteresis more often. With 40 dB the loud edge
    // can lie far above full scale: -30 dB gives 10 dB, an amplitude of about 3.16, which no
    // integer value reaches.
    const double hysteresis[] = {0, 0, 3, 6, 6.0206, 12, 40};
    detection.hysteresisDb = hysteresis[below(7)];
    detection.minSoundFrames = below(3) == 0 ? 0 : 1 + below(round % 3 == 0 ? 4 : 60);
    if (below(2) == 0) {
      detection.counted.resize(channels);
      for (uint16_t c = 0; c < channels; ++c) detection.counted[c] = below(3) != 0;
      // Makes sure that one channel counts at least, whatever the draws above gave.
      detection.counted[below(channels)] = true;
    }
    if (below(2) == 0) {
      for (uint16_t c = 0; c < channels; ++c) {
        // Whole steps, half steps and odd fractions of a step, up to a fifth of full scale.
        const double step = isFloat ? 1.0 / 1024 : 1.0 / FullScale(encoding);
        const double k[] = {0, 1, -1, 0.5, -300, 300.25, 7.3};
        detection.centres.push_back(below(4) == 0 ? (static_cast<double>(below(400)) / 1000 - 0.2) : k[below(7)] * step);
      }
    }
    const uint64_t minFrames = 1 + below(round % 4 == 0 ? 3 : 120);
    // The two band edges as amplitudes: a value less than a from its centre is quiet, one at b or
    // more is loud. At -20 dB with 6.0206 dB of hysteresis they are 0.1 and 0.2.
    const double a = std::pow(10.0, detection.thresholdDb / 20.0);
    const double b = std::pow(10.0, (detection.thresholdDb + detection.hysteresisDb) / 20.0);
    // The list is empty in about half of the rounds, which means a centre of 0 on all channels.
    auto centre = [&](uint16_t c) { return c < detection.centres.size() ? detection.centres[c] : 0.0; };
    auto stored = [&](double fraction) { return Stored(encoding, fraction); };
    auto nudge = [&]() { return 1 + (static_cast<double>(below(3)) - 1) * 1e-6; };
    const uint64_t frames = below(round % 10 == 0 ? 8000 : 800);
    std::vector<double> values;
    while (values.size() < frames * channels) {
      const uint64_t length = 1 + below(below(3) == 0 ? 3 * minFrames : minFrames + 3);
      const int kind = static_cast<int>(below(6));
      // One channel for the whole stretch. Where it is an uncounted one, its loud values must
      // leave the silence whole.
      const uint16_t burst = static_cast<uint16_t>(below(channels));
      for (uint64_t f = 0; f < length; ++f) {
        for (uint16_t c = 0; c < channels; ++c) {
          // Drawn for each value, so neighbouring channels and frames test the upper and the lower
          // edge in turn.
          const double sign = below(2) ? 1 : -1;
          double v;
          switch (kind) {
            case 0: v = stored(centre(c)); break;
            case 1: v = stored(centre(c) + sign * a * nudge()); break;  // at the quiet edge
            case 2: v = stored(centre(c) + sign * b * nudge()); break;  // at the loud edge
            case 3: v = stored(centre(c) + sign * (a + b) / 2); break;  // between the two
            // The other values stay at 0.3 of the quiet limit, so nothing but the burst channel
            // can break the silence.
            case 4: v = stored(c == burst && below(3) == 0 ? 0.9 * sign : centre(c) + a * 0.3 * sign); break;
            default:
              v = isFloat && below(20) == 0 ? std::numeric_limits<double>::quiet_NaN()
                                             : stored(static_cast<double>(below(1000)) / 1000.0 * sign);
          }
          values.push_back(v);
        }
      }
    }
    // Whole stretches were added, so the surplus frames are dropped before encoding.
    values.resize(frames * channels);
    const Encoded e = Encode(encoding, channels, values);
    const ReferenceRuns expected = ReferenceDetect(e.wave, e.data, ReferenceOptionsOf(detection), minFrames);
    const std::vector<uint64_t> starts = RandomSegmentStarts(below, 4, frames);
    const size_t block = static_cast<size_t>(1 + below(round % 2 ? 40 : 3000));
    // Stops at the first difference and prints the drawn options, which are enough to see what
    // kind of round failed.
    ASSERT_EQ(AsPairs(Search(e, detection, minFrames, starts, block)), expected)
        << "round " << round << " encoding " << static_cast<int>(encoding) << " channels " << channels << " db "
        << detection.thresholdDb << " hysteresis " << detection.hysteresisDb << " min sound "
        << detection.minSoundFrames << " counted " << detection.counted.size() << " centres "
        << detection.centres.size() << " min " << minFrames << " block " << block << " segments " << starts.size();
  }
}

// Through the file and the threads, one segment per job where the file is
// large enough to be split.
TEST(SilenceSearchTest, FindSilencesReadsTheFileOnEveryJobCount) {
  TempDir dir;
  std::vector<double> values;
  ReferenceRuns expected;
  // Eight pauses of 1 s in 24 MiB of 16-bit stereo at 1000 Hz, one across every 3 MiB.
  const uint64_t frames = 6u << 20;
  for (uint64_t f = 0; f < frames; ++f) {
    // Frame 0 is loud, so the first pause has 999 frames, one fewer than the minimum of 1000 given
    // to FindSilences. It is therefore absent from the expected runs, which start with the second
    // eighth.
    const bool pause = f % (frames / 8) < 1000 && f > 0;
    const double v = pause ? 0 : (f % 2 ? 20000 : -20000);
    values.push_back(v);
    values.push_back(v);
  }
  // An eighth is 786432 frames, so the first run is 786432 to 787432.
  for (uint64_t p = 1; p < 8; ++p) expected.emplace_back(p * (frames / 8), p * (frames / 8) + 1000);
  Encoded e = Encode(SampleEncoding::kSigned16, 2, values);
  const Bytes file = RiffWaveFile(e.wave, e.data);
  WriteBytes(dir / "f.wav", file);
  // The sample data ends the file, so the size of what comes before it is the offset at which it
  // starts.
  e.layout.dataOffset = file.size() - e.data.size();
  std::string error;
  const std::unique_ptr<Recording> recording = OpenRecording(dir / "f.wav", RecordingUse(), error);
  ASSERT_NE(recording, nullptr) << error;
  // Checks what was read from the header first, so that a wrong offset shows here and not as
  // shifted silences.
  EXPECT_EQ(recording->Layout().dataOffset, e.layout.dataOffset);
  EXPECT_EQ(recording->Layout().frames, e.layout.frames);
  Detection detection;
  detection.thresholdDb = -40;
  // The number of jobs may change how the work is split but not one frame of the result.
  for (unsigned jobs : {1u, 2u, 3u, 8u}) {
    std::vector<FrameRun> found;
    ASSERT_TRUE(FindSilences(*recording, detection, 1000, jobs, found, error)) << error;
    EXPECT_EQ(AsPairs(found), expected) << jobs << " jobs";
  }
}

// A file cut short after it was parsed fails; its missing end is not silence.
TEST(SilenceSearchTest, AFileCutShortSinceItWasParsedFails) {
  TempDir dir;
  // All values are loud, so a silence in the result could come from nothing but the part that is
  // gone.
  Encoded e = Encode(SampleEncoding::kSigned16, 1, std::vector<double>(1000, 9000));
  const Bytes file = RiffWaveFile(e.wave, e.data);
  WriteBytes(dir / "f.wav", file);
  std::string error;
  const std::unique_ptr<Recording> recording = OpenRecording(dir / "f.wav", RecordingUse(), error);
  ASSERT_NE(recording, nullptr) << error;
  // Takes off 200 bytes, which are the last 100 of 1000 frames, while the recording opened above
  // still counts 1000.
  WriteBytes(dir / "f.wav", Bytes(file.begin(), file.end() - 200));  // the same file, cut
  Detection detection;
  detection.thresholdDb = -40;
  std::vector<FrameRun> found;
  EXPECT_FALSE(FindSilences(*recording, detection, 10, 1, found, error));
  EXPECT_NE(error, "");
  // A failed search hands back no runs, not even those of the part it could read.
  EXPECT_TRUE(found.empty());
}

TEST(SilenceSearchTest, SecondsBecomeWholeFramesRoundedUp) {
  struct Case {
    double seconds;
    uint32_t rate;
    uint64_t frames;
  };
  // Any part of a frame counts as a whole one: 2.5 s at 3 Hz is 7.5 frames and gives 8. Fractions
  // without an exact binary form must not gain a frame, so 0.2 s at 8000 Hz is 1600 and not 1601.
  // A length beyond 64 bits gives the largest value.
  const Case cases[] = {
      {0, 44100, 0},        {0.2, 8000, 1600},  {0.1, 44100, 4410},    {0.2, 44100, 8820},
      {0.3, 48000, 14400},  {1e-6, 8000, 1},    {0.00001, 44100, 1},   {0.5, 1, 1},
      {2.5, 3, 8},          {1.0 / 3, 3, 1},    {7, 96000, 672000},    {1e30, 44100, std::numeric_limits<uint64_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(CeilFrames(c.seconds, c.rate), c.frames) << c.seconds << " s at " << c.rate;
}

TEST(SilenceSearchTest, MinSilenceFramesRoundsUp) {
  EXPECT_EQ(MinSilenceFrames(0.5, 44100), 22050u);
  EXPECT_EQ(MinSilenceFrames(0.00001, 44100), 1u);
  // Differs from CeilFrames here: a minimum of no time still asks for one frame, so an empty run
  // cannot count as a silence.
  EXPECT_EQ(MinSilenceFrames(0, 44100), 1u);
  EXPECT_EQ(MinSilenceFrames(1.0 / 3, 3), 1u);
  EXPECT_EQ(MinSilenceFrames(1e30, 44100), std::numeric_limits<uint64_t>::max());
}

// --measure rms: a window of `width` frames, the threshold at -20 dB
// (0.1 of full scale: 3276.8 in 16-bit values) unless the case says.
Detection Rms(uint64_t width, double hysteresisDb = 0, uint64_t minSound = 0, std::vector<bool> counted = {}) {
  // The threshold is compared with the root mean square over a window, and no longer with single
  // values. The other options keep the meaning they have in With.
  Detection d;
  d.thresholdDb = -20;
  d.rms = true;
  d.windowFrames = width;
  d.hysteresisDb = hysteresisDb;
  d.minSoundFrames = minSound;
  d.counted = std::move(counted);
  return d;
}

// Worked by hand. Four 16-bit values are quiet when their squares sum to
// less than 4 × 3276.8² = 42949672.96: 3000² + 3054² + 3210² + 3784² is
// 42949672 and quiet, 3000² + 3026² + 3201² + 3814² is 42949673 and not.
std::vector<SearchCase> RmsCases() {
  using E = SampleEncoding;
  // Alone in a window of 2 with a zero, 20000 gives an RMS of about 14142 and is loud by either
  // limit, while 5000 gives 3535, which needs hysteresis to be passed over.
  const double L = 20000, M = 5000;
  const double h = 6.0206;  // b = 0.2 of full scale, 6553.6
  const float tenth = 0.1f;  // just above the double 0.1
  // A quiet window makes all of its frames silent, so the first case gives {1, 5} although 3784 by
  // itself is over 3276.8. A file shorter than the window is judged as one window of its own
  // length: 3000² + 3000² + 3500² = 30250000 is under the limit for three values, and with 4000 at
  // the end the sum is 34000000 and over it.
  return {
      {"a window summing to just below the limit is quiet", E::kSigned16, 1, {L, 3000, 3054, 3210, 3784, L}, Rms(4),
       1, {{1, 5}}},
      {"a window summing one above it is not", E::kSigned16, 1, {L, 3000, 3026, 3201, 3814, L}, Rms(4), 1, {}},
      {"the same values one by one are loud by peak", E::kSigned16, 1, {L, 3000, 3054, 3210, 3784, L}, With(0, 0, {true}),
       1, {{1, 4}}},
      // 3 × 3276.8² = 32212254.72.
      {"W longer than the file: one window, quiet", E::kSigned16, 1, {3000, 3000, 3500}, Rms(10), 1, {{0, 3}}},
      {"W longer than the file: one window, not quiet", E::kSigned16, 1, {3000, 3000, 4000}, Rms(10), 1, {}},
      // Windows of 2: [Q,Q] quiet, [Q,M] 3535 and [M,M] 5000 between, [Q,L] loud.
      {"hysteresis: windows between the two end nothing", E::kSigned16, 1, {L, L, 0, 0, M, M, 0, 0, L, L}, Rms(2, h),
       1, {{2, 8}}},
      {"without hysteresis the same windows are loud", E::kSigned16, 1, {L, L, 0, 0, M, M, 0, 0, L, L}, Rms(2), 1,
       {{2, 4}, {6, 8}}},
      {"hysteresis: frames between at the start are not quiet", E::kSigned16, 1, {M, M, M, 0, 0, L, L}, Rms(2, h), 1,
       {{3, 5}}},
      // A click of 9000 in 20 windows of zeros: 9000² = 81e6 < 20 × 3276.8².
      {"a click that a 20-frame window averages away", E::kSigned16, 1,
       [] {
         std::vector<double> v(100, 0);
         v[50] = 9000;
         return v;
       }(),
       Rms(20), 1, {{0, 100}}},
      {"the same click by peak parts the silence", E::kSigned16, 1,
       [] {
         // The same samples as in the case before, judged one at a time: 9000 is over 3276.8, so
         // frame 50 ends the first silence and frame 51 starts the second.
         std::vector<double> v(100, 0);
         v[50] = 9000;
         return v;
       }(),
       With(0, 0, {true}), 1, {{0, 50}, {51, 100}}},
      // 3000² + 3500² = 21250000 < 2 × 3276.8² = 21474836.48.
      {"the channels are pooled", E::kSigned16, 2, {L, L, 3000, 3500, L, L}, Rms(1), 1, {{1, 2}}},
      {"an uncounted channel does not count", E::kSigned16, 2, {L, 0, 3000, 0, L, L}, Rms(1, 0, 0, {true, false}), 1,
       {{1, 2}}},
      {"min silence: a silence of W frames passes a minimum of W", E::kSigned16, 1, {L, L, 0, 0, 0, L}, Rms(3), 3,
       {{2, 5}}},
      {"min sound joins two silences across a short sound", E::kSigned16, 1, {0, 0, L, 0, 0}, Rms(1, 0, 2), 1,
       {{0, 5}}},
      {"float: 0.1f is above the double 0.1, the float below it quiet", E::kFloat32, 1,
       {1, tenth, std::nextafter(tenth, 0.0f), 1}, Rms(1), 1, {{2, 3}}},
      {"float: a NaN makes its windows loud", E::kFloat32, 1, {0, 0, kNaN, 0, 0}, Rms(2), 1, {{0, 2}, {3, 5}}},
      // 8-bit: values less 128, full scale 128: 12.8 the limit; 12² + 13² = 313 < 2 × 163.84.
      {"8-bit around 128: 12² + 14² = 340 is not quiet", E::kUnsigned8, 1, {255, 140, 114, 255}, Rms(2), 1, {}},
      {"8-bit around 128, quiet pair", E::kUnsigned8, 1, {255, 140, 116, 255}, Rms(2), 1, {{1, 3}}},
  };
}

TEST(RmsSearchTest, HandWorked) {
  for (const SearchCase& c : RmsCases()) {
    const Encoded e = Encode(c.encoding, c.channels, c.values);
    for (size_t block : {size_t{1}, size_t{2}, size_t{1000}}) {
      EXPECT_EQ(AsPairs(Search(e, c.detection, c.minFrames, {}, block)), c.expected) << c.what << ", block " << block;
      // Tries each possible cut, so a window is split at each of its frames. The quiet window of
      // frames 1 to 4 in the first case is divided by cuts at 2, 3 and 4 and has to be found all
      // the same.
      for (uint64_t cut = 1; cut < e.layout.frames; ++cut) {
        EXPECT_EQ(AsPairs(Search(e, c.detection, c.minFrames, {cut}, block)), c.expected)
            << c.what << ", cut at " << cut << ", block " << block;
      }
    }
    // The table also holds cases judged by peak, for contrast, and the RMS reference does not
    // apply to those.
    if (c.detection.rms) {
      EXPECT_EQ(ReferenceRmsDetect(e.wave, e.data, ReferenceOptionsOf(c.detection), c.detection.windowFrames,
                                   c.minFrames),
                c.expected)
          << c.what << " [reference]";
    }
  }
}

// Against the window-by-window reference: every encoding, 1 to 6 channels,
// windows from 1 frame to longer than the file, values around both limits,
// random counted channels, centres, hysteresis and minimums, cut into
// random segments and blocks.
TEST(RmsSearchTest, MatchesTheReference) {
  std::mt19937 random(24);
  auto below = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); };
  for (int round = 0; round < 800; ++round) {
    const SampleEncoding encoding = kEveryEncoding[round % 8];
    const uint16_t channels = static_cast<uint16_t>(1 + below(6));
    const bool isFloat = IsFloatEncoding(encoding);
    const uint64_t frames = below(round % 10 == 0 ? 3000 : 400);
    // Up to 300 frames, where the windows of a chunk are settled together.
    const uint64_t widths[] = {1, 2, 3, 7, 20, 64, 150, 300};
    // One time in eight the window is as long as the recording or up to 4 frames longer. Otherwise
    // it comes from the list, whose last entry, 300, is drawn in every tenth round alone; those
    // rounds may also have more frames.
    const uint64_t width = below(8) == 0 ? frames + below(5) : widths[below(round % 10 == 0 ? 8 : 7)];
    Detection detection = Rms(width);
    const double dbs[] = {-50, -40, -20, -6.0206, -30, 0};
    detection.thresholdDb = dbs[below(6)];
    const double hysteresis[] = {0, 0, 3, 6.0206, 12};
    detection.hysteresisDb = hysteresis[below(5)];
    detection.minSoundFrames = below(3) == 0 ? 1 + below(40) : 0;
    DrawChannelRule(random, channels, 3, 4, detection);
    const uint64_t minFrames = 1 + below(round % 4 == 0 ? 3 : 100);
    // As in the peak test, a is the quiet limit and b the loud one, but here they bound the RMS of
    // a window.
    const double a = std::pow(10.0, detection.thresholdDb / 20.0);
    const double b = std::pow(10.0, (detection.thresholdDb + detection.hysteresisDb) / 20.0);
    auto centre = [&](uint16_t c) { return c < detection.centres.size() ? detection.centres[c] : 0.0; };
    std::vector<double> values;
    while (values.size() < frames * channels) {
      // From 1 frame to 2 × width + 5, so some stretches fill whole windows and others are mixed
      // with their neighbours inside one.
      const uint64_t length = 1 + below(2 * width + 5);
      const int kind = static_cast<int>(below(6));
      for (uint64_t f = 0; f < length; ++f) {
        for (uint16_t c = 0; c < channels; ++c) {
          const double sign = below(2) ? 1 : -1;
          double v;
          switch (kind) {
            case 0: v = Stored(encoding, centre(c)); break;
            // Factors from 0.90 to 1.10 in steps of 0.01. A window averages over many of them, so
            // its RMS falls close to the limit on either side, which a fixed factor would not do.
            case 1: v = Stored(encoding, centre(c) + sign * a * (0.9 + static_cast<double>(below(21)) / 100)); break;
            case 2: v = Stored(encoding, centre(c) + sign * b * (0.9 + static_cast<double>(below(21)) / 100)); break;
            // About one value in thirty is near full scale on a still background, which a long
            // window may average away and a short one may not.
            case 3: v = Stored(encoding, below(30) == 0 ? 0.9 * sign : centre(c)); break;  // clicks
            case 4: v = Stored(encoding, static_cast<double>(below(1000)) / 1000.0 * sign); break;
            default:
              // A NaN makes each window that holds it loud, so it has to leave no trace once the
              // window has moved past it.
              v = isFloat && below(40) == 0 ? kNaN : Stored(encoding, centre(c) + sign * a * 0.3);
          }
          values.push_back(v);
        }
      }
    }
    values.resize(frames * channels);
    const Encoded e = Encode(encoding, channels, values);
    const ReferenceRuns expected =
        ReferenceRmsDetect(e.wave, e.data, ReferenceOptionsOf(detection), width, minFrames);
    // Up to six segments. Their starts can be closer together than the window is long, and then
    // one window reaches over several of them.
    const std::vector<uint64_t> starts = RandomSegmentStarts(below, 5, frames);
    const size_t block = static_cast<size_t>(1 + below(round % 2 ? 30 : 2000));
    ASSERT_EQ(AsPairs(Search(e, detection, minFrames, starts, block)), expected)
        << "round " << round << " encoding " << static_cast<int>(encoding) << " channels " << channels << " db "
        << detection.thresholdDb << " hysteresis " << detection.hysteresisDb << " width " << width << " min sound "
        << detection.minSoundFrames << " counted " << detection.counted.size() << " centres "
        << detection.centres.size() << " min " << minFrames << " block " << block << " segments " << starts.size();
  }
}

// Long sound, where the search probes every K frames and passes over what
// lies between two loud frames: stretches of sound up to three minimums
// long with short dips in them, pauses just under and over the minimum,
// values around both limits, against the same reference.
TEST(RmsSearchTest, SoundBetweenLoudFramesMatchesTheReference) {
  std::mt19937 random(25);
  auto below = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); };
  for (int round = 0; round < 150; ++round) {
    const uint16_t channels = static_cast<uint16_t>(1 + below(3));
    const uint64_t widths[] = {8, 16, 20, 33, 64, 100};
    const uint64_t width = widths[below(6)];
    // Between 4 and 10 windows long, so the windows are short beside the silences looked for.
    const uint64_t minFrames = width * (4 + below(7));
    Detection detection = Rms(width);
    const double dbs[] = {-40, -20, -6.0206};
    detection.thresholdDb = dbs[below(3)];
    const double hysteresis[] = {0, 3, 12};
    detection.hysteresisDb = hysteresis[below(3)];
    detection.minSoundFrames = below(3) == 0 ? width * (4 + below(5)) : 0;
    // This is the K of the comment above the test: the minimum sound where there is one, and the
    // minimum silence otherwise.
    const uint64_t shortest = detection.minSoundFrames > 0 ? detection.minSoundFrames : minFrames;
    const double a = std::pow(10.0, detection.thresholdDb / 20.0);
    const double b = std::pow(10.0, (detection.thresholdDb + detection.hysteresisDb) / 20.0);
    const uint64_t frames = 2000 + below(30000);
    std::vector<double> values;
    while (values.size() < frames * channels) {
      // Kind 0 is loud and up to three times the shortest length; the others are within 2 frames
      // of it, and kind 1 is shorter by half. With a shortest length of 40 the pauses take 38 to
      // 42 frames and the dips 18 to 22. The shortest is at least 32, so the subtraction stays
      // above 0.
      const int kind = static_cast<int>(below(4));
      // Sound up to 3 K long, dips and pauses around K.
      const uint64_t length = kind == 0 ? 1 + below(3 * shortest) : shortest - 2 + below(5) - (kind == 1 ? shortest / 2 : 0);
      for (uint64_t f = 0; f < length; ++f) {
        for (uint16_t c = 0; c < channels; ++c) {
          const double sign = below(2) ? 1 : -1;
          // Loud stretches lie at 1 to 3.99 times b, dips at 0.5 to 1.49 times a, pauses at 0.2
          // times a, and the last kind close to b on both sides.
          const double level = kind == 0   ? b * (1.0 + static_cast<double>(below(300)) / 100)
                               : kind == 1 ? a * (0.5 + static_cast<double>(below(100)) / 100)
                               : kind == 2 ? a * 0.2
                                           : b * (0.95 + static_cast<double>(below(10)) / 100);
          // The cap keeps values under full scale. At -6.0206 dB with 12 dB of hysteresis b is
          // about 1.99, so a capped level stays below it and that round has no loud window at all.
          values.push_back(Stored(SampleEncoding::kSigned16, std::min(0.99, level) * sign));
        }
      }
    }
    values.resize(frames * channels);
    const Encoded e = Encode(SampleEncoding::kSigned16, channels, values);
    const ReferenceRuns expected =
        ReferenceRmsDetect(e.wave, e.data, ReferenceOptionsOf(detection), width, minFrames);
    const std::vector<uint64_t> starts = RandomSegmentStarts(below, 3, frames);
    // Odd rounds use blocks of at most 300 frames, often less than the shortest silence, so what
    // was learnt in one block has to hold in the next.
    const size_t block = static_cast<size_t>(1 + below(round % 2 ? 300 : 20000));
    ASSERT_EQ(AsPairs(Search(e, detection, minFrames, starts, block)), expected)
        << "round " << round << " channels " << channels << " db " << detection.thresholdDb << " hysteresis "
        << detection.hysteresisDb << " width " << width << " min sound " << detection.minSoundFrames << " min "
        << minFrames << " block " << block << " segments " << starts.size();
  }
}

// Through the file on every job count: pauses that straddle the segments.
TEST(RmsSearchTest, FindSilencesOnEveryJobCount) {
  TempDir dir;
  std::vector<double> values;
  const uint64_t frames = 6u << 20;
  ReferenceRuns expected;
  for (uint64_t f = 0; f < frames; ++f) {
    // Frame 0 is loud here too, at -9000. A window with nine values of 3000 and one of 9000 sums
    // to 162000000, above 10 × 3276.8² = 107374182.4, so a single loud frame spoils a window and
    // the silences end exactly where the pauses do.
    const bool pause = f % (frames / 8) < 1000 && f > 0;
    // Loud noise, and in the pauses values of 3000 whose RMS lies under 0.1.
    const double v = pause ? (f % 2 ? 3000 : -3000) : (f % 3 ? 20000 : -9000);
    values.push_back(v);
    values.push_back(v);
  }
  // Windows of 10 frames: quiet only within the pause.
  expected.emplace_back(1, 1000);
  for (uint64_t p = 1; p < 8; ++p) expected.emplace_back(p * (frames / 8), p * (frames / 8) + 1000);
  Encoded e = Encode(SampleEncoding::kSigned16, 2, values);
  const Bytes file = RiffWaveFile(e.wave, e.data);
  WriteBytes(dir / "f.wav", file);
  e.layout.dataOffset = file.size() - e.data.size();
  std::string error;
  const std::unique_ptr<Recording> recording = OpenRecording(dir / "f.wav", RecordingUse(), error);
  ASSERT_NE(recording, nullptr) << error;
  EXPECT_EQ(recording->Layout().dataOffset, e.layout.dataOffset);
  EXPECT_EQ(recording->Layout().frames, e.layout.frames);
  for (unsigned jobs : {1u, 2u, 3u, 8u}) {
    std::vector<FrameRun> found;
    // The minimum of 500 lets the first pause through with its 999 frames, so eight runs are
    // expected here.
    ASSERT_TRUE(FindSilences(*recording, Rms(10), 500, jobs, found, error)) << error;
    EXPECT_EQ(AsPairs(found), expected) << jobs << " jobs";
  }
}

// Finds the largest whole number strictly below x² × count, split into two 64-bit halves. A sum of
// squared integers is below the limit exactly when it is no greater than this number, so it can be
// compared without rounding.
TEST(RmsSearchTest, IntegerBelowIsExact) {
  struct Case {
    double x;
    uint64_t count;
    // The upper and lower 64 bits of the result. 2^80 - 1 has 16 bits in the upper half, hence
    // 0xFFFF, and all 64 in the lower; 2^140 does not fit in 128 bits and gives the largest value
    // in both.
    uint64_t high, low;
  };
  const Case cases[] = {
      {2, 3, 0, 11},                      // 12 − 1
      {1.5, 4, 0, 8},                     // 9 − 1
      {1.5, 3, 0, 6},                     // 6.75 → 6
      {0.5, 1, 0, 0},                     // 0.25 → 0
      {std::ldexp(1.0, 40), 1, 0xFFFF, std::numeric_limits<uint64_t>::max()},  // 2^80 − 1
      {std::ldexp(1.0, 70), 1, std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max()},
  };
  for (const Case& c : cases) {
    uint64_t high = 0, low = 0;
    ASSERT_TRUE(IntegerBelow(c.x, c.count, high, low)) << c.x;
    EXPECT_EQ(high, c.high) << c.x << " × " << c.count;
    EXPECT_EQ(low, c.low) << c.x << " × " << c.count;
  }
  uint64_t high = 0, low = 0;
  // With x at 0 the limit is 0 and no sum of squares lies below it, so there is no number to
  // return and the result is false.
  EXPECT_FALSE(IntegerBelow(0, 5, high, low));
}

}  // namespace

}  // namespace hush
