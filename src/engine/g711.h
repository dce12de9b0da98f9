// G.711 µ-law and A-law, as telephony WAV files store them (format tags 7
// and 6): one byte a value, decoded to 16-bit linear through the standard
// tables, generated here from the companding rule, and encoded from it.
#pragma once

#include <array>
#include <cstdint>

namespace hush {

namespace g711 {

// µ-law: the byte is stored inverted; 3 bits of segment, 4 of step, with a
// bias of 0x84 so that segments join. 0xFF and 0x7F are zero, 0x80 and 0x00
// are ±32124.
constexpr int16_t MuLawToLinear(uint8_t stored) {
  const int u = static_cast<uint8_t>(~stored);
  const int exponent = (u >> 4) & 7;
  const int magnitude = ((((u & 0x0F) << 3) + 0x84) << exponent) - 0x84;
  return static_cast<int16_t>((u & 0x80) != 0 ? -magnitude : magnitude);
}

// A-law: the even bits are stored inverted (XOR 0x55); a set top bit is
// positive. 0xD5 and 0x55 are ±8, 0xAA and 0x2A are ±32256.
constexpr int16_t ALawToLinear(uint8_t stored) {
  const int a = stored ^ 0x55;
  const int exponent = (a >> 4) & 7;
  const int step = (a & 0x0F) << 4;
  const int magnitude = exponent == 0 ? step + 8 : (step + 0x108) << (exponent - 1);
  return static_cast<int16_t>((a & 0x80) != 0 ? magnitude : -magnitude);
}

// The code of a 16-bit linear value, by G.711's segments over its
// magnitude: the 14-bit µ-law and 13-bit A-law decision levels, scaled by 4
// and by 8, so that v and -v take mirrored codes. Every code's own value
// encodes to it again, but µ-law's -0 (0x7F), which encodes as +0 (0xFF).
constexpr uint8_t LinearToMuLaw(int16_t value) {
  const int whole = value < 0 ? -value : value;
  // With the bias, the top bit of a segment-e value is bit 7 + e.
  const int biased = (whole < 32635 ? whole : 32635) + 0x84;
  int exponent = 7;
  while (exponent > 0 && (biased & (0x80 << exponent)) == 0) --exponent;
  const int step = (biased >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~((value < 0 ? 0x80 : 0) | (exponent << 4) | step));
}

constexpr uint8_t LinearToALaw(int16_t value) {
  const int whole = value < 0 ? -value : value;
  const int magnitude = whole < 32767 ? whole : 32767;
  // Segments 0 and 1 share the step of 16; from 1 on, the top bit is 7 + e.
  int exponent = 7;
  while (exponent > 0 && (magnitude & (0x80 << exponent)) == 0) --exponent;
  const int step = (magnitude >> (exponent == 0 ? 4 : exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(((value < 0 ? 0 : 0x80) | (exponent << 4) | step) ^ 0x55);
}

template <int16_t (*Decode)(uint8_t)>
constexpr std::array<int16_t, 256> Table() {
  std::array<int16_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = Decode(static_cast<uint8_t>(i));
  return table;
}

// Every byte's linear value, computed at compile time.
constexpr std::array<int16_t, 256> kMuLaw = Table<MuLawToLinear>();
constexpr std::array<int16_t, 256> kALaw = Table<ALawToLinear>();

}  // namespace g711

}  // namespace hush
