/*
 * Builds PCM wave files in memory from a list of timed stretches, with uniform noise in every
 * frame and a sine added where a stretch is sound, and lists the pauses of the same plan. Both
 * functions add up the stretch lengths the same way and turn them into frames with one rounding
 * helper, so a reported pause starts and ends on the very frames where the file changes.
 */
#include "hushkit/levels/levels_fixture.h"

#include <cmath>

#include "support/riff_fixture.h"

namespace hush {

namespace {

uint64_t Frame(double seconds, uint32_t rate) { return static_cast<uint64_t>(std::llround(seconds * rate)); }

}  // namespace

std::vector<PlantedStretch> StandardStretches() {
  return {{0.7, false}, {1.2, true}, {0.8, false}, {0.9, true}, {0.2, false},
          {1.0, true},  {1.5, false}, {0.6, true}, {0.55, false}, {1.1, true}};
}

Bytes PlantedTakeFile(const PlantedTake& take) {
  const double full = take.bits == 8 ? 128 : 32768;
  // At -50 dB and 16 bits this is 0.0031623 × 32768, rounded to 104; at 8 bits 0.405 rounds to 0,
  // and the draw below then gives 0.
  const int64_t noise = std::llround(std::pow(10.0, take.floorDb / 20) * full);
  const double tone = std::pow(10.0, take.soundDb / 20) * (full - 1);
  // The fixed seed makes the same take give the same bytes on each call.
  uint64_t state = 12345;
  const auto random = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return state >> 33;
  };
  std::vector<int64_t> values;
  double at = 0;
  for (const PlantedStretch& stretch : take.stretches) {
    // Neighbours share the rounded edge, so no frame is lost or written twice.
    const uint64_t from = Frame(at, take.rate), to = Frame(at + stretch.seconds, take.rate);
    for (uint64_t f = from; f < to; ++f) {
      for (uint16_t c = 0; c < take.channels; ++c) {
        int64_t v = static_cast<int64_t>(random() % static_cast<uint64_t>(2 * noise + 1)) - noise;
        // 220 Hz from each stretch's start, so sound begins at a zero crossing.
        if (stretch.sound) v += std::llround(tone * std::sin(2 * M_PI * 220.0 * static_cast<double>(f - from) / take.rate));
        values.push_back(take.bits == 8 ? v + 128 : v);
      }
    }
    at += stretch.seconds;
  }
  RiffWave wave;
  wave.sampleRate = take.rate;
  wave.channels = take.channels;
  wave.containerBits = take.bits;
  return RiffWaveFile(wave, PackInts(values, take.bits));
}

std::vector<PlantedPause> PlantedPauses(const PlantedTake& take, double minSeconds) {
  std::vector<PlantedPause> pauses;
  double at = 0;
  for (const PlantedStretch& stretch : take.stretches) {
    if (!stretch.sound && stretch.seconds >= minSeconds)
      pauses.push_back({Frame(at, take.rate), Frame(at + stretch.seconds, take.rate)});
    at += stretch.seconds;
  }
  return pauses;
}

}  // namespace hush
