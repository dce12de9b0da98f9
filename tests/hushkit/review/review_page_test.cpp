// The pieces of hushkit review: the peak codes and their table, base64, and
// the path from the page to its recording.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "engine/recording.h"
#include "engine/segmented_pass.h"
#include "hushkit/review/review_command.h"
#include "hushkit/review/review_page.h"
#include "hushkit/review/tuning_peak_table.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace hush {
namespace {

TEST(PeakCode, IsMinusTwiceTheLevelRoundedDown) {
  struct Case {
    double magnitude;
    int code;
  };
  const Case cases[] = {
      {1.0, 0},                     // full scale
      {2.0, 0},                     // float above it
      {0.5, 13},                    // -6.02 dB: -12.04 rounds down to -13
      {0.1, 40},                    // -20 dB exactly
      {1000.0 / 32768, 61},         // -30.31 dB
      {328.0 / 32768, 80},          // -39.99 dB: still below -40 + 0.5
      {1e-5, 200},                  // -100 dB, the lowest slider value
      {0.99e-5, 201},               // below it
      {0.0, 201},                   // digital zero
      {std::numeric_limits<double>::quiet_NaN(), 0},  // never quiet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.magnitude);
    EXPECT_EQ(PeakCode(c.magnitude), c.code);
  }
}

TEST(PeakWindowFrames, IsAHundredthOfTheRateRoundedDown) {
  EXPECT_EQ(PeakWindowFrames(44100), 441u);
  EXPECT_EQ(PeakWindowFrames(22050), 220u);
  EXPECT_EQ(PeakWindowFrames(8000), 80u);
  EXPECT_EQ(PeakWindowFrames(199), 1u);
  EXPECT_EQ(PeakWindowFrames(50), 1u);
}

// Interleaved 16-bit stereo `values` at 200 Hz (windows of 2 frames),
// written to take.wav in `dir` and opened; null, with a failure, when not.
std::unique_ptr<Recording> OpenStereoTake(const TempDir& dir, const std::vector<int>& values) {
  WaveFormat format;
  format.sampleRate = 200;
  format.channels = 2;
  WriteBytes(dir / "take.wav", WaveFile(format, values));
  std::string opening;
  std::unique_ptr<Recording> recording = OpenRecording(dir / "take.wav", RecordingUse(), opening);
  EXPECT_NE(recording, nullptr) << opening;
  return recording;
}

TEST(WindowPeaks, EachChannelsPeakPerWindowComesFromTheEnvelopesPassWhateverTheSegments) {
  // 16-bit stereo at 200 Hz: windows of 2 frames, the last one short.
  // Frames (left, right); expected codes worked out by hand from 40 log10(|v| / 32768).
  const std::vector<int> values = {16384, 0, -32768, 3,  // window 0: 1.0 → 0; 3 → -161.5 → 162
                                   100, -1000, 0, 0,     // window 1: -100.6 → 101; -60.6 → 61
                                   0, 328};              // window 2: zero → 201; -79.98 → 80
  const std::vector<unsigned char> expected = {0, 162, 101, 61, 201, 80};
  TempDir dir;
  const std::unique_ptr<Recording> recording = OpenStereoTake(dir, values);
  ASSERT_NE(recording, nullptr);
  const std::vector<std::vector<FrameRun>> cuts = {{{0, 5}}, {{0, 2}, {2, 5}}, {{0, 2}, {2, 4}, {4, 5}}};
  for (uint32_t columns : {1u, 3u, 7u}) {
    for (const std::vector<FrameRun>& segments : cuts) {
      SCOPED_TRACE(std::to_string(segments.size()) + " segments, columns " + std::to_string(columns));
      Envelope plain, windowed;
      std::vector<ValueExtremes> windows;
      std::string error;
      ASSERT_TRUE(ComputeEnvelope(*recording, columns, segments, {}, plain, error)) << error;
      ASSERT_TRUE(ComputeEnvelope(*recording, columns, segments, {}, windowed, error, 2, &windows))
          << error;
      EXPECT_EQ(PeakTable(windows), expected);
      // Cutting at window edges leaves the envelope as it was.
      ASSERT_EQ(plain.extremes.size(), windowed.extremes.size());
      for (size_t k = 0; k < plain.extremes.size(); ++k) {
        EXPECT_EQ(plain.extremes[k].min, windowed.extremes[k].min) << k;
        EXPECT_EQ(plain.extremes[k].max, windowed.extremes[k].max) << k;
      }
    }
  }
}

TEST(WindowPeaks, ANonFiniteWindowIsLoudAndAnEmptyOneBelowRange) {
  ValueExtremes nan = ValueExtremes::Empty();
  nan.nonFinite = true;
  EXPECT_EQ(PeakTable({nan, ValueExtremes::Empty(), ValueExtremes{-0.1, 0.05, false}}),
            (std::vector<unsigned char>{0, 201, 40}));
}

// The same stereo take, its RMS per window over both channels' values
// pooled, by hand: window 0 holds 0.5, 0, -1 and 3/32768, mean square
// 0.3125, -5.05 dB → 11; window 1 100 and -1000 of 32768 and two zeros,
// -36.29 dB → 73; window 2, short, 0 and 328/32768, -43.00 dB → 87. Fed
// from the envelope's own pass, however the segments cut it.
TEST(WindowRmsTable, EachWindowsRmsOverEveryChannelComesFromTheEnvelopesPass) {
  const std::vector<int> values = {16384, 0, -32768, 3, 100, -1000, 0, 0, 0, 328};
  TempDir dir;
  const std::unique_ptr<Recording> recording = OpenStereoTake(dir, values);
  ASSERT_NE(recording, nullptr);
  for (const std::vector<FrameRun>& segments :
       std::vector<std::vector<FrameRun>>{{{0, 5}}, {{0, 2}, {2, 5}}, {{0, 2}, {2, 4}, {4, 5}}}) {
    SCOPED_TRACE(std::to_string(segments.size()) + " segments");
    WindowRmsTable rms(recording->Layout(), 2, segments.size());
    const SegmentConsumer feed = [&rms](size_t s, const unsigned char* block, size_t frames, uint64_t first) {
      rms.Feed(s, block, frames, first);
    };
    Envelope envelope;
    std::vector<ValueExtremes> windows;
    std::string error;
    ASSERT_TRUE(ComputeEnvelope(*recording, 3, segments, feed, envelope, error, 2, &windows)) << error;
    EXPECT_EQ(rms.Codes(), (std::vector<unsigned char>{11, 73, 87}));
  }
}

// A NaN makes its window loud, as it makes its peak; fed one frame at a
// time or all at once.
TEST(WindowRmsTable, ANonFiniteValueMakesItsWindowLoud) {
  WavLayout layout;
  layout.encoding = SampleEncoding::kFloat32;
  layout.channels = 1;
  layout.blockAlign = 4;
  layout.frames = 4;
  const float samples[] = {std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f, -0.5f};
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(samples);
  for (size_t step : {size_t{1}, size_t{4}}) {
    WindowRmsTable rms(layout, 2, 1);
    for (size_t f = 0; f < 4; f += step) rms.Feed(0, bytes + 4 * f, step, f);
    EXPECT_EQ(rms.Codes(), (std::vector<unsigned char>{0, 13})) << step;  // 0.5 is -6.02 dB → 13
  }
}

TEST(Base64, EncodesTheVectorsOfRfc4648) {
  const std::pair<std::string, std::string> cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (const auto& [text, encoded] : cases) {
    EXPECT_EQ(Base64(reinterpret_cast<const unsigned char*>(text.data()), text.size()), encoded) << text;
  }
  const unsigned char high[] = {0xFF, 0xFE, 0x00};
  EXPECT_EQ(Base64(high, 3), "//4A");
}

// No name closes the page's data early or holds it open: each "<", ">"
// and "&" in the JSON, and U+2028 and U+2029, are \u escapes, so the data's
// text ends at the page's own "</script>" and reads back as the names.
TEST(ReviewPage, NoNameEndsOrHoldsOpenTheDataScript) {
  struct Case {
    std::string name;  ///< the recording's name, and the folder of the command's path
    std::string json;  ///< the name as the page's JSON must write it, by hand
  };
  const Case cases[] = {
      {"x</script><script>alert(1)</script>.wav",
       R"("x\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e.wav")"},
      {"<!--<script>.wav", R"("\u003c!--\u003cscript\u003e.wav")"},
      {"<!--<SCRIPT>a</SCRIPT>-->.wav", R"("\u003c!--\u003cSCRIPT\u003ea\u003c/SCRIPT\u003e--\u003e.wav")"},
      {"a&amp;b>c.wav", R"("a\u0026amp;b\u003ec.wav")"},
      {"line\xE2\x80\xA8" "para\xE2\x80\xA9" "end.wav", R"("line\u2028para\u2029end.wav")"},
      {"\xE2\x80\xA7\xE2\x80\xAA.wav", "\"\xE2\x80\xA7\xE2\x80\xAA.wav\""},  // the neighbours stay as they are
  };
  const std::string open = "<script type=\"application/json\" id=\"review-data\">";
  const std::string after = "</script>\n<script>\n\"use strict\";";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReviewData data;
    data.name = c.name;
    data.commandPath = "'" + c.name + "/" + c.name + "'";
    data.sampleRate = 8000;
    const std::string page = ReviewPage(data);
    const size_t from = page.find(open);
    ASSERT_NE(from, std::string::npos);
    const size_t to = page.find('<', from + open.size());
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(page.compare(to, after.size(), after), 0) << page.substr(to, 80);
    const std::string text = page.substr(from + open.size(), to - from - open.size());
    for (const std::string& kept : {std::string(">"), std::string("&"), std::string("\xE2\x80\xA8"),
                                    std::string("\xE2\x80\xA9")}) {
      EXPECT_EQ(text.find(kept), std::string::npos) << kept;
    }
    EXPECT_NE(text.find("\"name\":" + c.json + ","), std::string::npos) << text.substr(0, 200);
    const nlohmann::json parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed["name"], c.name);
    EXPECT_EQ(parsed["command_path"], data.commandPath);
  }
  // In the markup the name is text, not tags.
  ReviewData data;
  data.name = "<!--<script>&'\".wav";
  const std::string page = ReviewPage(data);
  EXPECT_NE(page.find("<h1>hushkit review: &lt;!--&lt;script&gt;&amp;&#39;&quot;.wav</h1>"), std::string::npos);
  EXPECT_NE(page.find("<title>&lt;!--&lt;script&gt;&amp;&#39;&quot;.wav · hushkit review</title>"),
            std::string::npos);
}

