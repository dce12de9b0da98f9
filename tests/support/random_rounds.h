// What the random rounds that hold a scan to its reference draw alike:
// the encodings they cycle through, and which channels count and where
// each one's centre lies.
#pragma once

#include <cstdint>
#include <random>

#include "engine/silence_scan.h"
#include "engine/wav_reader.h"

namespace hush {

// Every encoding a scan reads, in the order the rounds take them.
extern const SampleEncoding kEveryEncoding[8];

// With odds 1 in `countedOneIn`, a random set of counted channels (at least
// one); then with odds 1 in `centresOneIn`, a random centre per channel,
// within a tenth of full scale.
void DrawChannelRule(std::mt19937& random, uint16_t channels, uint64_t countedOneIn, uint64_t centresOneIn,
                     Detection& detection);

}  // namespace hush
