// The output formats the reporting subcommands share.
#pragma once

#include <string>
#include <vector>

namespace hush {

enum class OutputFormat {
  kText,      ///< a line per file, then a line per gap, h:mm:ss.mmm
  kJson,      ///< JSON Lines: one object per input
  kCsv,       ///< a header, then a row per gap
  kAudacity,  ///< label-track text; one input only
  kCue,       ///< a cue sheet with a track per stretch of sound; one input only
};

// The names as the command line takes them, in the order above.
const std::vector<std::string>& OutputFormatNames();
// False for a name not in OutputFormatNames().
bool ParseOutputFormat(const std::string& name, OutputFormat& out);
// True for the formats that describe exactly one recording.
bool TakesOneInput(OutputFormat format);

}  // namespace hush
