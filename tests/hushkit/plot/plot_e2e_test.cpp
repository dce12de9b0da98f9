// `hushkit plot` end to end: the picture is XML whose gap rects are the
// silences of gaps (or of a hushfind gap list, as show converts them), it
// renders in rsvg-convert and in Chromium with the pauses shaded and flat,
// it never replaces a file without --force, and its bytes are exactly as
// designed on every platform.
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "hushkit/common/outputs/existing_output.h"
#include "hushkit/common/outputs/interrupted_output.h"
#include "hushkit/hushkit_fixture.h"
#include "hushkit/levels/levels_fixture.h"
#include "hushkit/plot/plot_pictures.h"
#include "support/riff_fixture.h"

namespace hush {

namespace {

using Json = nlohmann::json;

class PlotEndToEnd : public HushkitEndToEnd {
 protected:
  void SetUp() override {
    if (!Available("python3")) GTEST_SKIP() << "python3 reads the pictures and is not installed";
  }

  Json Probe(const std::vector<std::string>& args) { return ProbePicture(work, args); }

  // (start, end) of each rect.gap, as written.
  std::vector<std::pair<std::string, std::string>> GapRects(const Json& svg) {
    std::vector<std::pair<std::string, std::string>> rects;
    for (const Json& gap : svg["gaps"]) rects.emplace_back(gap["start"], gap["end"]);
    return rects;
  }

  // (start, end) columns of a CSV report of gaps or show.
  std::vector<std::pair<std::string, std::string>> CsvGaps(const RunResult& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<std::string, std::string>> rows;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> fields;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
      if (fields.size() == 5) rows.emplace_back(fields[3], fields[4]);
    }
    return rows;
  }

