// `hushkit gaps`: the silences of WAV files, in true time.
#pragma once

#include <string>
#include <vector>

#include "hushkit/common/options/detection_options.h"
#include "hushkit/common/inputs/input_list.h"
#include "hushkit/common/options/output_format.h"

namespace hush {

struct GapsOptions {
  DetectionOptions detection;              ///< what counts as a silence
  OutputFormat format = OutputFormat::kText;  ///< how results are written
  bool recursive = false;                  ///< directories count with their subdirectories
  unsigned jobs = 0;                       ///< threads in all; 0 for the number of cores
  std::vector<std::string> paths;          ///< files and directories, in the order given
  InputSelection selection;                ///< --files-from, --shard, --skip-done
  bool events = false;                     ///< --events: each silence as it is found, from one file or stream
  bool formatGiven = false;                ///< --format was on the command line
};

// Exit status: 0 every input handled, 1 any input failed, 2 usage error.
int RunGaps(const GapsOptions& options);

}  // namespace hush
