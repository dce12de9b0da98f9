// ffmpeg's silencedetect filter run on a file, and the silences it reports
// on stderr read back, for the cases that cross-check hushkit against it.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/tool_run.h"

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

// Runs ffmpeg's silencedetect on `path` (relative to `here`'s working
// directory) with `noise` (say "-40dB") and a minimum of `seconds`; the log
// is on stderr.
inline RunResult RunSilencedetect(const std::string& path, const std::string& noise, const std::string& seconds,
                                  const RunOptions& here) {
  return RunProgram({"ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af",
                     "silencedetect=noise=" + noise + ":d=" + seconds, "-f", "null", "-"},
                    here);
}

// The silences silencedetect finds in `file` in `directory` at `noiseDb`
// for at least `seconds`; false, with the log, when ffmpeg fails.
inline bool PeerSilences(const std::string& directory, const std::string& file, double noiseDb, double seconds,
                         std::vector<Silence>& silences, std::string& log) {
  RunOptions here;
  here.workingDirectory = directory;
  const RunResult peer = RunSilencedetect(file, std::to_string(noiseDb) + "dB", std::to_string(seconds), here);
  log = peer.err;
  if (peer.status != 0) return false;
  silences = ParseSilencedetect(peer.err);
  return true;
}

}  // namespace hush
