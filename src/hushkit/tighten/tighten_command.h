// `hushkit tighten`: shortens the long pauses of one recording into a new
// file, and prints the edit list.
#pragma once

#include <cstdint>
#include <string>

#include "hushkit/common/options/detection_options.h"
#include "hushkit/common/options/output_format.h"

namespace hush {

struct TightenOptions {
  DetectionOptions detection;  ///< what counts as a silence, as gaps finds them
  double maxSilence = -1;    ///< an inner silence keeps at most this much, seconds; < 0 when not given
  uint32_t compressMillionths = 0;  ///< --compress P as P × 10,000: the share of an inner silence kept; 0 when not given
  double ends = -1;          ///< silence kept at the start and end, seconds; < 0 for maxSilence (or its default)
  bool onlyEnds = false;     ///< shorten only the silences at the start and the end
  double crossfade = 0;      ///< each splice is mixed over this long, seconds; 0 for plain cuts
  bool stripMetadata = false;  ///< write only fmt and data
  std::string output;        ///< the file written; "-" for standard output
  std::string editList;      ///< the file the edit list goes to; empty for standard output (standard error with -o -)
  bool force = false;        ///< an existing regular file may be replaced
  OutputFormat format = OutputFormat::kText;  ///< the edit list: text, json or audacity
  std::string file;          ///< the recording
};

// Reads --compress P: a percentage with 0 < P <= 100, to 0.0001, with or
// without a '%' after it, into millionths (P × 10,000). False, with `error`
// set, for any other text.
bool ParseCompressPercent(const std::string& text, uint32_t& millionths, std::string& error);

// Exit status: 0 written, 1 the input failed, 2 usage error.
int RunTighten(const TightenOptions& options);

}  // namespace hush
