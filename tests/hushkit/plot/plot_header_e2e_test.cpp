// plot's title and caption stay inside the picture at every width, down to
// the documented 200 px: rendered by rsvg-convert on a canvas three times
// the picture's size, no pixel of them may fall outside the picture. And
// `plot -o -` writes the picture to standard output.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"
#include "hushkit/plot/plot_pictures.h"

namespace hush {

namespace {

using Json = nlohmann::json;

// `svg` with its canvas widened to three times its size around it, so that
// whatever is drawn past the picture's edges shows on the canvas.
std::string Framed(const std::string& svg, int width, int height) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  const std::string root = "width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\"";
  const size_t at = svg.find(root);
  if (at == std::string::npos) return "";
  return svg.substr(0, at) + "width=\"" + std::to_string(3 * width) + "\" height=\"" + std::to_string(3 * height) +
         "\" viewBox=\"-" + w + " -" + h + " " + std::to_string(3 * width) + " " + std::to_string(3 * height) + "\"" +
         svg.substr(at + root.size());
}

class PlotHeader : public HushkitEndToEnd {
 protected:
  Json Probe(const std::vector<std::string>& args) { return ProbePicture(work, args); }
};

TEST_F(PlotHeader, TitleAndCaptionStayInsideThePictureAtEveryWidth) {
  if (!Available("python3")) GTEST_SKIP() << "python3 reads the pictures and is not installed";
  if (!Available("rsvg-convert")) GTEST_SKIP() << "rsvg-convert renders the pictures and is not installed";
  Put("take.gap", Bytes{});
  const struct {
    std::string name;
    std::vector<std::string> options;
  } takes[] = {
      {"take.wav", {}},
      {"a long name for a take from the Tuesday session.wav", {"--threshold", "auto"}},
      {std::string(90, 'W') + ".wav", {}},
      {"MMMMMMMMMMMM mmmmmmmmmmmm WWWWWWWWWWW wwwwwwwwwwww %%%%%%%%%% @@@@@@@@@.wav", {"--min-silence", "0.123456"}},
      {"\xc3\x9cn\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9 \xe2\x80\x93 \xe5\x90\x8d\xe5\x89\x8d\xe5\x90\x8d\xe5\x89\x8d" ".wav", {}},
      {"listed.wav", {"--gaps", "take.gap"}},
  };
  int pictures = 0, skipped = 0;
  for (const auto& take : takes) {
    SCOPED_TRACE(take.name);
    // The Windows build takes names in the ANSI code page, where these
    // letters do not exist.
    if (Tool().windows && take.name[0] == '\xc3') {
      ++skipped;
      continue;
    }
    // 90 s stereo: the clock and the channels at their longer forms.
    Put(take.name, Mono16(8000, 8000 * 3, {{8000, 16000, 0}}));
    // Every build writes the same bytes; the Windows one, slow to start
    // under wine, draws at the narrowest widths only.
    const std::vector<int> widths = Tool().windows ? std::vector<int>{200, 280} : std::vector<int>{200, 201, 240, 280, 320};
    for (const int width : widths) {
      SCOPED_TRACE(width);
      std::vector<std::string> args = {"plot", "--force", "--width", std::to_string(width), "-o", "p.svg"};
      args.insert(args.end(), take.options.begin(), take.options.end());
      args.push_back(take.name);
      const RunResult r = Kit(args);
      ASSERT_EQ(r.status, 0) << r.err;
      const Json svg = Probe({"svg", "p.svg"});
      const int height = svg["height"];
      const Bytes bytes = ReadBytes(work + "/p.svg");
      const std::string framed = Framed(std::string(bytes.begin(), bytes.end()), width, height);
      ASSERT_FALSE(framed.empty());
      Put("framed.svg", Bytes(framed.begin(), framed.end()));
      RunOptions here;
      here.workingDirectory = work;
      const RunResult render = RunProgram({"rsvg-convert", "framed.svg", "-o", "framed.png"}, here);
      ASSERT_EQ(render.status, 0) << render.err;
      const Json ink = Probe({"ink", "framed.png"});
      ASSERT_EQ(ink["empty"], false);
      EXPECT_GE(ink["left"].get<int>(), width) << "ink left of the picture";
      EXPECT_LE(ink["right"].get<int>(), 2 * width) << "ink right of the picture";
      EXPECT_GE(ink["top"].get<int>(), height) << "ink above the picture";
      EXPECT_LE(ink["bottom"].get<int>(), 2 * height) << "ink below the picture";
      ++pictures;
    }
  }
  EXPECT_EQ(pictures, (6 - skipped) * (Tool().windows ? 2 : 5));
}

TEST_F(PlotHeader, TheHeaderIsLaidOutTheSameForAShortAndALongTake) {
  Put("short.wav", Mono16(8000, 8000 * 2, {{4000, 8000, 0}}));
  Put("long.wav", Mono16(1000, 1000 * 36000, {{4000, 8000, 0}}));  // ten hours
  for (const int width : {200, 280, 1200}) {
    ASSERT_EQ(Kit({"plot", "--force", "--width", std::to_string(width), "-o", "s.svg", "short.wav"}).status, 0);
    ASSERT_EQ(Kit({"plot", "--force", "--width", std::to_string(width), "-o", "l.svg", "long.wav"}).status, 0);
    const Bytes a = ReadBytes(work + "/s.svg"), b = ReadBytes(work + "/l.svg");
    const std::string sa(a.begin(), a.end()), sb(b.begin(), b.end());
    EXPECT_EQ(sa.substr(0, sa.find("<text")), sb.substr(0, sb.find("<text"))) << width << ": the same size";
  }
}

TEST_F(PlotHeader, DashWritesThePictureToStandardOutput) {
  Put("take.wav", Mono16(8000, 8000 * 3, {{8000, 16000, 0}}));
  const RunResult file = Kit({"plot", "-o", "take-file.svg", "take.wav"});
  ASSERT_EQ(file.status, 0) << file.err;
  const Bytes written = ReadBytes(work + "/take-file.svg");
  const struct {
    std::vector<std::string> args;
  } cases[] = {{{"plot", "-o", "-", "take.wav"}}, {{"plot", "--output", "-", "--width", "200", "take.wav"}},
               {{"plot", "--force", "-o", "-", "take.wav"}}};
  for (const auto& c : cases) {
    const RunResult r = Kit(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << r.out.substr(0, 80);
    const std::string tail = "</svg>" + LineEnd();
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << "the picture, and no line naming it";
    if (c.args.size() == 4) {
      EXPECT_EQ(Lines(std::string(written.begin(), written.end())), r.out) << "the same picture as in a file";
    }
  }
  EXPECT_FALSE(FileExists(work + "/-"));
  EXPECT_FALSE(FileExists(work + "/take.svg")) << "no picture beside the input either";
  ExpectDashIsOnlyStandardOutput("plot");
}

}  // namespace

}  // namespace hush
