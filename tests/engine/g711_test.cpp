// The G.711 encoders against the decision levels worked by hand: µ-law's
// 14-bit levels 1, 3, ..., 31, 35, ... and A-law's 13-bit levels 2, 4, ...,
// 64, 68, ... scaled to 16 bits (by 4 and by 8), and every code's own value
// back to that code.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/g711.h"

namespace hush {

namespace {

struct Encoded {
  int16_t linear;  ///< the 16-bit value
  uint8_t code;    ///< the byte stored for it
};

TEST(G711Encoding, MuLawCodesAtTheDecisionLevels) {
  const Encoded cases[] = {
      {0, 0xFF},      {3, 0xFF},          // [0, 4): 0
      {4, 0xFE},      {11, 0xFE},         // [4, 12): 8
      {12, 0xFD},                         // 16
      {123, 0xF0},                        // [116, 124): 120, the last of segment 0
      {124, 0xEF},    {139, 0xEF},        // [124, 140): 132, segment 1 steps by 16
      {140, 0xEE},                        // 148
      {-3, 0x7F},     {-4, 0x7E},         // mirrored: -0, then -8
      {-124, 0x6F},   {-123, 0x70},       //
      {16764, 0x8F},                      // a code's own value
      {32124, 0x80},  {32767, 0x80},      // full scale and above clip to the top code
      {-32124, 0x00}, {-32768, 0x00},
  };
  for (const Encoded& c : cases) EXPECT_EQ(g711::LinearToMuLaw(c.linear), c.code) << c.linear;
}

TEST(G711Encoding, ALawCodesAtTheDecisionLevels) {
  const Encoded cases[] = {
      {0, 0xD5},      {15, 0xD5},         // [0, 16): 8; A-law has no zero
      {16, 0xD4},                         // [16, 32): 24
      {255, 0xDA},                        // 248, the last of segment 0
      {256, 0xC5},    {271, 0xC5},        // [256, 272): 264, segment 1 steps by 16 too
      {512, 0xF5},                        // [512, 544): 528, segment 2 by 32
      {-1, 0x55},     {-16, 0x54},        // mirrored: -8, then -24
      {-256, 0x45},
      {32256, 0xAA},  {32767, 0xAA},      // full scale
      {-32256, 0x2A}, {-32768, 0x2A},
  };
  for (const Encoded& c : cases) EXPECT_EQ(g711::LinearToALaw(c.linear), c.code) << c.linear;
}

TEST(G711Encoding, EveryCodesValueEncodesToThatCode) {
  for (int code = 0; code < 256; ++code) {
    const uint8_t stored = static_cast<uint8_t>(code);
    // µ-law's -0 and +0 share the value 0, which is +0.
    EXPECT_EQ(g711::LinearToMuLaw(g711::kMuLaw[stored]), code == 0x7F ? 0xFF : code) << code;
    EXPECT_EQ(g711::LinearToALaw(g711::kALaw[stored]), code) << code;
  }
}

TEST(G711Encoding, EncodingNeverDecreasesAsTheValueGrows) {
  // Codes as the values they stand for: monotonic over all 16-bit values.
  for (int v = -32767; v <= 32767; ++v) {
    const int16_t at = static_cast<int16_t>(v), before = static_cast<int16_t>(v - 1);
    ASSERT_LE(g711::kMuLaw[g711::LinearToMuLaw(before)], g711::kMuLaw[g711::LinearToMuLaw(at)]) << v;
    ASSERT_LE(g711::kALaw[g711::LinearToALaw(before)], g711::kALaw[g711::LinearToALaw(at)]) << v;
  }
}

}  // namespace

}  // namespace hush
