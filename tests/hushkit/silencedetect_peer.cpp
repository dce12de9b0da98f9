/*
 * Runs ffmpeg on one recording and turns the log it prints to standard error into times in
 * seconds, pairing each end with the latest start.
 */
#include "hushkit/silencedetect_peer.h"

#include <cstdlib>
#include <sstream>

#include "support/tool_run.h"

namespace hush {

std::vector<PeerSilence> ParseSilencedetectLog(const std::string& log) {
  std::vector<PeerSilence> silences;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t start = line.find("silence_start: ");
    const size_t end = line.find("silence_end: ");
    // 15 is the label's length, and strtod stops at the first character past the number. The -1
    // stays unless an end follows.
    if (start != std::string::npos) silences.push_back({std::strtod(line.c_str() + start + 15, nullptr), -1});
    // An end before the first start has no entry to close and is dropped.
    if (end != std::string::npos && !silences.empty()) silences.back().end = std::strtod(line.c_str() + end + 13, nullptr);
  }
  return silences;
}

bool PeerSilences(const std::string& directory, const std::string& file, double noiseDb, double seconds,
                  std::vector<PeerSilence>& silences, std::string& log) {
  RunOptions here;
  here.workingDirectory = directory;
  const RunResult peer = RunProgram({"ffmpeg", "-hide_banner", "-nostats", "-i", file, "-af",
                                     "silencedetect=noise=" + std::to_string(noiseDb) + "dB:d=" + std::to_string(seconds),
                                     "-f", "null", "-"},
                                    here);
  // Set before the status check, so a failed run still hands back its log, while silences keeps
  // its old contents.
  log = peer.err;
  if (peer.status != 0) return false;
  silences = ParseSilencedetectLog(peer.err);
  return true;
}

}  // namespace hush
