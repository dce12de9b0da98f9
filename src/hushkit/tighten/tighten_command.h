// `hushkit tighten`: shortens the long pauses of one recording into a new
// file, and prints the edit list.
#pragma once

#include <string>

#include "hushkit/common/options/detection_options.h"
#include "hushkit/common/options/output_format.h"

namespace hush {

struct TightenOptions {
  DetectionOptions detection;  ///< what counts as a silence, as gaps finds them
  double maxSilence = 0.5;   ///< an inner silence keeps this much, seconds
  double ends = -1;          ///< silence kept at the start and end, seconds; < 0 for maxSilence
  bool onlyEnds = false;     ///< shorten only the silences at the start and the end
  double crossfade = 0;      ///< each splice is mixed over this long, seconds; 0 for plain cuts
  bool stripMetadata = false;  ///< write only fmt and data
  std::string output;        ///< the file written
  bool force = false;        ///< an existing regular file may be replaced
  OutputFormat format = OutputFormat::kText;  ///< the edit list: text, json or audacity
  std::string file;          ///< the recording
};

// Exit status: 0 written, 1 the input failed, 2 usage error.
int RunTighten(const TightenOptions& options);

}  // namespace hush
