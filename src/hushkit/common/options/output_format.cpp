/*
 * Maps output format names to OutputFormat values and tells which formats take one input.
 */
#include "hushkit/common/options/output_format.h"

namespace hush {

const std::vector<std::string>& OutputFormatNames() {
  // The order must match the enum, because ParseOutputFormat casts the index found here to
  // OutputFormat.
  static const std::vector<std::string> names{"text", "json", "csv", "audacity", "cue"};
  return names;
}

bool ParseOutputFormat(const std::string& name, OutputFormat& out) {
  const auto& names = OutputFormatNames();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      out = static_cast<OutputFormat>(i);
      return true;
    }
  }
  return false;
}

bool TakesOneInput(OutputFormat format) { return format == OutputFormat::kAudacity || format == OutputFormat::kCue; }

}  // namespace hush
