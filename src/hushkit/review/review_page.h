// The review page: the data of one run, and the page's markup, style and
// script around it, in one HTML document with nothing outside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/envelope.h"
#include "hushkit/common/options/detection_options.h"
#include "engine/frame_run.h"

namespace hush {

struct ReviewData {
  std::string name;              ///< the recording's file name, for the title
  std::string commandPath;       ///< the recording as the shown commands name it
  std::string summary;           ///< the format line, as gaps prints it
  std::string optionsText;       ///< the options of the run, in words
  std::string audioUrl;          ///< what the <audio> element plays (relative URL or data URL)
  uint32_t sampleRate = 0;       ///< frames per second
  uint64_t frames = 0;           ///< frames in the recording
  unsigned channels = 0;         ///< channels in the recording
  DetectionOptions detection;    ///< the run's options, the threshold as used (each file's own with auto)
  bool automatic = false;        ///< the threshold was each file's own suggestion
  std::vector<FrameRun> silences;     ///< the run's exact silences
  Envelope envelope;                  ///< the overview, exact per column
  uint64_t windowFrames = 0;          ///< frames per peak window
  unsigned peakLanes = 0;             ///< peaks per window
  std::vector<unsigned char> peaks;   ///< window-major peak codes (see tuning_peak_table.h)
  std::vector<unsigned char> rmsCodes;  ///< with --measure rms: each peak window's RMS over every channel, in peak codes; empty otherwise
};

// The whole document.
std::string ReviewPage(const ReviewData& data);

// RFC 4648 base64 with padding.
std::string Base64(const unsigned char* bytes, size_t length);

}  // namespace hush
