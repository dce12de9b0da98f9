/*
 * Generates sample data whose silent frames are known beforehand, and extracts the data chunk from
 * a finished WAV file. PlantSilences() first marks the silent frames, then draws a value for every
 * channel of every frame and packs them in the layout the wave describes.
 */
#include "support/planted_take.h"

#include <algorithm>
#include <random>
#include <string>

namespace hush {

namespace {

uint32_t Le32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

// Tag 3 means float by itself; 0xFFFE leaves that to the subformat.
bool IsFloatLayout(const RiffWave& wave) { return wave.formatTag == 3 || (wave.formatTag == 0xFFFE && wave.floatSubFormat); }

}  // namespace

Planted PlantSilences(const RiffWave& wave, uint64_t frames, const std::vector<FrameSpan>& silences, uint32_t seed) {
  Planted p;
  p.wave = wave;
  p.frames = frames;
  p.silent.assign(frames, false);
  for (const FrameSpan& s : silences) {
    // The end is exclusive, and spans running past the last frame are cut off there.
    for (uint64_t f = s.start; f < s.end && f < frames; ++f) p.silent[f] = true;
  }
  std::mt19937 random(seed);
  const bool isFloat = IsFloatLayout(wave);
  const uint16_t bits = wave.containerBits;
  // Quiet values stay below -60 dBFS, loud ones above -20 dBFS.
  auto intValue = [&](bool loud) -> int64_t {
    const int64_t full = bits == 8 ? 128 : int64_t{1} << (bits - 1);
    const int64_t quietMax = full / 1000;
    // For 16 bits, full is 32768: quiet magnitudes are 0 to 32, loud ones 3276 to 32767, so
    // neither sign overflows. For 8 bits quietMax is 0, so silence is exactly 128.
    const int64_t magnitude = loud ? full / 10 + static_cast<int64_t>(random() % static_cast<uint64_t>(full - full / 10))
                                   : static_cast<int64_t>(random() % static_cast<uint64_t>(quietMax + 1));
    const int64_t v = random() % 2 ? magnitude : -magnitude;
    return bits == 8 ? 128 + v : v;
  };
  auto floatValue = [&](bool loud) -> double {
    const double unit = static_cast<double>(random()) / 4294967296.0;
    const double magnitude = loud ? 0.1 + 0.89 * unit : 0.0009 * unit;
    return random() % 2 ? magnitude : -magnitude;
  };
  std::vector<int64_t> ints;
  std::vector<double> floats;
  for (uint64_t f = 0; f < frames; ++f) {
    // One channel is picked to be loud, so a frame outside the silences is never quiet in all
    // channels, though the others often are. The wave needs at least one channel, or this divides
    // by zero.
    const uint16_t loudChannel = static_cast<uint16_t>(random() % wave.channels);
    for (uint16_t c = 0; c < wave.channels; ++c) {
      const bool loud = !p.silent[f] && (c == loudChannel || random() % 2 == 0);
      if (isFloat) {
        floats.push_back(floatValue(loud));
      } else {
        ints.push_back(intValue(loud));
      }
    }
  }
  p.data = isFloat ? PackFloats(floats, bits) : PackInts(ints, bits);
  return p;
}

Bytes DataChunkOf(const Bytes& file) {
  if (file.size() < 12) return {};
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t size = Le32(file, at + 4);
    if (std::string(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4) == "data") {
      // A size that reaches past the end of the file is cut to the bytes present.
      const size_t end = std::min(file.size(), at + 8 + static_cast<size_t>(size));
      return Bytes(file.begin() + static_cast<long>(at) + 8, file.begin() + static_cast<long>(end));
    }
    // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + static_cast<size_t>(size) + (size & 1u);
  }
  return {};
}

}  // namespace hush
