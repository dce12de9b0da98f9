/*
 * Draws the optional per-channel settings of a Detection from the caller's generator, which moves
 * on with each draw, and holds the table of encodings.
 */
#include "support/random_rounds.h"

namespace hush {

const SampleEncoding kEveryEncoding[8] = {SampleEncoding::kUnsigned8, SampleEncoding::kSigned16,
                                          SampleEncoding::kSigned24,  SampleEncoding::kSigned32,
                                          SampleEncoding::kFloat32,   SampleEncoding::kFloat64,
                                          SampleEncoding::kMuLaw8,    SampleEncoding::kALaw8};

void DrawChannelRule(std::mt19937& random, uint16_t channels, uint64_t countedOneIn, uint64_t centresOneIn,
                     Detection& detection) {
  auto below = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); };
  if (below(countedOneIn) == 0) {
    detection.counted.resize(channels);
    for (uint16_t c = 0; c < channels; ++c) detection.counted[c] = below(3) != 0;
    // The draws above can leave every channel out, so one is put back.
    detection.counted[below(channels)] = true;
  }
  if (below(centresOneIn) == 0) {
    // Draws 0 to 199 give centres from -0.100 to 0.099, appended to what is there.
    for (uint16_t c = 0; c < channels; ++c) detection.centres.push_back((static_cast<double>(below(200)) - 100) / 1000);
  }
}

}  // namespace hush
