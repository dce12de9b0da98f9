// The plot's SVG: text that is always valid XML, numbers, the default
// output name, the geometry, and where the silences and lines are drawn.
#include <gtest/gtest.h>

#include <string>

#include "hushkit/plot/plot_command.h"
#include "hushkit/plot/plot_drawing.h"
#include "hushkit/plot/svg_picture.h"

namespace hush {

namespace {

// Each byte that fits no valid UTF-8 sequence becomes its own U+FFFD (EF BF BD), so the cut-short
// E2 80 gives two and the surrogate ED A0 80 gives three. The bell is replaced as well, since XML
// 1.0 has no way to hold that control character, while a tab is allowed and stays.
TEST(XmlText, EscapesMarkupAndReplacesWhatXmlCannotHold) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"take 1.wav", "take 1.wav"},
      {"a&b<c>\"d\"'e'", "a&amp;b&lt;c&gt;&quot;d&quot;&apos;e&apos;"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xA4", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xA4"},  // é — 🎤
      {"bad\xFFname", "bad\xEF\xBF\xBDname"},
      {"cut\xE2\x80", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},               // a sequence cut short
      {"over\xC0\xAFlong", "over\xEF\xBF\xBD\xEF\xBF\xBDlong"},    // overlong '/'
      {"sur\xED\xA0\x80", "sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"bell\x07tab\t", "bell\xEF\xBF\xBDtab\t"},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlText(c.text), c.expected) << c.text;
}

// 0.125 is exact in binary, so "0.13" pins this tie to round up; half-to-even would give 0.12.
// -0.001 rounds to zero and must lose its sign too, and 1199.999 becomes 1200.00, where only the
// zeros after the point may go.
TEST(SvgNumber, HasAtMostTwoDecimalsAndNoTrailingZeros) {
  EXPECT_EQ(SvgNumber(114), "114");
  EXPECT_EQ(SvgNumber(64.5), "64.5");
  EXPECT_EQ(SvgNumber(0.125), "0.13");
  EXPECT_EQ(SvgNumber(-3.004), "-3");
  EXPECT_EQ(SvgNumber(-0.001), "0");
  EXPECT_EQ(SvgNumber(1199.999), "1200");
}

// A dot starts an extension only inside the last path component, and not as its first character.
// The dot of dir.v2 belongs to the directory and .hidden would lose its whole name, so both paths
// just gain .svg.
TEST(DefaultPlotPath, ReplacesTheLastExtensionBesideTheInput) {
  EXPECT_EQ(DefaultPlotPath("take1.wav"), "take1.svg");
  EXPECT_EQ(DefaultPlotPath("dir/take.1.WAV"), "dir/take.1.svg");
  EXPECT_EQ(DefaultPlotPath("dir.v2/take"), "dir.v2/take.svg");
  EXPECT_EQ(DefaultPlotPath("/rec/.hidden"), "/rec/.hidden.svg");
}

// The columns are the width less 100 px: 64 to the left of the lanes and 36 to the right. The
// heights agree with two fifths of the width held between 240 and 1600: 1200 gives 480, 200 would
// give 80 and is raised to 240, 20000 would give 8000 and is cut to 1600.
TEST(PlotGeometry, DependsOnTheWidthAlone) {
  const struct {
    int width, height;
    uint32_t columns;
  } cases[] = {{1200, 480, 1100}, {200, 240, 100}, {280, 240, 180}, {2000, 800, 1900}, {20000, 1600, 19900}};
  for (const auto& c : cases) {
    const PlotGeometry g = PlotGeometryFor(c.width);
    EXPECT_EQ(g.height, c.height) << c.width;
    EXPECT_EQ(g.columns, c.columns) << c.width;
  }
}

// 1000 frames at 1000 Hz across 180 columns.
PlotData SmallPlot() {
  PlotData data;
  data.name = "a&b.wav";
  data.layout.encoding = SampleEncoding::kSigned16;
  data.layout.containerBits = 16;
  data.layout.channels = 1;
  data.layout.sampleRate = 1000;
  data.layout.blockAlign = 2;
  data.layout.frames = 1000;
  data.envelope.columns = 180;
  data.envelope.lanes = 1;
  // One entry per column and lane, so a test that adds a lane must also resize this to lanes times
  // columns.
  data.envelope.extremes.assign(180, ValueExtremes{-0.5, 0.5, false});
  // Ranges of frames with an exclusive end: the second runs to the very end of the 1000 frames.
  data.silences = {{250, 500}, {900, 1000}};
  data.hasThreshold = true;
  data.thresholdDb = -6.0206;  // a = 0.5
  data.caption = "caption";
  return data;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DrawPlot, ShadesEachSilenceAcrossTheLanesAtItsFrames) {
  const std::string svg = DrawPlot(PlotGeometryFor(280), SmallPlot());
  // x = 64 + 180 × 250 / 1000; lanes from y 52 over 240 - 52 - 40 px.
  EXPECT_NE(svg.find("<rect x=\"109\" y=\"52\" width=\"45\" height=\"148\" class=\"gap\" data-start=\"0.250000\" "
                     "data-end=\"0.500000\"/>"),
            std::string::npos)
      << svg;
  // A silence that lasts to the end of the take: 64 + 180 × 900 / 1000 = 226, and its 18 px end at
  // 244, exactly the right edge of the lanes.
  EXPECT_NE(svg.find("<rect x=\"226\" y=\"52\" width=\"18\" height=\"148\" class=\"gap\" data-start=\"0.900000\" "
                     "data-end=\"1.000000\"/>"),
            std::string::npos)
      << svg;
  EXPECT_EQ(Count(svg, "class=\"gap\""), 2u);
}

TEST(DrawPlot, DrawsThresholdLinesAtPlusAndMinusTheAmplitude) {
  // One lane 148 px high around y 126: ±0.5 is ±37 px.
  const std::string svg = DrawPlot(PlotGeometryFor(280), SmallPlot());
  // SVG's y grows downwards, so +0.5 lies at 126 - 37 = 89 and -0.5 at 126 + 37 = 163.
  EXPECT_NE(svg.find("<line x1=\"64\" y1=\"89\" x2=\"244\" y2=\"89\"/>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<line x1=\"64\" y1=\"163\" x2=\"244\" y2=\"163\"/>"), std::string::npos) << svg;
  // thresholdDb keeps its value here, so the flag alone has to suppress the lines.
  PlotData without = SmallPlot();
  without.hasThreshold = false;
  EXPECT_EQ(Count(DrawPlot(PlotGeometryFor(280), without), "class=\"threshold\""), 0u);
}

// Two lanes of 71 px around y 87.5 and 164.5: 0.2 of full scale is 7.1 px.
// Threshold 0.2 (-13.98 dB), sound from 0.4 (6.02 dB above); channel 1
// centred on +0.2.
TEST(DrawPlot, DrawsTheLinesAroundEachChannelsCentreAndAtTheHysteresisLevel) {
  struct Case {
    const char* name;
    std::vector<bool> counted;
    std::vector<const char*> lines;  ///< y of every threshold and hysteresis line, in drawing order
    size_t thresholdGroups;
    size_t hysteresisGroups;
  };
  // An empty `counted` means all channels. Channel 1's centre of +0.2 moves its middle from 87.5
  // to 80.4, so its threshold lines fall at 80.4 ± 7.1 and its hysteresis lines at 80.4 ± 14.2.
  // Channel 2 stays around 164.5. When it does not count, its lines vanish but channel 1's stay
  // put, as there are still two lanes.
  const Case cases[] = {
      {"every channel counts", {}, {"73.3", "87.5", "66.2", "94.6", "157.4", "171.6", "150.3", "178.7"}, 2, 2},
      {"channel 2 does not count", {true, false}, {"73.3", "87.5", "66.2", "94.6"}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlotData data = SmallPlot();
    data.layout.channels = 2;
    data.layout.blockAlign = 4;
    data.envelope.lanes = 2;
    data.envelope.extremes.assign(2 * 180, ValueExtremes{-0.5, 0.5, false});
    data.thresholdDb = -13.9794;
    data.hysteresisDb = 6.0206;
    data.centres = {0.2, 0.0};
    data.counted = c.counted;
    const std::string svg = DrawPlot(PlotGeometryFor(280), data);
    std::string found;
    for (size_t at = svg.find("<line x1=\"64\" y1=\""); at != std::string::npos;
         at = svg.find("<line x1=\"64\" y1=\"", at + 1)) {
      // The lines of a group carry no style of their own; the lane's centre
      // line and the axis do.
      if (svg.substr(at, svg.find("/>", at) - at).find("stroke") != std::string::npos) continue;
      const size_t from = at + std::string("<line x1=\"64\" y1=\"").size();
      found += svg.substr(from, svg.find('"', from) - from) + " ";
    }
    // Comparing the joined strings checks the number and order of the lines as well as their
    // positions: threshold pair before hysteresis pair, upper line first, lane by lane.
    std::string expected;
    for (const char* y : c.lines) expected += std::string(y) + " ";
    EXPECT_EQ(found, expected) << svg;
    EXPECT_EQ(Count(svg, "class=\"threshold\""), c.thresholdGroups);
    EXPECT_EQ(Count(svg, "class=\"hysteresis\""), c.hysteresisGroups);
  }
}

TEST(DrawPlot, IsSelfContainedAndEscapesTheTitle) {
  const std::string svg = DrawPlot(PlotGeometryFor(280), SmallPlot());
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_NE(svg.find("a&amp;b.wav"), std::string::npos);
  // Ways for an SVG to run code, load other resources or embed foreign markup. The check is on
  // plain text, so even references within the picture, such as url(#id) or a <use> with href,
  // would fail it.
  for (const char* forbidden : {"<script", "href", "url(", "<image", "<foreignObject", "@import"})
    EXPECT_EQ(svg.find(forbidden), std::string::npos) << forbidden;
  EXPECT_EQ(Count(svg, "http"), 1u);  // the namespace name only
}

TEST(DrawPlot, KeepsTheSameSizeForAnyLength) {
  PlotData shortOne = SmallPlot(), longOne = SmallPlot();
  longOne.layout.frames = 1000ull * 3600 * 10;  // ten hours, same columns
  // As many silences as in the short take, so that the size comparison below measures the effect
  // of length and not of extra rectangles.
  longOne.silences = {{2500, 5000}, {9000, 10000}};
  const std::string a = DrawPlot(PlotGeometryFor(280), shortOne), b = DrawPlot(PlotGeometryFor(280), longOne);
  EXPECT_NE(a.find("width=\"280\" height=\"240\""), std::string::npos);
  EXPECT_NE(b.find("width=\"280\" height=\"240\""), std::string::npos);
  EXPECT_LT(b.size(), a.size() + 200);  // only labels differ
}

// The lower bound matters most: lines are broken by this estimate, so one that is too small would
// let text run past the picture's edge. "WWW" at 12 px is 3 × 1.103 × 12 = 39.7 px wide, and
// estimates up to 1.35 times that, 53.6 px, pass. The middle dot is two bytes but has to be
// measured as one character.
TEST(EstimatedTextWidth, ErrsWideOfDejaVuSansBold) {
  // Advance widths of DejaVu Sans Bold in em, from its hmtx table: the
  // widest sans-serif font these pictures meet here.
  const struct {
    const char* text;
    double ems;
  } cases[] = {
      {"0:00:02.000", 8 * 0.696 + 2 * 0.400 + 0.380}, {"tiny.wav", 0.478 + 0.343 + 0.712 + 0.652 + 0.380 + 0.924 + 0.675 + 0.652},
      {"WWW", 3 * 1.103}, {"mmm", 3 * 1.042}, {"PCM 16-bit", 0.733 + 0.734 + 0.995 + 0.348 + 2 * 0.696 + 0.415 + 0.716 + 0.343 + 0.478},
      {"\xC2\xB7", 0.380}, {"%@&", 1.002 + 1.000 + 0.872},
  };
  for (const auto& c : cases) {
    EXPECT_GE(EstimatedTextWidth(c.text, 12), c.ems * 12) << c.text;
    EXPECT_LE(EstimatedTextWidth(c.text, 12), c.ems * 12 * 1.35) << c.text << ": not absurdly wide";
  }
}

TEST(LayOutHeader, OneLineEachWhenTheyFitElseWrappedOverTheWholeWidth) {
  PlotData data = SmallPlot();
  data.caption = "silence below -20.0 dBFS for at least 0.500 s: 1 silence";
  const HeaderLayout wide = LayOutHeader(1200, data);
  ASSERT_EQ(wide.lines.size(), 2u);
  // The header starts at the left edge of the lanes when it fits; the narrow layout below moves it
  // to x 8 to gain room.
  EXPECT_EQ(wide.x, 64);
  EXPECT_EQ(wide.lines[0].text, "a&b.wav  \xC2\xB7  PCM 16-bit  \xC2\xB7  1000 Hz  \xC2\xB7  1 channel  \xC2\xB7  0:00:01.000");
  EXPECT_EQ(wide.lines[0].y, 20);
  EXPECT_EQ(wide.lines[0].fontSize, 14);
  EXPECT_EQ(wide.lines[1].y, 40);
  EXPECT_EQ(wide.extra, 0);

  // 200 px: six 12 px lines from x 8, the last baseline at 96.
  const HeaderLayout narrow = LayOutHeader(200, data);
  ASSERT_EQ(narrow.lines.size(), 6u);
  EXPECT_EQ(narrow.x, 8);
  const double baselines[] = {18, 33, 48, 66, 81, 96};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(narrow.lines[i].y, baselines[i]) << i;
    EXPECT_EQ(narrow.lines[i].title, i < 3) << i;
    EXPECT_EQ(narrow.lines[i].fontSize, 12) << i;
  }
  // `extra` is the height the header needs beyond the usual 52 px above the lanes: the last
  // baseline at 96 plus 12 px below it makes 108, which is 56 more.
  EXPECT_EQ(narrow.extra, 96 + 12 - 52);
  // The caption's words are all there, in order.
  EXPECT_EQ(narrow.lines[3].text + " " + narrow.lines[4].text + " " + narrow.lines[5].text, data.caption);
}

// Between the two layouts above: the title takes two lines and the caption one, and the last
// baseline at 48 is still above y 52, so nothing is added. The drawing tests use this same plot
// and width and expect their lanes at y 52.
TEST(LayOutHeader, ThreeLinesFitTheUsualHeader) {
  const HeaderLayout header = LayOutHeader(280, SmallPlot());
  ASSERT_EQ(header.lines.size(), 3u);
  EXPECT_EQ(header.lines[0].y, 16);
  EXPECT_EQ(header.lines[1].y, 32);
  EXPECT_EQ(header.lines[2].y, 48);
  EXPECT_EQ(header.lines[2].text, "caption");
  EXPECT_EQ(header.extra, 0);
}

// The name has no space to break at, and its W's alone take about 60 × 1.103 × 12 = 794 px against
// the 184 px usable at width 200, so it has to be split between characters.
TEST(LayOutHeader, ANameLongerThanALineBreaksAndNothingIsLost) {
  PlotData data = SmallPlot();
  data.name = std::string(60, 'W') + ".wav";
  for (const int width : {200, 240, 320}) {
    const HeaderLayout header = LayOutHeader(width, data);
    std::string name;
    for (const HeaderLine& line : header.lines) {
      // The 16 px are a margin of 8 on each side, matching the narrow header's x of 8.
      EXPECT_LE(EstimatedTextWidth(line.text, line.fontSize), width - 16) << width << ": " << line.text;
      // Pieces of the name are recognised by a leading W, which neither the caption nor the format
      // details have. The last piece is cut at its first space, where the rest of the title may
      // follow; without a space the whole line is taken. A break just before ".wav" would leave a
      // piece this loop does not collect.
      if (line.text.find('W') == 0) name += line.text.substr(0, line.text.find(' '));
    }
    EXPECT_EQ(name, data.name) << width;
  }
}

}  // namespace

}  // namespace hush
