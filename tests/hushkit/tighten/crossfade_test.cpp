// The exact values of a splice's mix in every encoding, worked by hand from
// ((K - j)·l + j·r) / K: integers rounded to nearest with halves upwards,
// floats in double arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hushkit/tighten/crossfade.h"
#include "support/riff_fixture.h"

namespace hush {

namespace {

struct MixCase {
  const char* what;
  SampleEncoding encoding;
  uint16_t channels;
  uint64_t fade;     ///< K
  Bytes left;        ///< K frames before the splice, as stored
  Bytes right;       ///< K frames after it
  Bytes expected;    ///< the K mixed frames, as stored
};

uint32_t FloatBits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}

// Raw bit patterns packed little-endian, for results given as IEEE bits.
Bytes Bits32(const std::vector<uint32_t>& values) {
  std::vector<int64_t> as;
  for (uint32_t v : values) as.push_back(v);
  return PackInts(as, 32);
}
Bytes Bits64(const std::vector<uint64_t>& values) {
  Bytes out;
  for (uint64_t v : values) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
  }
  return out;
}

std::vector<MixCase> Cases() {
  const std::vector<int64_t> same4 = {0, 0, 0, 0};
  (void)same4;
  return {
      // 3/4·1000 - 1/4·1000 = 500, then 0, then -500.
      {"16-bit halfway", SampleEncoding::kSigned16, 1, 4, PackInts({1000, 1000, 1000, 1000}, 16),
       PackInts({-1000, -1000, -1000, -1000}, 16), PackInts({1000, 500, 0, -500}, 16)},
      // 0.75 -> 1, 0.5 -> 1 (halves up), 0.25 -> 0.
      {"16-bit rounding of positive fractions", SampleEncoding::kSigned16, 1, 4, PackInts({1, 1, 1, 1}, 16),
       PackInts({0, 0, 0, 0}, 16), PackInts({1, 1, 1, 0}, 16)},
      // -0.75 -> -1, -0.5 -> 0 (halves up), -0.25 -> 0.
      {"16-bit rounding of negative fractions", SampleEncoding::kSigned16, 1, 4, PackInts({-1, -1, -1, -1}, 16),
       PackInts({0, 0, 0, 0}, 16), PackInts({-1, -1, 0, 0}, 16)},
      // (3·32767 - 32768) / 4 = 16383.25; (2·32767 - 2·32768) / 4 = -0.5; (32767 - 3·32768) / 4 = -16384.25.
      {"16-bit full scale", SampleEncoding::kSigned16, 1, 4, PackInts({32767, 32767, 32767, 32767}, 16),
       PackInts({-32768, -32768, -32768, -32768}, 16), PackInts({32767, 16383, 0, -16384}, 16)},
      // Each channel on its own: left channel 100 -> 0, right -100 -> 100.
      {"16-bit stereo", SampleEncoding::kSigned16, 2, 2, PackInts({100, -100, 100, -100}, 16),
       PackInts({0, 100, 0, 100}, 16), PackInts({100, -100, 50, 0}, 16)},
      // Stored values: 765/4 = 191.25, 510/4 = 127.5 -> 128, 255/4 = 63.75 -> 64.
      {"8-bit", SampleEncoding::kUnsigned8, 1, 4, PackInts({255, 255, 255, 255}, 8), PackInts({0, 0, 0, 0}, 8),
       PackInts({255, 191, 128, 64}, 8)},
      // 16777213/4 = 4194303.25; -2/4 = -0.5 -> 0; -16777217/4 = -4194304.25.
      {"24-bit full scale", SampleEncoding::kSigned24, 1, 4,
       PackInts({8388607, 8388607, 8388607, 8388607}, 24), PackInts({-8388608, -8388608, -8388608, -8388608}, 24),
       PackInts({8388607, 4194303, 0, -4194304}, 24)},
      // 7/4 = 1.75 -> 2; 14/4 = 3.5 -> 4; 21/4 = 5.25 -> 5.
      {"24-bit small", SampleEncoding::kSigned24, 1, 4, PackInts({0, 0, 0, 0}, 24), PackInts({7, 7, 7, 7}, 24),
       PackInts({0, 2, 4, 5}, 24)},
      // 4294967293/4 = 1073741823.25; -0.5 -> 0; -4294967297/4 = -1073741824.25.
      {"32-bit full scale", SampleEncoding::kSigned32, 1, 4,
       PackInts({2147483647, 2147483647, 2147483647, 2147483647}, 32),
       PackInts({-2147483648LL, -2147483648LL, -2147483648LL, -2147483648LL}, 32),
       PackInts({2147483647, 1073741823, 0, -1073741824}, 32)},
      // Decoded, mixed as 16-bit, encoded again. µ-law 0xFE is 8 and 0x60 is
      // -372: (3·8 - 372)/4 = -87 lies in [-92, -84), so -88 (0x74); -182 in
      // [-188, -172), -180 (0x6C); -277 in [-284, -268), -276 (0x66).
      {"mu-law", SampleEncoding::kMuLaw8, 1, 4, Bytes(4, 0xFE), Bytes(4, 0x60), Bytes{0xFE, 0x74, 0x6C, 0x66}},
      // A-law 0xD5 is 8 and 0x42 is -376: -88 (0x50), -184 (0x5E), -280 (0x44).
      {"A-law", SampleEncoding::kALaw8, 1, 4, Bytes(4, 0xD5), Bytes(4, 0x42), Bytes{0xD5, 0x50, 0x5E, 0x44}},
      // Stereo, each channel on its own: µ-law 0x80 (32124) to 0x00 (-32124)
      // passes 0 (0xFF) halfway; 0xFF stays 0xFF.
      {"mu-law stereo", SampleEncoding::kMuLaw8, 2, 2, Bytes{0x80, 0xFF, 0x80, 0xFF}, Bytes{0x00, 0xFF, 0x00, 0xFF},
       Bytes{0x80, 0xFF, 0xFF, 0xFF}},
      {"float32 halfway", SampleEncoding::kFloat32, 1, 4, PackFloats({1, 1, 1, 1}, 32), PackFloats({-1, -1, -1, -1}, 32),
       PackFloats({1, 0.5, 0, -0.5}, 32)},
      // 2/3 and 1/3, rounded to the nearest float: 0x3F2AAAAB and 0x3EAAAAAB.
      {"float32 thirds", SampleEncoding::kFloat32, 1, 3, PackFloats({1, 1, 1}, 32), PackFloats({0, 0, 0}, 32),
       Bits32({FloatBits(1.0f), 0x3F2AAAABu, 0x3EAAAAABu})},
      // Beyond full scale is kept: float has no clamp short of its own range.
      {"float32 above full scale", SampleEncoding::kFloat32, 1, 2, PackFloats({4, 4}, 32), PackFloats({2, 2}, 32),
       PackFloats({4, 3}, 32)},
      // 2/3 and 1/3 in double: 0x3FE5555555555555 and 0x3FD5555555555555.
      {"float64 thirds", SampleEncoding::kFloat64, 1, 3, PackFloats({1, 1, 1}, 64), PackFloats({0, 0, 0}, 64),
       Bits64({0x3FF0000000000000ull, 0x3FE5555555555555ull, 0x3FD5555555555555ull})},
      {"float64 quarters", SampleEncoding::kFloat64, 1, 4, PackFloats({-2, -2, -2, -2}, 64), PackFloats({2, 2, 2, 2}, 64),
       PackFloats({-2, -1, 0, 1}, 64)},
  };
}