  PlantedTake Take(uint16_t channels, double floorDb, double soundDb) {
    PlantedTake take;
    take.channels = channels;
    take.floorDb = floorDb;
    take.soundDb = soundDb;
    take.stretches = StandardStretches();
    return take;
  }
};

TEST_F(PlotEndToEnd, GapRectsAreTheSilencesOfGaps) {
  Put("take.wav", PlantedTakeFile(Take(2, -50, -20)));
  for (const char* threshold : {"-40", "auto", "-60"}) {
    SCOPED_TRACE(threshold);
    const RunResult plot = Kit({"plot", "--threshold", threshold, "--force", "-o", "take.svg", "take.wav"});
    ASSERT_EQ(plot.status, 0) << plot.err;
    EXPECT_EQ(plot.out, Lines("take.svg\n"));
    EXPECT_EQ(plot.err, "");
    const Json svg = Probe({"svg", "take.svg"});
    EXPECT_EQ(svg["width"], 1200);
    EXPECT_EQ(svg["height"], 480);
    EXPECT_EQ(svg["scripts"], 0);
    const auto expected = CsvGaps(Kit({"gaps", "--threshold", threshold, "--format", "csv", "take.wav"}));
    EXPECT_EQ(GapRects(svg), expected);
    if (std::string(threshold) == "auto") {
      EXPECT_EQ(expected.size(), 4u);
    }
  }
}

TEST_F(PlotEndToEnd, RendersWithThePausesShadedAndFlatAndTheSoundTall) {
  // Mono: noise at -50 dBFS, sound at -10 dBFS, so sound spans a third of
  // the lane and the noise less than a pixel.
  Put("take.wav", PlantedTakeFile(Take(1, -50, -10)));
  const RunResult plot = Kit({"plot", "--threshold", "auto", "take.wav"});
  ASSERT_EQ(plot.status, 0) << plot.err;
  const Json svg = Probe({"svg", "take.svg"});
  const Json& gaps = svg["gaps"];
  ASSERT_EQ(gaps.size(), 4u);
  const double laneHeight = gaps[0]["height"].get<double>();
  // A column in the middle of each pause, and one 30 px (0.23 s) into the
  // sound after each of the first three (each sound is at least 0.6 s long).
  std::vector<int> pauseColumns, soundColumns;
  for (size_t i = 0; i < gaps.size(); ++i) {
    const double x = gaps[i]["x"].get<double>(), width = gaps[i]["width"].get<double>();
    pauseColumns.push_back(static_cast<int>(x + width / 2));
    if (i + 1 < gaps.size()) soundColumns.push_back(static_cast<int>(x + width + 30));
  }

  struct Renderer {
    const char* name;
    std::vector<std::string> command;
  };
  const std::string url = "file://" + work + "/take.svg";
  const Renderer renderers[] = {
      {"rsvg-convert", {"rsvg-convert", "take.svg", "-o", "rsvg.png"}},
      {"chromium", {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                    "--screenshot=" + work + "/chromium.png", "--window-size=1200,480", url}},
  };
  int rendered = 0;
  for (const Renderer& renderer : renderers) {
    SCOPED_TRACE(renderer.name);
    if (!Available(renderer.name)) continue;
    RunOptions options;
    options.workingDirectory = work;
    const RunResult r = RunProgram(renderer.command, options);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string png = std::string(renderer.name == std::string("chromium") ? "chromium" : "rsvg") + ".png";
    std::vector<std::string> args = {"png", png};
    for (int x : pauseColumns) args.push_back(std::to_string(x));
    for (int x : soundColumns) args.push_back(std::to_string(x));
    const Json image = Probe(args);
    ASSERT_EQ(image["width"], 1200);
    ASSERT_EQ(image["height"], 480);
    for (int x : pauseColumns) {
      const Json& column = image["columns"][std::to_string(x)];
      EXPECT_GE(column["shaded"].get<double>(), 0.9 * laneHeight) << "pause at x " << x;
      EXPECT_GE(column["envelope_extent"].get<int>(), 1) << "pause at x " << x;
      EXPECT_LE(column["envelope_extent"].get<int>(), 3) << "pause at x " << x;
    }
    for (int x : soundColumns) {
      const Json& column = image["columns"][std::to_string(x)];
      EXPECT_EQ(column["shaded"].get<int>(), 0) << "sound at x " << x;
      EXPECT_GE(column["envelope_extent"].get<double>(), 0.25 * laneHeight) << "sound at x " << x;
    }
    ++rendered;
  }
  if (rendered == 0) GTEST_SKIP() << "neither rsvg-convert nor chromium is installed";
}

TEST_F(PlotEndToEnd, NeverReplacesAFileWithoutForce) {
  Put("take.wav", PlantedTakeFile(Take(1, -50, -20)));
  const Bytes kept = {'k', 'e', 'e', 'p'};
  Put("take.svg", kept);
  ExpectExistingOutputKept(Kit({"plot", "take.wav"}), work, "take.svg", kept);

  const RunResult forced = Kit({"plot", "--force", "take.wav"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, Lines("take.svg\n"));
  const Bytes svg = ReadBytes(work + "/take.svg");
  EXPECT_EQ(std::string(svg.begin(), svg.begin() + 5), "<?xml");
  // Nothing else is left behind, such as a temporary file.
  std::vector<std::string> names;
  for (const auto& [name, bytes] : Snapshot(work)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"take.svg", "take.wav"}));
}

TEST_F(PlotEndToEnd, StoppedBySignalsAtAnyMomentKeepsTheOldPicture) {
  SKIP_ON_WINDOWS("the signals are POSIX signals to the Linux process");
  Put("take.wav", PlantedTakeFile(Take(8, -50, -20)));
  // The widest picture of 8 lanes, 3 MB, so that its write is long enough
  // to be hit.
  const InterruptTally tally = InterruptAtRandomMoments(
      work, {"plot", "--force", "--width", "20000", "-o", "take.svg", "take.wav"}, "take.svg", 40, 31);
  EXPECT_GT(tally.duringWrite, 0) << "no signal landed while the file was written";
}

TEST_F(PlotEndToEnd, WritesBesideTheInputByDefault) {
  MakeDirectory("rec");
  Put("rec/take.1.wav", PlantedTakeFile(Take(1, -50, -20)));
  const RunResult r = Kit({"plot", Native("rec/take.1.wav")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Lines(Native("rec/take.1.svg") + "\n"));
  EXPECT_TRUE(FileExists(work + "/rec/take.1.svg"));
}

TEST_F(PlotEndToEnd, ShadesTheGapsOfAHushfindGapListAsShowConvertsThem) {
  // Stereo 44.1 kHz: hushfind's times are in values of both channels, and
  // rounded; show undoes that, and plot must draw what show reports.
  MakeDirectory("hf");
  Put("hf/take.wav", PlantedTakeFile(Take(2, -50, -20)));
  const RunResult found = Hushfind("hf", {"-t300", "-s44099", "take.wav"});
  ASSERT_TRUE(FileExists(work + "/hf/take.gap")) << found.out << found.err;
  const RunResult plot =
      Kit({"plot", "--gaps", Native("hf/take.gap"), "-o", "from-list.svg", Native("hf/take.wav")});
  ASSERT_EQ(plot.status, 0) << plot.err;
  const auto expected = CsvGaps(Kit({"show", "--format", "csv", Native("hf/take.gap")}));
  EXPECT_EQ(expected.size(), 4u);
  EXPECT_EQ(GapRects(Probe({"svg", "from-list.svg"})), expected);

  // A broken gap list names itself and writes nothing.
  Put("hf/odd.gap", Bytes{1, 2, 3});
  const RunResult broken = Kit({"plot", "--gaps", Native("hf/odd.gap"), "-o", "odd.svg", Native("hf/take.wav")});
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err.rfind("hushkit: " + Native("hf/odd.gap") + ": ", 0), 0u) << broken.err;
  EXPECT_FALSE(FileExists(work + "/odd.svg"));
}