// The page's data names the options it tunes, with their defaults, and
// holds the run's value of every option review takes, under its key.
TEST(ReviewPage, TheDataHoldsTheTunedOptionsAndTheRunsValues) {
  const std::string tuned =
      R"([{"name":"--threshold","key":"threshold_db","default":-50.0,"always":true},)"
      R"({"name":"--min-silence","key":"min_silence","default":0.5,"always":true},)"
      R"({"name":"--hysteresis","key":"hysteresis_db","default":0.0,"always":false},)"
      R"({"name":"--min-sound","key":"min_sound","default":0.0,"always":false}])";
  ReviewData plain;
  plain.sampleRate = 8000;
  ReviewData given = plain;
  given.automatic = true;
  given.detection.threshold.db = -42.5;
  given.detection.minSilence = 0.25;
  given.detection.hysteresisDb = 3;
  given.detection.minSound = 0.05;
  given.detection.rms = true;
  given.detection.window = 0.04;
  // Review refuses these, so its run never names them.
  given.detection.channels = {1};
  given.detection.removeDc = true;
  const struct {
    const char* name;
    const ReviewData& data;
    std::string run;  ///< the run's data, by hand
  } cases[] = {
      {"at the defaults", plain,
       R"({"threshold_auto":false,"threshold_db":-50.0,"min_silence":0.5,"hysteresis_db":0.0,"min_sound":0.0,)"
       R"("measure":"peak","window":0.02})"},
      {"every option given", given,
       R"({"threshold_auto":true,"threshold_db":-42.5,"min_silence":0.25,"hysteresis_db":3.0,"min_sound":0.05,)"
       R"("measure":"rms","window":0.04})"},
  };
  const std::string open = "<script type=\"application/json\" id=\"review-data\">";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = ReviewPage(c.data);
    const size_t from = page.find(open);
    ASSERT_NE(from, std::string::npos);
    const size_t to = page.find("</script>", from);
    ASSERT_NE(to, std::string::npos);
    const auto data = nlohmann::ordered_json::parse(page.substr(from + open.size(), to - from - open.size()));
    EXPECT_EQ(data["options"].dump(), tuned);
    EXPECT_EQ(data["run"].dump(), c.run);
  }
}

#ifndef _WIN32
TEST(RelativeAudioUrl, LeadsFromThePagesDirectoryToTheRecording) {
  struct Case {
    const char* output;
    const char* input;
    const char* url;
  };
  const Case cases[] = {
      {"take.html", "take.wav", "take.wav"},
      {"out/take.html", "take.wav", "../take.wav"},
      {"./out/./take.html", "rec/take.wav", "../rec/take.wav"},
      {"rec/take.html", "rec/take.wav", "take.wav"},
      {"take.html", "rec/a b#1%.wav", "rec/a%20b%231%25.wav"},
      {"/data/pages/p.html", "/data/rec/t.wav", "../rec/t.wav"},
      {"/p.html", "t.wav", "home/u/t.wav"},                    // relative to /home/u
      {"p.html", "/home/u/rec/t.wav", "rec/t.wav"},
      {"/tmp/p.html", "t.wav", "../home/u/t.wav"},
      {"../p.html", "t.wav", "file:///home/u/t.wav"},          // the page's directory is above the current one
      {"a/../p.html", "t.wav", "t.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " -> " + c.input);
    EXPECT_EQ(RelativeAudioUrl(c.output, c.input, "/home/u"), c.url);
  }
}
#endif

}  // namespace
}  // namespace hush