TEST(Crossfade, ExactValuesPerEncoding) {
  for (const MixCase& c : Cases()) {
    Bytes out(c.expected.size(), 0xEE);
    MixFrames(c.encoding, c.channels, c.left.data(), c.right.data(), c.fade, 0, static_cast<size_t>(c.fade), out.data());
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(Crossfade, AFadeMixedInStepsEqualsOneMix) {
  // The writer mixes a long fade block by block, from frame j on.
  for (const MixCase& c : Cases()) {
    const size_t frameBytes = c.expected.size() / c.fade;
    Bytes out(c.expected.size(), 0xEE);
    for (uint64_t j = 0; j < c.fade; ++j) {
      const size_t at = static_cast<size_t>(j) * frameBytes;
      MixFrames(c.encoding, c.channels, c.left.data() + at, c.right.data() + at, c.fade, j, 1, out.data() + at);
    }
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(Crossfade, IntegerMixClampsAndStaysExactAtLargeFades) {
  // K = 2^31 - 1 and the widest 32-bit difference: j = K - 1 leaves 1/K of l.
  const uint64_t k = 0x7FFFFFFFu;
  EXPECT_EQ(MixInteger(2147483647, -2147483648LL, k, k - 1, INT32_MIN, INT32_MAX), -2147483646);
  EXPECT_EQ(MixInteger(-2147483648LL, 2147483647, k, 1, INT32_MIN, INT32_MAX), -2147483646);
  EXPECT_EQ(MixInteger(100, 300, 4, 2, 0, 150), 150);
  EXPECT_EQ(MixInteger(100, 300, 4, 2, 250, 255), 250);
}

}  // namespace

}  // namespace hush
