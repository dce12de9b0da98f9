// ffmpeg's silencedetect as the peer that hushkit's times are held against,
// for the formats that ffmpeg reads.
#pragma once

#include <string>
#include <vector>

namespace hush {

struct PeerSilence {
  double start;  ///< seconds
  double end;    ///< seconds; -1 when the silence runs to the end
};

// The silence_start / silence_end values of silencedetect's log, in order.
std::vector<PeerSilence> ParseSilencedetectLog(const std::string& log);

// Runs `ffmpeg -i FILE -af silencedetect=noise=DB:d=SECONDS -f null -` in
// `directory`; false when ffmpeg fails.
bool PeerSilences(const std::string& directory, const std::string& file, double noiseDb, double seconds,
                  std::vector<PeerSilence>& silences, std::string& log);

}  // namespace hush
