// The pieces of hushkit review: the peak codes and their table, base64, and
// the path from the page to its recording.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hushkit/review/review_command.h"
#include "hushkit/review/review_page.h"
#include "hushkit/review/window_peaks.h"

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

// 16-bit stereo at 200 Hz: windows of 2 frames, the last one short.
WavLayout Stereo16(uint64_t frames) {
  WavLayout layout;
  layout.encoding = SampleEncoding::kSigned16;
  layout.channels = 2;
  layout.sampleRate = 200;
  layout.containerBits = 16;
  layout.validBits = 16;
  layout.blockAlign = 4;
  layout.frames = frames;
  return layout;
}

std::vector<unsigned char> Le16(const std::vector<int>& values) {
  std::vector<unsigned char> bytes;
  for (int v : values) {
    bytes.push_back(static_cast<unsigned char>(v & 0xFF));
    bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
  }
  return bytes;
}

TEST(WindowPeakBuilder, TakesEachChannelsPeakPerWindowWhateverTheCuts) {
  // Frames (left, right); expected codes worked out by hand from 40 log10(|v| / 32768).
  const std::vector<unsigned char> bytes = Le16({16384, 0, -32768, 3,  // window 0: 1.0 → 0; 3 → -161.5 → 162
                                                 100, -1000, 0, 0,     // window 1: -100.6 → 101; -60.6 → 61
                                                 0, 328});             // window 2: zero → 201; -79.98 → 80
  const std::vector<unsigned char> expected = {0, 162, 101, 61, 201, 80};
  const WavLayout layout = Stereo16(5);
  struct Cut {
    const char* name;
    std::vector<FrameRun> segments;
    size_t block;  ///< frames per fed block
  };
  const Cut cuts[] = {{"one block", {{0, 5}}, 5}, {"frame by frame", {{0, 5}}, 1},
                      {"two segments", {{0, 2}, {2, 5}}, 2}, {"two segments, odd blocks", {{0, 2}, {2, 5}}, 3}};
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    WindowPeakBuilder builder(layout, cut.segments);
    EXPECT_EQ(builder.Lanes(), 2u);
    // The later segment first: segments are independent.
    for (size_t s = cut.segments.size(); s-- > 0;) {
      for (uint64_t f = cut.segments[s].start; f < cut.segments[s].end; f += cut.block) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(cut.block, cut.segments[s].end - f));
        builder.Feed(s, &bytes[static_cast<size_t>(f) * 4], n, f);
      }
    }
    EXPECT_EQ(builder.Finish(), expected);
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
