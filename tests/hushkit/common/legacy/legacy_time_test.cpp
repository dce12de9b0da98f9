// hushfind's millisecond values back to frames, worked out by hand for the
// layouts hushfind gets wrong: stereo, a chunk before the data, the rounded
// divisor, 8-bit data and rates below 1000 Hz.
#include <gtest/gtest.h>

#include <cstdint>

#include "hushkit/common/legacy/legacy_time.h"

namespace hush {

namespace {

struct LegacyCase {
  const char* what;
  uint16_t headerBits;   ///< bitsPerSample at byte 34
  uint32_t headerRate;   ///< sampleRate at byte 24
  uint64_t dataOffset;   ///< where the real data starts
  uint32_t blockAlign;   ///< real bytes per frame
  uint64_t frames;       ///< real frame count
  uint32_t legacyMs;
  uint64_t expectedFrame;
};

TEST(LegacyFrame, UndoesHushfindsArithmetic) {
  const LegacyCase cases[] = {
      // 44.1 kHz 16-bit stereo with a 602-byte bext chunk between fmt and
      // data: data at 12 + 24 + 610 + 8 = 654. 1000 ms: value 44 × 1000,
      // byte 44 + 88000 = 88044, frame (88044 - 654) / 4 = 21847 (21847.5).
      {"stereo bext", 16, 44100, 654, 4, 441000, 1000, 21847},
      {"stereo bext, before the data", 16, 44100, 654, 4, 441000, 6, 0},  // byte 44 + 528 = 572 < 654
      {"stereo bext, first frame in the data", 16, 44100, 654, 4, 441000, 7, 1},  // byte 660: (660 - 654) / 4
      {"stereo bext, 5 minutes", 16, 44100, 654, 4, 441000 * 60, 300000, 6599847},  // (26400044 - 654) / 4
      // 8-bit mono at 8 kHz: 1 byte a value, divisor 8.
      {"8-bit 8 kHz", 8, 8000, 44, 1, 16000, 250, 2000},
      {"8-bit 8 kHz, past the end", 8, 8000, 44, 1, 1500, 250, 1500},
      {"8-bit 8 kHz stereo", 8, 8000, 44, 2, 16000, 250, 1000},
      // Mono 22.05 kHz 16-bit: divisor 22, so 1000 ms is frame 22000 (0.998 s).
      {"mono 22.05 kHz", 16, 22050, 44, 2, 44100, 1000, 22000},
      {"mono 22.05 kHz, zero", 16, 22050, 44, 2, 44100, 0, 0},
      // 500 Hz: j is the least index with ⌊j × 1000 / 500⌋ = u, so ⌈u / 2⌉.
      {"500 Hz, 4 ms", 16, 500, 44, 2, 1000, 4, 2},
      {"500 Hz, 5 ms", 16, 500, 44, 2, 1000, 5, 3},
      {"500 Hz, 3 ms (never written)", 16, 500, 44, 2, 1000, 3, 2},
      {"500 Hz, 1001 ms", 16, 500, 44, 2, 1000, 1001, 501},
      {"999 Hz, 1000 ms", 16, 999, 44, 2, 2000, 1000, 999},
      {"999 Hz, 1 ms", 16, 999, 44, 2, 2000, 1, 1},
      // 24-bit: hushfind still reads 2 bytes a value. 48 kHz mono, 10 ms:
      // value 480, byte 1004, frame (1004 - 44) / 3 = 320.
      {"24-bit 48 kHz", 24, 48000, 44, 3, 48000, 10, 320},
      // The header's rate is what hushfind used, even when the real one differs.
      {"header rate differs", 16, 8000, 44, 2, 100000, 1000, 8000},
      {"header rate 0", 16, 0, 44, 2, 1000, 1000, 0},
      // The largest value: 4294967295 × 44 × 2 bytes stays exact in 64 bits.
      {"largest value", 16, 44100, 44, 2, UINT64_MAX, 4294967295u, 188978560980u},
  };
  for (const LegacyCase& c : cases) {
    WaveHeader header{};
    header.bitsPerSample = c.headerBits;
    header.sampleRate = c.headerRate;
    WavLayout layout;
    layout.dataOffset = c.dataOffset;
    layout.blockAlign = c.blockAlign;
    layout.frames = c.frames;
    EXPECT_EQ(LegacyFrame(c.legacyMs, header, layout), c.expectedFrame) << c.what;
  }
}

}  // namespace

}  // namespace hush
