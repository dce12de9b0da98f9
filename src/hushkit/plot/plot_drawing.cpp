#include "hushkit/plot/plot_drawing.h"

#include <algorithm>
#include <cmath>

#include "hushkit/common/number_format.h"
#include "hushkit/plot/plot_axis.h"
#include "hushkit/plot/svg_picture.h"

namespace hush {

namespace {

constexpr double kLeftMargin = 64;    ///< room for lane labels
constexpr double kRightMargin = 36;  ///< room for half of the last time label
constexpr double kTopMargin = 52;     ///< room for the title and the caption
constexpr double kBottomMargin = 40;  ///< room for the time axis
constexpr double kLaneGap = 6;        ///< between lanes, px
constexpr double kMinTickSpacing = 90;  ///< px between time labels, at least

const char* const kFont = "sans-serif";
const char* const kEnvelopeColour = "#1f5fa8";
const char* const kGapColour = "#f5b700";
const char* const kThresholdColour = "#d62828";

// Lanes of the envelope: top edge and height.
struct Lane {
  double top;
  double height;
  double Centre() const { return top + height / 2; }
  // y of value v (fraction of full scale), clamped to the lane.
  double Y(double v) const { return Centre() - std::max(-1.0, std::min(1.0, v)) * height / 2; }
};

std::vector<Lane> LanesFor(const PlotGeometry& geometry, unsigned count) {
  count = std::max(1u, count);
  const double height = (geometry.lanesHeight - kLaneGap * (count - 1)) / count;
  std::vector<Lane> lanes;
  for (unsigned i = 0; i < count; ++i) lanes.push_back({geometry.top + i * (height + kLaneGap), height});
  return lanes;
}

// x of frame `frame` on the axis.
double FrameX(const PlotGeometry& geometry, uint64_t frame, uint64_t frames) {
  if (frames == 0) return geometry.left;
  return geometry.left + static_cast<double>(geometry.columns) * static_cast<double>(frame) / static_cast<double>(frames);
}

std::string Title(const PlotData& data) {
  const WavLayout& layout = data.layout;
  return data.name + "  \xC2\xB7  " + (IsFloat(layout.encoding) ? "float " : "PCM ") +
         std::to_string(layout.containerBits) + "-bit  \xC2\xB7  " + std::to_string(layout.sampleRate) +
         " Hz  \xC2\xB7  " + std::to_string(layout.channels) + (layout.channels == 1 ? " channel" : " channels") +
         "  \xC2\xB7  " + ClockTime(layout.frames, layout.sampleRate);
}

void DrawEnvelope(SvgPicture& svg, const PlotGeometry& geometry, const Envelope& envelope, unsigned lane,
                  const Lane& where) {
  std::string path;
  for (uint32_t c = 0; c < envelope.columns && c < geometry.columns; ++c) {
    const ValueExtremes& e = envelope.At(lane, c);
    if (!e.HasValues()) continue;
    double high = where.Y(e.max), low = where.Y(e.min);
    // Anything at all is at least a pixel high, so silence still shows:
    // one whole pixel row, not two half-covered ones.
    if (low - high < 1) {
      high = std::min(std::floor((low + high) / 2), where.top + where.height - 1);
      low = high + 1;
    }
    const double x = geometry.left + c + 0.5;
    path += "M" + SvgNumber(x) + " " + SvgNumber(high) + "V" + SvgNumber(low);
  }
  if (!path.empty())
    svg.Path(path, {{"class", "envelope"}, {"fill", "none"}, {"stroke", kEnvelopeColour}, {"stroke-width", "1"}});
}

}  // namespace

PlotGeometry PlotGeometryFor(int width) {
  PlotGeometry geometry;
  geometry.width = width;
  geometry.height = std::max(240, std::min(1600, static_cast<int>(std::lround(width * 0.4))));
  geometry.left = kLeftMargin;
  geometry.top = kTopMargin;
  geometry.columns = static_cast<uint32_t>(std::max(1.0, width - kLeftMargin - kRightMargin));
  geometry.lanesHeight = geometry.height - kTopMargin - kBottomMargin;
  return geometry;
}

std::string DrawPlot(const PlotGeometry& geometry, const PlotData& data) {
  const WavLayout& layout = data.layout;
  const uint64_t frames = layout.frames;
  const std::vector<Lane> lanes = LanesFor(geometry, data.envelope.lanes);
  const double right = geometry.left + geometry.columns;
  const double bottom = geometry.top + geometry.lanesHeight;

  SvgPicture svg(geometry.width, geometry.height);
  svg.Rect(0, 0, geometry.width, geometry.height, {{"fill", "#ffffff"}});
  svg.BeginGroup({{"font-family", kFont}, {"fill", "#222222"}});
  svg.Text(geometry.left, 20, Title(data), {{"class", "title"}, {"font-size", "14"}, {"font-weight", "bold"}});
  svg.Text(geometry.left, 40, data.caption, {{"class", "caption"}, {"font-size", "12"}});
  svg.EndGroup();

  // Lane backgrounds, then the silences over them, then the lines and the
  // envelope on top.
  for (const Lane& lane : lanes) svg.Rect(geometry.left, lane.top, geometry.columns, lane.height, {{"fill", "#f2f2f2"}});
  svg.BeginGroup({{"class", "gaps"}, {"fill", kGapColour}, {"fill-opacity", "0.45"}});
  for (const FrameRun& gap : data.silences) {
    const double x0 = FrameX(geometry, gap.start, frames), x1 = FrameX(geometry, gap.end, frames);
    svg.Rect(x0, geometry.top, std::max(x1 - x0, 0.0), geometry.lanesHeight,
             {{"class", "gap"},
              {"data-start", FixedSeconds(gap.start, layout.sampleRate, 6)},
              {"data-end", FixedSeconds(gap.end, layout.sampleRate, 6)}});
  }
  svg.EndGroup();

  const double amplitude = std::pow(10.0, data.thresholdDb / 20.0);
  for (size_t i = 0; i < lanes.size(); ++i) {
    const Lane& lane = lanes[i];
    // On a pixel row's middle, so the 1 px line stays crisp.
    const double centreRow = std::floor(lane.Centre()) + 0.5;
    svg.Line(geometry.left, centreRow, right, centreRow, {{"stroke", "#b0b0b0"}, {"stroke-width", "1"}});
    if (data.hasThreshold) {
      svg.BeginGroup({{"class", "threshold"}, {"stroke", kThresholdColour}, {"stroke-width", "1"},
                      {"stroke-dasharray", "6 4"}});
      for (const double v : {amplitude, -amplitude}) svg.Line(geometry.left, lane.Y(v), right, lane.Y(v), {});
      svg.EndGroup();
    }
    DrawEnvelope(svg, geometry, data.envelope, static_cast<unsigned>(i), lane);
    const std::string label = data.envelope.lanes == 1 && layout.channels > 1
                                  ? "ch 1-" + std::to_string(layout.channels)
                                  : "ch " + std::to_string(i + 1);
    svg.Text(geometry.left - 8, lane.Centre() + 4, label,
             {{"font-family", kFont}, {"font-size", "11"}, {"text-anchor", "end"}, {"fill", "#444444"}});
  }

  // The time axis.
  svg.Line(geometry.left, bottom + 0.5, right, bottom + 0.5, {{"stroke", "#444444"}, {"stroke-width", "1"}});
  const unsigned maxTicks = static_cast<unsigned>(std::max(1.0, geometry.columns / kMinTickSpacing));
  svg.BeginGroup({{"class", "axis"}, {"font-family", kFont}, {"font-size", "11"}, {"fill", "#444444"},
                  {"text-anchor", "middle"}});
  for (const TimeTick& tick : TimeTicks(frames, layout.sampleRate, maxTicks)) {
    // Tick positions in frames: ms × rate / 1000, exact enough at any length.
    const double frame = static_cast<double>(tick.millis) * layout.sampleRate / 1000.0;
    const double x = frames == 0 ? geometry.left
                                 : geometry.left + geometry.columns * frame / static_cast<double>(frames);
    svg.Line(x, bottom, x, bottom + 5, {{"stroke", "#444444"}, {"stroke-width", "1"}});
    svg.Text(x, bottom + 18, tick.label, {});
  }
  svg.EndGroup();
  return svg.Finish();
}

}  // namespace hush
