// Where `split` cuts one recording, once its silences are found: the plan
// of PlanDataSet with the quietest places --max-piece cuts at read from the
// recording. Shared by the command and by hushkit.split_points, which
// plans without writing.
#pragma once

#include <string>
#include <vector>

#include "engine/frame_run.h"
#include "engine/recording.h"
#include "hushkit/split/split_plan.h"

namespace hush {

// The options that shape the pieces, in seconds, as split takes them.
struct PieceOptions {
  double keep = 0.2;        ///< silence a piece keeps on each side, seconds
  double minPiece = 0;      ///< shorter stretches are joined to a neighbour, seconds
  double maxPiece = 0;      ///< longer pieces are cut where quietest, seconds; 0 for no limit
  double dropShorter = 0;   ///< pieces with less sound than this are dropped, seconds; 0 keeps all
};

// The pieces of `recording` cut at `silences`, and those dropped. False,
// with `error` set, when --max-piece is shorter than four cut windows at
// this rate (`tooShort` set: the options' fault for this input; `error`
// then says why without naming the option, which each caller spells) or the
// frames cannot be read.
bool PlanRecordingPieces(Recording& recording, const std::vector<FrameRun>& silences, const PieceOptions& options,
                         DataSetPlan& plan, std::string& error, bool& tooShort);

}  // namespace hush
