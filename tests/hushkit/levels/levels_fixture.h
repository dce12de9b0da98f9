// Recordings with a known noise floor and known pauses, for the levels and
// plot cases: noise at the floor everywhere, tones a known level louder in
// the sound, nothing but the noise in the pauses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/wav_fixture.h"

namespace hush {

struct PlantedStretch {
  double seconds;  ///< length
  bool sound;      ///< a tone over the noise; else the noise alone
};

struct PlantedTake {
  uint32_t rate = 44100;
  uint16_t channels = 1;
  uint16_t bits = 16;      ///< 8 or 16
  double floorDb = -50;    ///< peak of the uniform noise, dBFS
  double soundDb = -20;    ///< peak of the tone, dBFS
  std::vector<PlantedStretch> stretches;  ///< in time order
};

struct PlantedPause {
  uint64_t start;  ///< first frame of the pause
  uint64_t end;    ///< frame after its last one
};

// Pauses 0.7, 0.8, 0.2 (too short to count), 1.5 and 0.55 s between five
// stretches of sound, the first pause at the very start; 8.55 s in all.
std::vector<PlantedStretch> StandardStretches();

// The WAV file (canonical 44-byte header, which hushfind reads too).
Bytes PlantedTakeFile(const PlantedTake& take);

// The pauses of at least `minSeconds`, in frames.
std::vector<PlantedPause> PlantedPauses(const PlantedTake& take, double minSeconds);

}  // namespace hush
