// The unit every command speaks in: a run of frames of one recording.
#pragma once

#include <cstdint>

namespace hush {

// A run of frames [start, end).
struct FrameRun {
  uint64_t start;  ///< first frame of the run
  uint64_t end;    ///< frame after its last one
};

}  // namespace hush
