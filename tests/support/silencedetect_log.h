// The silences that ffmpeg's silencedetect filter reports on stderr, read
// back for the cases that cross-check hushkit against it.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace hush {

struct Silence {
  double start;  ///< seconds
  double end;    ///< seconds; -1 when silencedetect gave none (silence to the end)
};

// The silence_start / silence_end values of silencedetect's log, in order.
inline std::vector<Silence> ParseSilencedetect(const std::string& log) {
  std::vector<Silence> silences;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t start = line.find("silence_start: ");
    const size_t end = line.find("silence_end: ");
    if (start != std::string::npos) silences.push_back({std::strtod(line.c_str() + start + 15, nullptr), -1});
    if (end != std::string::npos && !silences.empty()) silences.back().end = std::strtod(line.c_str() + end + 13, nullptr);
  }
  return silences;
}

}  // namespace hush
