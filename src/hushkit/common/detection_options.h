// What counts as a silence: the options of every command that scans. The
// command line fills one of these for gaps, split, plot and levels alike, so
// a new detection option is a new member here and one declaration there.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "hushkit/common/threshold_option.h"

namespace hush {

struct DetectionOptions {
  Threshold threshold;             ///< silence lies below this level
  double minSilence = 0.5;         ///< shortest silence, seconds
  std::vector<std::string> given;  ///< the detection options on the command line, by name (e.g. "--threshold")

  // Whether option `name` (e.g. "--min-silence") was on the command line.
  bool Given(const std::string& name) const { return std::find(given.begin(), given.end(), name) != given.end(); }
};

}  // namespace hush
