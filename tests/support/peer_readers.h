// What sox and ffprobe, two readers that share no code with ours, say a
// written WAV file holds: for the cases that check split's pieces and
// tighten's output in real programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/tool_run.h"

namespace hush {

struct PeerReaders {
  bool sox = false;      ///< soxi (or sox) runs here
  bool ffprobe = false;  ///< ffprobe runs here
};

// Which of the two are installed; a case skips, saying so, when neither is.
inline PeerReaders InstalledPeerReaders() {
  PeerReaders readers;
  readers.sox = ProgramRuns("soxi", "--version") || ProgramRuns("sox", "--version");
  readers.ffprobe = ProgramRuns("ffprobe", "-version");
  return readers;
}

// What both must read in the file.
struct PeerReading {
  uint64_t frames;           ///< frames in the data chunk
  uint32_t sampleRate;       ///< frames a second
  uint16_t channels;
  const char* soxEncoding;   ///< what soxi -e must say; null where sox refuses the format
  const char* ffprobeCodec;  ///< what ffprobe must call the samples; null where it misreads the format
};

// Each installed reader that takes the format sees `expected` in `path`
// (relative to `here`'s working directory). `what` names the case.
inline void ExpectPeersRead(const PeerReaders& readers, const std::string& path, const RunOptions& here,
                            const PeerReading& expected, const std::string& what) {
  const std::string frames = std::to_string(expected.frames);
  if (readers.sox && expected.soxEncoding) {
    EXPECT_EQ(SoxiAnswer("-s", path, here), frames) << what;
    EXPECT_EQ(SoxiAnswer("-r", path, here), std::to_string(expected.sampleRate)) << what;
    EXPECT_EQ(SoxiAnswer("-c", path, here), std::to_string(expected.channels)) << what;
    EXPECT_EQ(SoxiAnswer("-e", path, here), expected.soxEncoding) << what;
  }
  if (readers.ffprobe && expected.ffprobeCodec) {
    const RunResult probe = ProbeStreams(path, here);
    EXPECT_EQ(probe.status, 0) << what << ": " << probe.err;
    EXPECT_EQ(probe.out, std::string("codec_name=") + expected.ffprobeCodec + "\nsample_rate=" +
                             std::to_string(expected.sampleRate) + "\nchannels=" + std::to_string(expected.channels) +
                             "\nduration_ts=" + frames + "\n")
        << what << ": " << probe.err;
  }
}

}  // namespace hush
