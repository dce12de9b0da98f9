// `hushkit review` end to end: the page is one file with nothing outside it,
// its data are the run's exact silences and its audio points at the
// recording from where the page is; --embed-audio puts the recording in and
// refuses what is too large; nothing is replaced without --force; and the
// Windows build writes the same bytes as this one.
#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <vector>

#include "hushkit/common/outputs/existing_output.h"
#include "hushkit/common/outputs/interrupted_output.h"
#include "hushkit/hushkit_fixture.h"
#include "hushkit/levels/levels_fixture.h"

namespace hush {

#ifndef HUSHKIT_BUILD_DIR
#error "HUSHKIT_BUILD_DIR must name the build directory"
#endif

namespace {

using Json = nlohmann::json;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The text between `open` and the next `close` after it; empty when absent.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t at = text.find(open);
  if (at == std::string::npos) return "";
  const size_t from = at + open.size(), to = text.find(close, from);
  return to == std::string::npos ? "" : text.substr(from, to - from);
}

Json PageData(const std::string& html) {
  return Json::parse(Between(html, "<script type=\"application/json\" id=\"review-data\">", "</script>"));
}

// Every value of attribute `name` in the document.
std::vector<std::string> Attributes(const std::string& html, const std::string& name) {
  std::vector<std::string> values;
  const std::string key = " " + name + "=\"";
  for (size_t at = html.find(key); at != std::string::npos; at = html.find(key, at + 1)) {
    const size_t from = at + key.size();
    values.push_back(html.substr(from, html.find('"', from) - from));
  }
  return values;
}

// Plain base64 back to bytes, for the embedded recording.
Bytes FromBase64(const std::string& text) {
  Bytes out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<unsigned char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

class ReviewEndToEnd : public HushkitEndToEnd {
 protected:
  void SetUp() override {
    PlantedTake take;
    take.channels = 2;
    take.stretches = StandardStretches();
    Put("take.wav", PlantedTakeFile(take));
  }

  // `command` with these options, on take.wav.
  RunResult KitOnTake(std::vector<std::string> command, const std::vector<std::string>& options) const {
    command.insert(command.end(), options.begin(), options.end());
    command.push_back("take.wav");
    return Kit(command);
  }

  // [start_frame, end_frame] of each gap gaps reports for these options.
  Json GapsJson(const std::vector<std::string>& options) const {
    const RunResult r = KitOnTake({"gaps", "--format", "json"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    const Json report = Json::parse(r.out);
    Json frames = Json::array();
    for (const Json& gap : report["gaps"]) frames.push_back({gap["start_frame"], gap["end_frame"]});
    return frames;
  }
};

TEST_F(ReviewEndToEnd, WritesOneSelfContainedPageWithTheRunsExactSilences) {
  struct Case {
    std::vector<std::string> options;
  };
  const Case cases[] = {{{"--threshold", "-40"}}, {{"--threshold", "auto", "--min-silence", "0.25"}},
                        {{"--threshold", "-60", "--jobs", "1"}}};
  for (const Case& c : cases) {
    const RunResult r = KitOnTake({"review", "--force"}, c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Lines("take.html\n"));
    EXPECT_EQ(r.err, "");
    const std::string html = Text(ReadBytes(work + "/take.html"));
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    const Json data = PageData(html);
    std::vector<std::string> gapOptions(c.options.begin(), c.options.end());
    if (gapOptions.size() > 2 && gapOptions[2] == "--jobs") gapOptions.resize(2);
    EXPECT_EQ(data["silences"], GapsJson(gapOptions));
    EXPECT_EQ(data["sample_rate"], 44100);
    EXPECT_EQ(data["channels"], 2);
    EXPECT_EQ(data["peaks"]["window_frames"], 441);
    // 8.55 s: 855 windows of two lanes, four base64 digits for three bytes.
    EXPECT_EQ(data["peaks"]["data"].get<std::string>().size(), (855 * 2 + 2) / 3 * 4);
    EXPECT_EQ(data["envelope"]["columns"], 1200);
    // Nothing from outside: the audio is the only source, and it is the recording beside the page.
    EXPECT_EQ(Attributes(html, "src"), std::vector<std::string>{"take.wav"});
    EXPECT_EQ(Attributes(html, "href"), std::vector<std::string>{});
    for (const char* outside : {"http:", "https:", "<link", "@import", "url(", "<iframe", "<img"}) {
      EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }
  }
}

// --hysteresis and --min-sound reach the run's exact silences as they reach
// gaps', and the page's controls start from them.
TEST_F(ReviewEndToEnd, TheRunsSilencesFollowHysteresisAndMinSound) {
  struct Case {
    std::vector<std::string> options;
    double hysteresis;
    double minSound;
  };
  const Case cases[] = {{{"--threshold", "-40", "--hysteresis", "6", "--min-sound", "0.2"}, 6, 0.2},
                        {{"--threshold", "-60", "--min-silence", "0.1", "--min-sound", "1"}, 0, 1},
                        {{"--threshold", "auto", "--hysteresis", "3dB"}, 3, 0}};
  for (const Case& c : cases) {
    const RunResult r = KitOnTake({"review", "--force"}, c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Json data = PageData(Text(ReadBytes(work + "/take.html")));
    EXPECT_EQ(data["silences"], GapsJson(c.options)) << c.options[1];
    EXPECT_EQ(data["run"]["hysteresis_db"], c.hysteresis);
    EXPECT_EQ(data["run"]["min_sound"], c.minSound);
  }
  // --measure rms reaches the run's silences too, and the data says how they were measured.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--threshold", "-40", "--measure", "rms", "--window", "0.05"},
        std::vector<std::string>{"--threshold", "-40"}}) {
    const RunResult r = KitOnTake({"review", "--force"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    const Json data = PageData(Text(ReadBytes(work + "/take.html")));
    EXPECT_EQ(data["silences"], GapsJson(options));
    const bool rms = options.size() > 2;
    EXPECT_EQ(data["run"]["measure"], rms ? "rms" : "peak");
    EXPECT_EQ(data["run"]["window"], rms ? 0.05 : 0.02);
  }
  // --channels and --dc-offset stay refused, saying why.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"review", "--channels", "1", "take.wav"},
        std::vector<std::string>{"review", "--dc-offset", "remove", "take.wav"}}) {
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--channels and --dc-offset do not apply"), std::string::npos) << r.err;
  }
}

// The line under the title names every option of the run that shaped its
// silences, hysteresis and min sound too, and only those set.
TEST_F(ReviewEndToEnd, TheOptionsLineNamesEveryOptionOfTheRun) {
  struct Case {
    std::vector<std::string> options;
    std::string line;  ///< by hand; for auto, a pattern
  };
  const Case cases[] = {
      {{"--threshold", "-40"}, "run: threshold -40.0 dBFS, min silence 0.500 s"},
      {{"--threshold", "-40", "--hysteresis", "6", "--min-sound", "0.2"},
       "run: threshold -40.0 dBFS, min silence 0.500 s, hysteresis 6.0 dB, min sound 0.200 s"},
      {{"--threshold", "-60", "--min-silence", "0.1", "--min-sound", "1"},
       "run: threshold -60.0 dBFS, min silence 0.100 s, min sound 1.000 s"},
      {{"--threshold", "-45.5", "--hysteresis", "3dB"}, "run: threshold -45.5 dBFS, min silence 0.500 s, hysteresis 3.0 dB"},
      {{"--threshold", "-50", "--min-sound", "0.05", "--hysteresis", "1.5", "--min-silence", "0.25"},
       "run: threshold -50.0 dBFS, min silence 0.250 s, hysteresis 1.5 dB, min sound 0.050 s"},
      {{"--threshold", "auto", "--hysteresis", "3", "--min-sound", "0.05"},
       R"(run: threshold -[0-9]+\.[0-9] dBFS \(auto\), min silence 0\.500 s, hysteresis 3\.0 dB, min sound 0\.050 s)"},
  };
  for (const Case& c : cases) {
    const RunResult r = KitOnTake({"review", "--force"}, c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string line = Between(Text(ReadBytes(work + "/take.html")), "<p class=\"options\" id=\"run-options\">", "</p>");
    if (c.options[1] == "auto") {
      EXPECT_TRUE(std::regex_match(line, std::regex(c.line))) << line;
    } else {
      EXPECT_EQ(line, c.line);
    }
  }
}

TEST_F(ReviewEndToEnd, PointsAtTheRecordingFromWhereThePageIs) {
  MakeDirectory("pages");
  MakeDirectory("rec");
  PlantedTake take;
  take.stretches = StandardStretches();
  Put("rec/my take.wav", PlantedTakeFile(take));
  const RunResult r = Kit({"review", "-o", Native("pages/review.html"), Native("rec/my take.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Lines(Native("pages/review.html") + "\n"));
  const std::string html = Text(ReadBytes(work + "/pages/review.html"));
  EXPECT_EQ(Attributes(html, "src"), std::vector<std::string>{"../rec/my%20take.wav"});
  EXPECT_NE(html.find("<h1>hushkit review: my take.wav</h1>"), std::string::npos);
  // The default name is beside the input.
  const RunResult beside = Kit({"review", Native("rec/my take.wav")});
  ASSERT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(beside.out, Lines(Native("rec/my take.html") + "\n"));
  EXPECT_EQ(Attributes(Text(ReadBytes(work + "/rec/my take.html")), "src"), std::vector<std::string>{"my%20take.wav"});
}

// The commands' path, pasted into sh, is the recording's own name: sh
// gives each word back as it was, and the gaps command shown finds the file.
TEST_F(ReviewEndToEnd, TheCommandsPathReadsInShAsTheNameItself) {
  SKIP_ON_WINDOWS("most of these names cannot be Windows file names, and the commands are for a POSIX shell");
  struct Case {
    std::string path;                ///< the recording, relative to `work`
    std::vector<std::string> words;  ///< the words sh must give for the commands' path, by hand
  };
  PlantedTake take;
  take.stretches = StandardStretches();
  const Bytes wav = PlantedTakeFile(take);
  MakeDirectory("it's \\ a $dir");
  const Case cases[] = {
      {"a\\b.wav", {"a\\b.wav"}},
      {"it's.wav", {"it's.wav"}},
      {"'.wav", {"'.wav"}},
      {"\\'\\.wav", {"\\'\\.wav"}},
      {"say \"hi\".wav", {"say \"hi\".wav"}},
      {"$HOME.wav", {"$HOME.wav"}},
      {"`id`.wav", {"`id`.wav"}},
      {"$(id).wav", {"$(id).wav"}},
      {"two  words.wav", {"two  words.wav"}},
      {"line\nbreak.wav", {"line\nbreak.wav"}},
      {"tab\there.wav", {"tab\there.wav"}},
      {"bang!.wav", {"bang!.wav"}},
      {"star*.wav", {"star*.wav"}},
      {"[a]?.wav", {"[a]?.wav"}},
      {"~home.wav", {"~home.wav"}},
      {"a;b|c&d<e>f.wav", {"a;b|c&d<e>f.wav"}},
      {"#hash.wav", {"#hash.wav"}},
      {"{a,b}.wav", {"{a,b}.wav"}},
      {"x=1,y+2@%:.wav", {"x=1,y+2@%:.wav"}},
      {"-x.wav", {"--", "-x.wav"}},
      {"caf\xC3\xA9 \xE2\x98\x95.wav", {"caf\xC3\xA9 \xE2\x98\x95.wav"}},
      {"it's \\ a $dir/take's.wav", {"it's \\ a $dir/take's.wav"}},
  };
  const std::string hushkit = "'" + Tool().binary + "'";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Put(c.path, wav);
    const RunResult r = Kit({"review", "--force", "--threshold", "-40", "-o", "page.html", "--", c.path});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string path = PageData(Text(ReadBytes(work + "/page.html")))["command_path"];
    RunOptions options;
    options.workingDirectory = work;
    const RunResult echoed = RunProgram({"/bin/sh", "-c", "printf '%s\\0' " + path}, options);
    ASSERT_EQ(echoed.status, 0) << echoed.err;
    std::vector<std::string> words;
    for (size_t at = 0; at < echoed.out.size();) {
      const size_t end = echoed.out.find('\0', at);
      words.push_back(echoed.out.substr(at, end - at));
      at = end + 1;
    }
    EXPECT_EQ(words, c.words) << path;
    const RunResult gaps = RunProgram({"/bin/sh", "-c", hushkit + " gaps --threshold -40 " + path}, options);
    EXPECT_EQ(gaps.status, 0) << path << "\n" << gaps.err;
    EXPECT_EQ(gaps.err, "") << path;
  }
}

// From a folder inside the work, a page put two levels up and over: its
// audio, resolved against the page's own place as a browser does, is the
// recording.
TEST_F(ReviewEndToEnd, TheAudioResolvesToTheRecordingFromAnyWorkingDirectory) {
  SKIP_ON_WINDOWS("resolves file URLs of POSIX paths");
  for (const char* dir : {"a", "a/b", "a/c", "a/b/t #1%?", "pages", "pages/deep", "pa ges"}) MakeDirectory(dir);
  PlantedTake take;
  take.stretches = StandardStretches();
  for (const char* file : {"a/b/take.wav", "a/take.wav", "a/b/t #1%?/my take.wav"}) Put(file, PlantedTakeFile(take));
  struct Case {
    const char* cwd;     ///< where hushkit runs, below `work`
    std::string output;  ///< -o
    const char* input;   ///< the recording, as given
    const char* file;    ///< the recording, below `work`, by hand
  };
  const Case cases[] = {
      {"a/b", "../../pages/take.html", "take.wav", "a/b/take.wav"},
      {"a/b", "../../pages/deep/take.html", "../take.wav", "a/take.wav"},
      {"a/b", "../../pa ges/take.html", "t #1%?/my take.wav", "a/b/t #1%?/my take.wav"},
      {"a/b", "../c/take.html", "take.wav", "a/b/take.wav"},
      {"a/b/t #1%?", "../../../pages/take.html", "../take.wav", "a/b/take.wav"},
      {"a", "../pages/take.html", "b/t #1%?/my take.wav", "a/b/t #1%?/my take.wav"},
      {"", "pages/deep/take.html", "a/b/take.wav", "a/b/take.wav"},
      {"a/b", work + "/pages/take.html", "take.wav", "a/b/take.wav"},
      {"a/b", "../../pages/take.html", "", "a/b/take.wav"},  // the input as an absolute path
  };
  for (const Case& c : cases) {
    const std::string input = *c.input ? std::string(c.input) : work + "/" + c.file;
    SCOPED_TRACE(std::string(c.cwd) + ": -o " + c.output + " " + input);
    const RunResult r = Kit({"review", "--force", "-o", c.output, input}, c.cwd);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = c.output[0] == '/' ? c.output : work + "/" + (*c.cwd ? std::string(c.cwd) + "/" : "") + c.output;
    const std::vector<std::string> sources = Attributes(Text(ReadBytes(page)), "src");
    ASSERT_EQ(sources.size(), 1u);
    // The URL's path, its escapes undone ("&amp;" too: it stands in an attribute).
    std::string url = sources[0], decoded;
    for (size_t at; (at = url.find("&amp;")) != std::string::npos;) url.replace(at, 5, "&");
    for (size_t i = 0; i < url.size(); ++i) {
      if (url[i] == '%' && i + 2 < url.size()) {
        decoded += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        decoded += url[i];
      }
    }
    // The page's folder, then each segment: ".." climbs, others go down.
    std::vector<std::string> parts;
    std::string rest = decoded;
    if (decoded.rfind("file://", 0) == 0) {
      rest = decoded.substr(7);
    } else {
      rest = page.substr(0, page.rfind('/') + 1) + decoded;
    }
    std::string segment;
    for (size_t i = 0; i <= rest.size(); ++i) {
      if (i < rest.size() && rest[i] != '/') {
        segment += rest[i];
        continue;
      }
      if (segment == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!segment.empty() && segment != ".") {
        parts.push_back(segment);
      }
      segment.clear();
    }
    std::string resolved;
    for (const std::string& part : parts) resolved += "/" + part;
    EXPECT_EQ(resolved, work + "/" + c.file) << sources[0];
  }
}

TEST_F(ReviewEndToEnd, NeverReplacesAFileWithoutForce) {
  const Bytes kept = {'k', 'e', 'e', 'p'};
  Put("take.html", kept);
  ExpectExistingOutputKept(Kit({"review", "take.wav"}), work, "take.html", kept);
  const RunResult forced = Kit({"review", "--force", "take.wav"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  std::vector<std::string> names;
  for (const auto& [name, bytes] : Snapshot(work)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"take.html", "take.wav"}));
  // A page never takes the recording's own name.
  const RunResult itself = Kit({"review", "--force", "-o", "take.wav", "take.wav"});
  EXPECT_EQ(itself.status, 1);
  EXPECT_NE(itself.err.find("is the recording itself"), std::string::npos) << itself.err;
}

TEST_F(ReviewEndToEnd, DashWritesThePageToStandardOutput) {
  MakeDirectory("takes");
  Put("takes/take.wav", ReadBytes(work + "/take.wav"));
  for (const std::string& input : {std::string("take.wav"), Native("takes/take.wav")}) {
    SCOPED_TRACE(input);
    // The same page as one saved in the working directory, audio path and all.
    const RunResult saved = Kit({"review", "--force", "-o", "page.html", input});
    ASSERT_EQ(saved.status, 0) << saved.err;
    const Bytes page = ReadBytes(work + "/page.html");
    const RunResult r = Kit({"review", "-o", "-", input});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Lines(std::string(page.begin(), page.end()))) << "the page, and no line naming it";
  }
  EXPECT_FALSE(FileExists(work + "/-"));
  EXPECT_FALSE(FileExists(work + "/take.html")) << "no page beside the input either";
  ExpectDashIsOnlyStandardOutput("review");
}

TEST_F(ReviewEndToEnd, StoppedBySignalsAtAnyMomentKeepsTheOldPage) {
  SKIP_ON_WINDOWS("the signals are POSIX signals to the Linux process");
  // With the recording in it, the page takes long enough to write to be hit.
  const InterruptTally tally = InterruptAtRandomMoments(
      work, {"review", "--force", "--embed-audio", "-o", "take.html", "take.wav"}, "take.html", 40, 37);
  EXPECT_GT(tally.duringWrite, 0) << "no signal landed while the file was written";
}

TEST_F(ReviewEndToEnd, AFileThatIsNotAWavWritesNoPage) {
  Put("notes.wav", Bytes{'h', 'e', 'l', 'l', 'o'});
  const RunResult r = Kit({"review", "notes.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("hushkit: notes.wav: ", 0), 0u) << r.err;
  EXPECT_FALSE(FileExists(work + "/notes.html"));
}

TEST_F(ReviewEndToEnd, EmbedsTheRecordingUpToFiftyMegabytes) {
  const RunResult r = Kit({"review", "--embed-audio", "take.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> sources = Attributes(Text(ReadBytes(work + "/take.html")), "src");
  ASSERT_EQ(sources.size(), 1u);
  const std::string prefix = "data:audio/wav;base64,";
  ASSERT_EQ(sources[0].rfind(prefix, 0), 0u);
  EXPECT_EQ(FromBase64(sources[0].substr(prefix.size())), ReadBytes(work + "/take.wav"));

  // 50,000,044 bytes: one frame of 16-bit mono past 50 MB of file.
  WaveFormat format;
  format.sampleRate = 8000;
  const uint32_t dataBytes = 50000000;
  Bytes big = WaveHeaderBytes(format, dataBytes);
  big.resize(big.size() + dataBytes, 0);
  Put("big.wav", big);
  const RunResult refused = Kit({"review", "--embed-audio", "big.wav"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("hushkit: big.wav: is 50.0 MB; --embed-audio takes recordings of at most 50 MB"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(FileExists(work + "/big.html"));
  // Without it the page only points at the file.
  const RunResult pointing = Kit({"review", "big.wav"});
  EXPECT_EQ(pointing.status, 0) << pointing.err;
}

// Under wine, the Windows build's page has the bytes of the Linux build's.
TEST_F(ReviewEndToEnd, TheWindowsBuildWritesTheBytesOfTheLinuxBuild) {
  if (!Tool().windows) GTEST_SKIP() << "compares the Windows build's page with this build's; runs under wine";
  const std::string linux = std::string(HUSHKIT_BUILD_DIR) + "/hushkit";
  if (!FileExists(linux)) GTEST_SKIP() << "the Linux hushkit is not built at " << linux;
  MakeDirectory("pages");
  PlantedTake eight;
  eight.bits = 8;
  eight.rate = 22050;
  eight.stretches = StandardStretches();
  Put("take8.wav", PlantedTakeFile(eight));
  const std::pair<const char*, const char*> runs[] = {
      {"take.wav", "-40"}, {"take.wav", "auto"}, {"take8.wav", "-35.5"}, {"take8.wav", "auto"}};
  for (const auto& [input, threshold] : runs) {
    SCOPED_TRACE(std::string(input) + " at " + threshold);
    const RunResult windows =
        Kit({"review", "--force", "--threshold", threshold, "-o", Native("pages/windows.html"), input});
    ASSERT_EQ(windows.status, 0) << windows.err;
    RunOptions options;
    options.workingDirectory = work;
    const RunResult native =
        RunProgram({linux, "review", "--force", "--threshold", threshold, "-o", "pages/linux.html", input}, options);
    ASSERT_EQ(native.status, 0) << native.err;
    const Bytes a = ReadBytes(work + "/pages/windows.html"), b = ReadBytes(work + "/pages/linux.html");
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b);
  }
}

}  // namespace
}  // namespace hush
