// What the split end-to-end cases share beyond the planted takes: the layout
// a piece must have, and the pieces read back from split's JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/planted_take.h"

namespace hush {

// The same layout with no other chunk and a plain RIFF header: what a piece
// of `wave` must look like, give or take its data.
RiffWave PieceLayout(RiffWave wave);

struct PieceLine {
  std::string path;  ///< as split reports it
  FrameSpan frames;  ///< the input's frames it holds
};

// The pieces of one JSON line of split; false with `error` when it holds an
// error or cannot be read.
bool ParsePieces(const std::string& jsonLine, std::vector<PieceLine>& pieces, std::string& error);

}  // namespace hush
