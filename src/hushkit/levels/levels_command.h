// `hushkit levels`: how loud each recording is, and which thresholds suit it.
#pragma once

#include <string>
#include <vector>

#include "hushkit/common/options/detection_options.h"
#include "hushkit/common/inputs/input_list.h"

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

// Exit status: 0 every input handled, 1 any input failed.
int RunLevels(const LevelsOptions& options);

}  // namespace hush
