// `hushkit split`: cuts recordings into pieces at their silences, each piece
// a WAV file of its own, written safely.
#pragma once

#include <string>
#include <vector>

#include "hushkit/common/detection_options.h"
#include "hushkit/common/output_format.h"

namespace hush {

struct SplitOptions {
  DetectionOptions detection;  ///< what counts as a silence to cut at
  double keep = 0.2;           ///< silence a piece keeps on each side, seconds
  double minPiece = 0;         ///< shorter stretches are joined to a neighbour, seconds
  std::string gapList;         ///< cut at this hushfind gap list's gaps instead of scanning; empty to scan
  std::string outputDirectory;  ///< where pieces go; empty for each input's own directory
  bool force = false;          ///< existing pieces may be replaced
  OutputFormat format = OutputFormat::kText;  ///< text or json
  std::vector<std::string> files;  ///< recordings, in the order given
};

// Exit status: 0 every input handled, 1 any input failed, 2 usage error.
int RunSplit(const SplitOptions& options);

}  // namespace hush
