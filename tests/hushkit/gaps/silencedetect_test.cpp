// A cross-check against a peer: ffmpeg's silencedetect on real speech from
// espeak-ng, converted to 44.1 kHz stereo by sox, must find the same
// silences as hushkit gaps to within a few milliseconds.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"
#include "support/silencedetect_log.h"

namespace hush {

namespace {

bool Runs(const std::string& program) {
  RunOptions options;
  options.workingDirectory = "/";
  return RunProgram({program, "--version"}, options).started;
}

TEST_F(HushkitEndToEnd, GapsAgreesWithFfmpegSilencedetectOnSpeech) {
  for (const char* program : {"espeak-ng", "sox", "ffmpeg"}) {
    if (!Runs(program)) GTEST_SKIP() << program << " is not installed";
  }
  RunOptions here;
  here.workingDirectory = work;
  // Word gaps of 600 ms, so that every pause between words passes 0.5 s.
  const RunResult speak = RunProgram({"espeak-ng", "-g", "60", "-w", "speech.wav",
                                      "The quick brown fox jumps over the lazy dog. Then it rests for a while."},
                                     here);
  ASSERT_EQ(speak.status, 0) << speak.err;
  const RunResult convert = RunProgram({"sox", "speech.wav", "-r", "44100", "-c", "2", "-b", "16", "take.wav"}, here);
  ASSERT_EQ(convert.status, 0) << convert.err;
  const RunResult peer = RunSilencedetect("take.wav", "-40dB", "0.5", here);
  ASSERT_EQ(peer.status, 0) << peer.err;
  const std::vector<Silence> expected = ParseSilencedetect(peer.err);
  ASSERT_GE(expected.size(), 5u) << peer.err;

  const RunResult r = Kit({"gaps", "--threshold", "-40", "--min-silence", "0.5", "--format", "json", "take.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto gaps = nlohmann::json::parse(r.out)["gaps"];
  ASSERT_EQ(gaps.size(), expected.size()) << r.out << peer.err;
  const double kTolerance = 0.003;  // seconds
  for (size_t i = 0; i < gaps.size(); ++i) {
    EXPECT_NEAR(gaps[i]["start"].get<double>(), expected[i].start, kTolerance) << i;
    if (expected[i].end >= 0) {
      EXPECT_NEAR(gaps[i]["end"].get<double>(), expected[i].end, kTolerance) << i;
    }
  }
}

}  // namespace

}  // namespace hush
