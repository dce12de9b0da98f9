// A sample-by-sample gap scanner that follows the detection rules literally:
// the run counter steps once when a gap opens and twice for every later
// sample, and never wraps. The fast scanner must agree with it byte for byte.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "support/wav_fixture.h"

namespace hush {

using GapList = std::vector<std::pair<uint32_t, uint32_t>>;

// Scans a whole file image: header at byte 0, samples from byte 44.
GapList ReferenceScan(const Bytes& file, int32_t tolerance, int32_t minSamples);

}  // namespace hush
