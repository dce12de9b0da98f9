// The peak level of short windows of a recording, for --max-piece's search
// for the quietest place to cut. Reads blocks of its samples as asked: the
// file's bytes for WAV, the decoder's for other formats.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/byte_source.h"
#include "engine/wav_reader.h"

namespace hush {

class WindowPeaks {
 public:
  WindowPeaks(ByteSource& samples, const WavLayout& layout, uint64_t window);

  // The largest |value| of any channel in frames [w, w + window), as a
  // fraction of full scale; NaN and infinities count as infinitely loud.
  // Frames past the end count as silent. Faster for windows asked in order.
  double operator()(uint64_t w);

  // False once a read came up short (the file shrank): peaks are then 0.
  bool ok() const { return ok_; }

 private:
  ByteSource& samples_;        ///< the recording's frames, as Recording::Frames gives them
  const WavLayout& layout_;    ///< how it is stored
  uint64_t window_;            ///< frames per window
  uint64_t first_ = 0;         ///< first frame held in block_
  uint64_t held_ = 0;          ///< frames held in block_
  std::vector<unsigned char> block_;  ///< frames read ahead
  bool ok_ = true;             ///< every read so far gave what was asked
};

}  // namespace hush
