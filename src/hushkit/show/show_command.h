// `hushkit show`: hushfind's gap lists in true time, against the recording
// they were made from.
#pragma once

#include <string>
#include <vector>

#include "hushkit/common/inputs/input_list.h"
#include "hushkit/common/options/output_format.h"

namespace hush {

struct ShowOptions {
  std::string wav;                            ///< the recording, when given; else found by name
  OutputFormat format = OutputFormat::kText;  ///< how results are written
  std::vector<std::string> gapLists;          ///< gap list files, in the order given
  InputSelection selection;                   ///< --files-from and --null: more gap lists, after those
};

// Exit status: 0 every gap list handled, 1 any failed, 2 usage error.
int RunShow(const ShowOptions& options);

}  // namespace hush
