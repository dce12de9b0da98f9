// Recordings with silences planted at known frames, in any format, and a
// chunk walk of their own to find a file's samples: for the end-to-end cases
// of the commands that cut at silences (split, tighten).
#pragma once

#include <cstdint>
#include <vector>

#include "support/riff_fixture.h"
#include "support/wav_fixture.h"

namespace hush {

struct FrameSpan {
  uint64_t start;  ///< first frame
  uint64_t end;    ///< frame after the last
};

// A recording whose frames are silent (every channel well below -50 dBFS)
// exactly in `silences` and loud elsewhere (at least one channel, chosen at
// random, well above it), with random values in both.
struct Planted {
  RiffWave wave;              ///< the layout, extra chunks included
  uint64_t frames = 0;        ///< frames in the data
  Bytes data;                 ///< the data chunk's body
  std::vector<bool> silent;   ///< per frame: planted silent
  Bytes File() const { return RiffWaveFile(wave, data); }
};
Planted PlantSilences(const RiffWave& wave, uint64_t frames, const std::vector<FrameSpan>& silences, uint32_t seed);

// The body of a RIFF file's data chunk, found by walking its chunks; empty
// when there is none.
Bytes DataChunkOf(const Bytes& file);

}  // namespace hush
