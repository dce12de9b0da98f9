// Lays out and draws the picture `plot` writes: a title, one lane per
// channel with its min/max envelope and threshold lines, the silences shaded
// across the lanes, and a time axis.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/envelope.h"
#include "engine/silence_scan.h"
#include "engine/wav_reader.h"

namespace hush {

// Where things go in a picture `width` px wide. The height follows from the
// width alone, so the size never depends on the recording's length.
struct PlotGeometry {
  int width = 0;            ///< picture width, px
  int height = 0;           ///< picture height, px
  double left = 0;          ///< x of the first envelope column
  double top = 0;           ///< y of the first lane's top edge
  uint32_t columns = 0;     ///< envelope columns, one per px between the margins
  double lanesHeight = 0;   ///< from the first lane's top to the last lane's bottom, px
};

PlotGeometry PlotGeometryFor(int width);

struct PlotData {
  std::string name;               ///< file name shown in the title
  WavLayout layout;               ///< format, rate, channels and length for the title and the axis
  Envelope envelope;              ///< geometry.columns columns
  std::vector<FrameRun> silences; ///< shaded, in frames
  bool hasThreshold = false;      ///< draw threshold lines
  double thresholdDb = -50;       ///< level of the lines, dBFS
  double hysteresisDb = 0;        ///< above the threshold, where sound starts: a second pair of lines when > 0, dB
  std::vector<double> centres;    ///< per channel, the centre the lines are drawn around (its DC offset), full scale; empty for 0
  std::vector<bool> counted;      ///< per channel, whether it counts (no lines when not); empty for every channel
  std::string caption;            ///< second title line: where the silences come from
};

// A width in px that `text` at `fontSize` px does not exceed in common sans
// fonts, bold included (it errs wide): per-character widths a little above
// DejaVu Sans Bold's, the widest of them.
double EstimatedTextWidth(const std::string& text, double fontSize);

struct HeaderLine {
  std::string text;      ///< as drawn, before XML escaping
  double y = 0;          ///< baseline, px
  bool title = false;    ///< a title line (bold); else a caption line
  double fontSize = 12;  ///< px
};

// Where the title and the caption go in a picture `width` px wide. Each on
// one line above the lanes when it fits there (title 14 px, caption 12 px);
// otherwise both use the whole width at 12 px and wrap, the title at its
// separators, the caption at spaces, and a name longer than a line at
// character boundaries: nothing is cut. Up to three lines fit the usual
// header; each one more makes the picture taller.
struct HeaderLayout {
  double x = 0;                   ///< left edge of every line, px
  std::vector<HeaderLine> lines;  ///< title lines first
  double extra = 0;               ///< px the picture grows by, 0 for three lines or fewer
};

HeaderLayout LayOutHeader(int width, const PlotData& data);

// The SVG document; the header may make it taller than `geometry` says.
std::string DrawPlot(const PlotGeometry& geometry, const PlotData& data);

}  // namespace hush
