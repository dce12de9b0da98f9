/*
 * Turns a millisecond time into a value index, then a byte offset after the fixed header, and
 * finally a frame within the parsed layout.
 */
#include "legacy_time.h"

uint64_t LegacyValueIndex(uint32_t legacyMs, uint32_t headerRate) {
  if (headerRate == 0) return 0;
  if (headerRate >= 1000) return static_cast<uint64_t>(legacyMs) * (headerRate / 1000);
  // The least j with ⌊j × 1000 / rate⌋ = u is ⌈u × rate / 1000⌉.
  return (static_cast<uint64_t>(legacyMs) * headerRate + 999) / 1000;
}

uint64_t LegacyFrame(uint32_t legacyMs, const WaveHeader& header, const WavLayout& layout) {
  if (layout.blockAlign == 0) return 0;
  const uint64_t valueBytes = header.bitsPerSample == 8 ? 1 : 2;
  const uint64_t byte = kWaveHeaderSize + LegacyValueIndex(legacyMs, header.sampleRate) * valueBytes;
  // Unsigned subtraction below would wrap for a byte before the samples, so those give frame 0.
  if (byte <= layout.dataOffset) return 0;
  const uint64_t frame = (byte - layout.dataOffset) / layout.blockAlign;
  return frame < layout.frames ? frame : layout.frames;
}
