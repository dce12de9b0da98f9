// `hushkit levels`: how loud each recording is, and which thresholds suit it.
#pragma once

#include <string>
#include <vector>

#include "engine/recording.h"
#include "hushkit/common/options/detection_options.h"
#include "hushkit/common/inputs/input_list.h"
#include "hushkit/levels/levels_report.h"

namespace hush {

enum class LevelsFormat {
  kText,  ///< a block per file with the histogram drawn as bars
  kJson,  ///< JSON Lines: one object per input
};

struct LevelsOptions {
  DetectionOptions detection;                 ///< its minSilence gives the hushfind -s shown; channels and removeDc what is measured
  LevelsFormat format = LevelsFormat::kText;  ///< how results are written
  unsigned jobs = 0;                          ///< threads; 0 for the number of cores
  std::vector<std::string> paths;             ///< files (or directories of them), in the order given
  InputSelection selection;                   ///< --files-from, --shard, --skip-done
};

// Measures `recording` as levels does, on up to `jobs` threads, writing
// nothing: fills `result` but its path, its warnings with the reader's
// repairs (those of a stream's end too). False, with result.error, when a
// channel of `detection` is past the recording's or it cannot be read. The
// silent channels' warnings are SilentChannelWarnings(result.report).
bool MeasureLevels(Recording& recording, const DetectionOptions& detection, unsigned jobs, LevelsResult& result);

// Exit status: 0 every input handled, 1 any input failed.
int RunLevels(const LevelsOptions& options);

}  // namespace hush
