// `hushkit plot`: an SVG picture of a recording, its envelope per channel,
// the threshold and the silences.
#pragma once

#include <cstdint>
#include <string>

#include "hushkit/common/options/detection_options.h"

namespace hush {

struct PlotOptions {
  DetectionOptions detection;    ///< the silences shaded; its threshold is also the level of the lines
  std::string gapList;           ///< shade this hushfind gap list's gaps instead of detecting; empty to detect
  int width = 1200;              ///< picture width, px
  std::string output;            ///< the SVG file; empty for STEM.svg beside the input, "-" for stdout
  bool force = false;            ///< an existing output may be replaced
  std::string file;              ///< the recording
};

constexpr int kMinPlotWidth = 200;
constexpr int kMaxPlotWidth = 20000;

// The default picture for a recording: its name without the last extension,
// then ".svg", in the same directory.
std::string DefaultPlotPath(const std::string& input);

// Exit status: 0 the picture was written, 1 it was not, 2 usage error.
int RunPlot(const PlotOptions& options);

}  // namespace hush
