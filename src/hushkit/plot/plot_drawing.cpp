#include "hushkit/plot/plot_drawing.h"

#include <algorithm>
#include <cmath>

#include "hushkit/common/reports/number_format.h"
#include "hushkit/common/reports/utf8.h"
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

const char* const kTitleSeparator = "  \xC2\xB7  ";
const char* const kWrappedSeparator = " \xC2\xB7 ";
constexpr double kTitleSize = 14;    ///< px
constexpr double kCaptionSize = 12;  ///< px
constexpr double kTextMargin = 8;    ///< px kept free at the picture's edges when the header wraps

// The parts of the title, joined by kTitleSeparator on a line.
std::vector<std::string> TitleParts(const PlotData& data) {
  const WavLayout& layout = data.layout;
  return {data.name,
          (std::string(SampleFormatName(layout)) == "pcm" ? std::string("PCM ")
                                                           : std::string(SampleFormatName(layout)) + " ") +
              std::to_string(ReportedBits(layout)) + "-bit",
          std::to_string(layout.sampleRate) + " Hz",
          std::to_string(layout.channels) + (layout.channels == 1 ? " channel" : " channels"),
          ClockTime(layout.frames, layout.sampleRate)};
}

std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : separator) + parts[i];
  return text;
}

// `part` cut at character boundaries into pieces of at most `width` px.
std::vector<std::string> BrokenAcross(const std::string& part, double width, double fontSize) {
  std::vector<std::string> pieces;
  std::string piece;
  for (size_t at = 0; at < part.size();) {
    const size_t length = std::max<size_t>(1, Utf8SequenceLength(part, at));
    const std::string character = part.substr(at, length);
    if (!piece.empty() && EstimatedTextWidth(piece + character, fontSize) > width) {
      // At the last space if there is one, so that words stay whole.
      const size_t space = piece.rfind(' ');
      if (space != std::string::npos && space > 0) {
        pieces.push_back(piece.substr(0, space));
        piece = piece.substr(space + 1);
      }
      if (!piece.empty() && EstimatedTextWidth(piece + character, fontSize) > width) {
        pieces.push_back(piece);
        piece.clear();
      }
    }
    piece += character;
    at += length;
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

// Greedy lines of `parts` joined by `separator`, each at most `width` px;
// `reserve` is a width the last part is measured at least as, so that a
// longer clock never wraps differently.
std::vector<std::string> Wrapped(const std::vector<std::string>& parts, const std::string& separator, double width,
                                 double fontSize, double reserve = 0) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < parts.size(); ++i) {
    const double padding = i + 1 == parts.size() ? std::max(0.0, reserve - EstimatedTextWidth(parts[i], fontSize)) : 0;
    if (EstimatedTextWidth(parts[i], fontSize) + padding > width) {
      if (!line.empty()) lines.push_back(line);
      line.clear();
      for (const std::string& piece : BrokenAcross(parts[i], width, fontSize)) lines.push_back(piece);
      // The last piece may take more on its line.
      line = lines.back();
      lines.pop_back();
      continue;
    }
    const std::string longer = line.empty() ? parts[i] : line + separator + parts[i];
    if (!line.empty() && EstimatedTextWidth(longer, fontSize) + padding > width) {
      lines.push_back(line);
      line = parts[i];
    } else {
      line = longer;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t at = 0; at <= text.size(); ++at) {
    if (at == text.size() || text[at] == ' ') {
      if (at > start) words.push_back(text.substr(start, at - start));
      start = at + 1;
    }
  }
  return words;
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

double EstimatedTextWidth(const std::string& text, double fontSize) {
  // Em widths by class, each just above the widest DejaVu Sans Bold glyph
  // of the class.
  static const std::string kNarrow = " !'(),-./:;IJ[\\]fijl|";
  static const std::string kMedium = "0123456789abcdeghknopqrstuvxyz\"$*?_`{}CEFLPSTYZ";
  static const std::string kWide = "ABDGHKNOQRUVX#+<=>^~";
  double ems = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = std::max<size_t>(1, Utf8SequenceLength(text, at));
    const char c = text[at];
    if (length > 1) {
      ems += Utf8CodePoint(text, at, length) == 0xB7 ? 0.46 : 1.2;  // the title's middle dot
    } else if (kNarrow.find(c) != std::string::npos) {
      ems += 0.46;
    } else if (kMedium.find(c) != std::string::npos) {
      ems += 0.74;
    } else if (kWide.find(c) != std::string::npos) {
      ems += 0.88;
    } else {
      ems += 1.12;  // m, w, M, W, %, &, @ and anything else
    }
    at += length;
  }
  return ems * fontSize;
}

HeaderLayout LayOutHeader(int width, const PlotData& data) {
  HeaderLayout header;
  const std::vector<std::string> parts = TitleParts(data);
  const std::string title = Joined(parts, kTitleSeparator);
  // The clock is measured as if it had two hour digits, so that a longer
  // take never lays the header out differently.
  const double besideLanes = width - kLeftMargin - kTextMargin;
  const double clockPadding =
      std::max(0.0, EstimatedTextWidth("00:00:00.000", kTitleSize) - EstimatedTextWidth(parts.back(), kTitleSize));
  if (EstimatedTextWidth(title, kTitleSize) + clockPadding <= besideLanes &&
      EstimatedTextWidth(data.caption, kCaptionSize) <= besideLanes) {
    header.x = kLeftMargin;
    header.lines = {{title, 20, true, kTitleSize}, {data.caption, 40, false, kCaptionSize}};
    return header;
  }
  header.x = kTextMargin;
  const double full = width - 2 * kTextMargin;
  const std::vector<std::string> titleLines = Wrapped(parts, kWrappedSeparator, full, kCaptionSize,
                                                      EstimatedTextWidth("00:00:00.000", kCaptionSize));
  const std::vector<std::string> captionLines = Wrapped(Words(data.caption), " ", full, kCaptionSize);
  const size_t count = titleLines.size() + captionLines.size();
  // Three lines share the usual header; more push the lanes down.
  const bool fits = count <= 3;
  double y = fits ? 16 : 18;
  for (size_t i = 0; i < titleLines.size(); ++i) {
    if (i > 0) y += fits ? 16 : 15;
    header.lines.push_back({titleLines[i], y, true, kCaptionSize});
  }
  for (size_t i = 0; i < captionLines.size(); ++i) {
    y += i == 0 ? (fits ? 16 : 18) : 15;
    header.lines.push_back({captionLines[i], y, false, kCaptionSize});
  }
  header.extra = fits ? 0 : y + 12 - kTopMargin;
  return header;
}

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

std::string DrawPlot(const PlotGeometry& given, const PlotData& data) {
  const HeaderLayout header = LayOutHeader(given.width, data);
  PlotGeometry geometry = given;
  const int extra = static_cast<int>(std::ceil(header.extra));
  geometry.top += extra;
  geometry.height += extra;
  const WavLayout& layout = data.layout;
  const uint64_t frames = layout.frames;
  const std::vector<Lane> lanes = LanesFor(geometry, data.envelope.lanes);
  const double right = geometry.left + geometry.columns;
  const double bottom = geometry.top + geometry.lanesHeight;

  SvgPicture svg(geometry.width, geometry.height);
  svg.Rect(0, 0, geometry.width, geometry.height, {{"fill", "#ffffff"}});
  svg.BeginGroup({{"font-family", kFont}, {"fill", "#222222"}});
  for (const HeaderLine& line : header.lines) {
    const std::string size = SvgNumber(line.fontSize);
    if (line.title) {
      svg.Text(header.x, line.y, line.text, {{"class", "title"}, {"font-size", size}, {"font-weight", "bold"}});
    } else {
      svg.Text(header.x, line.y, line.text, {{"class", "caption"}, {"font-size", size}});
    }
  }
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
  const double loud = std::pow(10.0, (data.thresholdDb + data.hysteresisDb) / 20.0);
  // A lane of its own channel shows that channel's band; a lane of several
  // channels has no single centre, so its lines stay around 0.
  const bool ownChannel = data.envelope.lanes == layout.channels;
  for (size_t i = 0; i < lanes.size(); ++i) {
    const Lane& lane = lanes[i];
    // On a pixel row's middle, so the 1 px line stays crisp.
    const double centreRow = std::floor(lane.Centre()) + 0.5;
    svg.Line(geometry.left, centreRow, right, centreRow, {{"stroke", "#b0b0b0"}, {"stroke-width", "1"}});
    const double centre = ownChannel && i < data.centres.size() ? data.centres[i] : 0.0;
    const bool counts = !ownChannel || data.counted.empty() || (i < data.counted.size() && data.counted[i]);
    if (data.hasThreshold && counts) {
      svg.BeginGroup({{"class", "threshold"}, {"stroke", kThresholdColour}, {"stroke-width", "1"},
                      {"stroke-dasharray", "6 4"}});
      for (const double v : {centre + amplitude, centre - amplitude})
        svg.Line(geometry.left, lane.Y(v), right, lane.Y(v), {});
      svg.EndGroup();
      if (data.hysteresisDb > 0) {
        svg.BeginGroup({{"class", "hysteresis"}, {"stroke", kThresholdColour}, {"stroke-width", "1"},
                        {"stroke-dasharray", "2 3"}});
        for (const double v : {centre + loud, centre - loud}) svg.Line(geometry.left, lane.Y(v), right, lane.Y(v), {});
        svg.EndGroup();
      }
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