// The dashed lines show the level the silences were found with, or one
// asked for, on the channels that count; a gap list's gaps have no level of
// their own. A hysteresis adds the level where sound starts.
TEST_F(PlotEndToEnd, ThresholdLinesOnlyForALevelUsedOrAskedFor) {
  Put("take.wav", PlantedTakeFile(Take(2, -50, -20)));
  const Bytes list = {0, 0, 0, 0, 0xF4, 0x01, 0, 0};  // one gap, 0 to 500 ms
  Put("take.gap", list);
  const struct {
    const char* name;
    std::vector<std::string> args;
    size_t lines;       ///< threshold groups: one per counted lane, two lanes
    size_t hysteresis;  ///< hysteresis groups, likewise
  } cases[] = {
      {"the level searched with", {"plot", "--threshold", "-40", "--force", "take.wav"}, 2, 0},
      {"the default level", {"plot", "--force", "take.wav"}, 2, 0},
      {"a gap list alone", {"plot", "--gaps", "take.gap", "--force", "take.wav"}, 0, 0},
      {"a gap list and a level asked for", {"plot", "--gaps", "take.gap", "--threshold", "-40", "--force", "take.wav"}, 2, 0},
      {"a hysteresis", {"plot", "--threshold", "-40", "--hysteresis", "6", "--force", "take.wav"}, 2, 2},
      {"one channel counted", {"plot", "--channels", "2", "--hysteresis", "6", "--force", "take.wav"}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Kit(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes svg = ReadBytes(work + "/take.svg");
    const std::string text(svg.begin(), svg.end());
    const auto count = [&text](const std::string& what) {
      size_t n = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("class=\"threshold\""), c.lines);
    EXPECT_EQ(count("class=\"hysteresis\""), c.hysteresis);
  }
}

TEST_F(PlotEndToEnd, UsageAndInputErrors) {
  Put("take.wav", PlantedTakeFile(Take(1, -50, -20)));
  Put("take.gap", Bytes{});
  const std::vector<std::vector<std::string>> usage = {
      {"plot"},
      {"plot", "--width", "100", "take.wav"},
      {"plot", "--width", "wide", "take.wav"},
      {"plot", "--threshold", "soft", "take.wav"},
      {"plot", "--min-silence", "-2", "take.wav"},
      {"plot", "--gaps", "take.gap", "--min-silence", "1", "take.wav"},
      {"plot", "--gaps", "take.gap", "--threshold", "auto", "take.wav"},
      {"plot", "take.wav", "other.wav"},
  };
  for (const auto& args : usage) ExpectUsageError(Kit(args), std::to_string(args.size()));
  EXPECT_FALSE(FileExists(work + "/take.svg"));

  Put("bad.wav", Bytes{'R', 'I', 'F', 'F'});
  const RunResult bad = Kit({"plot", "bad.wav"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.rfind("hushkit: bad.wav: ", 0), 0u) << bad.err;
  EXPECT_FALSE(FileExists(work + "/bad.svg"));
  const RunResult missing = Kit({"plot", "none.wav"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(FileExists(work + "/none.svg"));
}

// 16 frames at 8 Hz: a pause of 8 frames at -20 dB, full scale both ways,
// the picture 200 px wide. Every byte, so Linux and Windows builds draw the
// same picture whatever their locale. At 200 px the title and the caption
// wrap at 12 px into six lines, which push the lanes down by 56 px (the
// last baseline, 96, and 12 below it, less the usual 52).
TEST_F(PlotEndToEnd, SvgBytesAreExactlyAsDesigned) {
  RiffWave wave;
  wave.sampleRate = 8;
  Put("tiny.wav", RiffWaveFile(wave, PackInts({16384, -16384, 8192, -8192, 0, 0, 0, 0, 0, 0, 3, -3, 32767, -32768, 100, -100}, 16)));
  const RunResult r = Kit({"plot", "--width", "200", "--threshold", "-20", "tiny.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes svg = ReadBytes(work + "/tiny.svg");
  EXPECT_EQ(std::string(svg.begin(), svg.end()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"200\" height=\"296\" viewBox=\"0 0 200 296\">\n"
            "<rect x=\"0\" y=\"0\" width=\"200\" height=\"296\" fill=\"#ffffff\"/>\n"
            "<g font-family=\"sans-serif\" fill=\"#222222\">\n"
            "<text x=\"8\" y=\"18\" class=\"title\" font-size=\"12\" font-weight=\"bold\">tiny.wav \xC2\xB7 PCM 16-bit</text>\n"
            "<text x=\"8\" y=\"33\" class=\"title\" font-size=\"12\" font-weight=\"bold\">8 Hz \xC2\xB7 1 channel</text>\n"
            "<text x=\"8\" y=\"48\" class=\"title\" font-size=\"12\" font-weight=\"bold\">0:00:02.000</text>\n"
            "<text x=\"8\" y=\"66\" class=\"caption\" font-size=\"12\">silence below -20.0</text>\n"
            "<text x=\"8\" y=\"81\" class=\"caption\" font-size=\"12\">dBFS for at least 0.500</text>\n"
            "<text x=\"8\" y=\"96\" class=\"caption\" font-size=\"12\">s: 1 silence</text>\n"
            "</g>\n"
            "<rect x=\"64\" y=\"108\" width=\"100\" height=\"148\" fill=\"#f2f2f2\"/>\n"
            "<g class=\"gaps\" fill=\"#f5b700\" fill-opacity=\"0.45\">\n"
            "<rect x=\"89\" y=\"108\" width=\"50\" height=\"148\" class=\"gap\" data-start=\"0.500000\""
            " data-end=\"1.500000\"/>\n"
            "</g>\n"
            "<line x1=\"64\" y1=\"182.5\" x2=\"164\" y2=\"182.5\" stroke=\"#b0b0b0\" stroke-width=\"1\"/>\n"
            "<g class=\"threshold\" stroke=\"#d62828\" stroke-width=\"1\" stroke-dasharray=\"6 4\">\n"
            "<line x1=\"64\" y1=\"174.6\" x2=\"164\" y2=\"174.6\"/>\n"
            "<line x1=\"64\" y1=\"189.4\" x2=\"164\" y2=\"189.4\"/>\n"
            "</g>\n"
            "<path d=\"M70.5 145V146M76.5 219V220M82.5 163V164M88.5 200V201M95.5 182V183M101.5 182V183M107.5"
            " 182V183M113.5 182V183M120.5 182V183M126.5 182V183M132.5 181V182M138.5 182V183M145.5 108V109M151.5"
            " 255V256M157.5 181V182M163.5 182V183\" class=\"envelope\" fill=\"none\" stroke=\"#1f5fa8\""
            " stroke-width=\"1\"/>\n"
            "<text x=\"56\" y=\"186\" font-family=\"sans-serif\" font-size=\"11\" text-anchor=\"end\""
            " fill=\"#444444\">ch 1</text>\n"
            "<line x1=\"64\" y1=\"256.5\" x2=\"164\" y2=\"256.5\" stroke=\"#444444\" stroke-width=\"1\"/>\n"
            "<g class=\"axis\" font-family=\"sans-serif\" font-size=\"11\" fill=\"#444444\""
            " text-anchor=\"middle\">\n"
            "<line x1=\"64\" y1=\"256\" x2=\"64\" y2=\"261\" stroke=\"#444444\" stroke-width=\"1\"/>\n"
            "<text x=\"64\" y=\"274\">0:00</text>\n"
            "<line x1=\"164\" y1=\"256\" x2=\"164\" y2=\"261\" stroke=\"#444444\" stroke-width=\"1\"/>\n"
            "<text x=\"164\" y=\"274\">0:02</text>\n"
            "</g>\n"
            "</svg>\n");
}

}  // namespace

}  // namespace hush
