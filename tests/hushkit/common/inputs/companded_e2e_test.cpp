// µ-law and A-law WAV files, as sox writes them for telephony archives:
// gaps agrees with ffmpeg's silencedetect, levels and plot show decoded
// levels, and split copies the stored bytes as they are.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hushkit/hushkit_fixture.h"
#include "support/silencedetect_log.h"

namespace hush {

namespace {

// 4 s at 8 kHz, 16-bit: a tone of amplitude 8000 with silences 0.5-1.3 s
// (digital zero) and 2.0-3.1 s (noise of ±20, about -64 dBFS).
Bytes Telephone() {
  std::vector<int> samples;
  for (int i = 0; i < 32000; ++i) {
    int v = (i / 4) % 2 == 0 ? 8000 : -8000;
    if (i >= 4000 && i < 10400) v = 0;
    if (i >= 16000 && i < 24800) v = i % 2 == 0 ? 20 : -20;
    samples.push_back(v);
  }
  return WaveFile(WaveFormat{16, 8000, 1}, samples);
}

class CompandedEndToEnd : public HushkitEndToEnd {
 protected:
  void SetUp() override {
    for (const char* program : {"sox", "ffmpeg"}) {
      if (!ProgramRuns(program)) GTEST_SKIP() << program << " is not installed";
    }
    Put("linear.wav", Telephone());
    RunOptions here;
    here.workingDirectory = work;
    for (const char* encoding : {"u-law", "a-law"}) {
      const RunResult made = RunProgram({"sox", "-D", "linear.wav", "-e", encoding, std::string(encoding) + ".wav"}, here);
      ASSERT_EQ(made.status, 0) << made.err;
    }
  }
};

TEST_F(CompandedEndToEnd, GapsAgreesWithSilencedetect) {
  for (const char* name : {"u-law.wav", "a-law.wav"}) {
    SCOPED_TRACE(name);
    std::vector<Silence> expected;
    std::string log;
    ASSERT_TRUE(PeerSilences(work, name, -50, 0.5, expected, log)) << log;
    ASSERT_EQ(expected.size(), 2u) << log;
    const RunResult r = Kit({"gaps", "--threshold", "-50", "--min-silence", "0.5", "--format", "json", name});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto object = nlohmann::json::parse(r.out);
    EXPECT_EQ(object["format"], name[0] == 'u' ? "mulaw" : "alaw");
    EXPECT_EQ(object["bits"], 8);
    const auto gaps = object["gaps"];
    ASSERT_EQ(gaps.size(), expected.size()) << r.out << log;
    for (size_t i = 0; i < gaps.size(); ++i) {
      EXPECT_NEAR(gaps[i]["start"].get<double>(), expected[i].start, 0.003) << i;
      EXPECT_NEAR(gaps[i]["end"].get<double>(), expected[i].end, 0.003) << i;
    }
    // By hand: the silences of the linear take, which companding keeps.
    EXPECT_EQ(gaps[0]["start_frame"], 4000);
    EXPECT_EQ(gaps[0]["end_frame"], 10400);
    EXPECT_EQ(gaps[1]["start_frame"], 16000);
    EXPECT_EQ(gaps[1]["end_frame"], 24800);
  }
}

TEST_F(CompandedEndToEnd, LevelsAndPlotShowDecodedLevels) {
  // A-law has no zero: 0 is stored as the smallest step, 8 (-72.2 dBFS).
  // µ-law keeps the zeros, 0.8 s of the 4 s: more than the tenth of the
  // windows the floor is taken at, so its floor is digital silence (given
  // as the lowest bin, -120 dB).
  const struct {
    const char* name;
    double floorDb, floorTolerance;
    bool digitalSilence;
  } cases[] = {{"u-law.wav", -120, 0.0, true}, {"a-law.wav", -72.2, 0.1, false}};
  for (const auto& c : cases) {
    const char* name = c.name;
    SCOPED_TRACE(name);
    const RunResult r = Kit({"levels", "--format", "json", name});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto object = nlohmann::json::parse(r.out);
    // The tone peaks at 8000 / 32768 (-12.2 dBFS), within a companding step.
    // Stored bytes would read as loud. (sox -D:
    // no dither, so the zeros stay zero.)
    EXPECT_NEAR(object["loud_db"].get<double>(), -12.2, 0.3);
    EXPECT_NEAR(object["noise_floor_db"].get<double>(), c.floorDb, c.floorTolerance);
    EXPECT_EQ(object["digital_silence_windows"].get<int>() > 50, c.digitalSilence);
    EXPECT_EQ(object.value("noise_floor_digital_silence", false), c.digitalSilence);
    const RunResult plot = Kit({"plot", "-o", std::string(name) + ".svg", name});
    ASSERT_EQ(plot.status, 0) << plot.err;
    const Bytes svg = ReadBytes(work + "/" + name + ".svg");
    const std::string text(svg.begin(), svg.end());
    EXPECT_NE(text.find(name[0] == 'u' ? "mulaw 8-bit" : "alaw 8-bit"), std::string::npos);
    EXPECT_NE(text.find("2 silences"), std::string::npos);
  }
}

TEST_F(CompandedEndToEnd, SplitCopiesTheStoredBytes) {
  const Bytes input = ReadBytes(work + "/u-law.wav");
  const RunResult r = Kit({"split", "--format", "json", "--keep", "0", "-o", "out", "u-law.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto pieces = nlohmann::json::parse(r.out)["pieces"];
  ASSERT_EQ(pieces.size(), 3u);
  // Find where sox put the samples: after "data" and its size.
  const std::string text(input.begin(), input.end());
  const size_t data = text.find("data") + 8;
  for (const auto& piece : pieces) {
    std::string path = piece["path"];
    std::replace(path.begin(), path.end(), '\\', '/');  // as the Windows build writes it
    const Bytes written = ReadBytes(work + "/" + path);
    ASSERT_FALSE(written.empty()) << path;
    const uint64_t start = piece["start_frame"], end = piece["end_frame"];
    const std::string out(written.begin(), written.end());
    const size_t at = out.find("data") + 8;
    ASSERT_EQ(written.size() - at, end - start);
    EXPECT_TRUE(std::equal(written.begin() + static_cast<std::ptrdiff_t>(at), written.end(),
                           input.begin() + static_cast<std::ptrdiff_t>(data + start)));
    // Still mu-law: format tag 7.
    const size_t fmt = out.find("fmt ") + 8;
    EXPECT_EQ(written[fmt], 7);
  }
}

// Stereo, 4 s at 8 kHz: channel 1 is a square of ±8000 whose pauses
// (0.5-1.3 s and 2.0-3.1 s) are noise of ±20, the whole channel raised by
// `offset`; channel 2 is a hum of ±`hum`, digital zero for 0.
Bytes Stereo(int offset, int hum) {
  std::vector<int> samples;
  for (int i = 0; i < 32000; ++i) {
    int v = (i / 4) % 2 == 0 ? 8000 : -8000;
    if ((i >= 4000 && i < 10400) || (i >= 16000 && i < 24800)) v = i % 2 == 0 ? 20 : -20;
    samples.push_back(v + offset);
    samples.push_back((i / 80) % 2 == 0 ? hum : -hum);  // 50 Hz
  }
  return WaveFile(WaveFormat{16, 8000, 2}, samples);
}

// The same takes companded by sox, and sox's own decoding of each back to
// 16-bit PCM: every detection option must treat a companded file exactly as
// the linear values the tables give.
class CompandedDetectionEndToEnd : public HushkitEndToEnd {
 protected:
  void SetUp() override {
    for (const char* program : {"sox", "ffmpeg"}) {
      if (!ProgramRuns(program)) GTEST_SKIP() << program << " is not installed";
    }
    Put("dc.wav", Stereo(300, 0));      // a DC offset of 300, a dead channel 2
    Put("hum.wav", Stereo(0, 1000));    // hum at -30 dBFS on channel 2
    RunOptions here;
    here.workingDirectory = work;
    for (const char* take : {"dc", "hum"}) {
      for (const char* encoding : {"u-law", "a-law"}) {
        const std::string name = std::string(take) + "-" + encoding;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"sox", "-D", std::string(take) + ".wav", "-e", encoding, name + ".wav"},
              std::vector<std::string>{"sox", "-D", name + ".wav", "-e", "signed", "-b", "16", name + "-16.wav"}}) {
          const RunResult made = RunProgram(args, here);
          ASSERT_EQ(made.status, 0) << made.err;
        }
      }
    }
  }

  nlohmann::json Json(const std::vector<std::string>& args) const {
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
  }
};

std::vector<std::pair<uint64_t, uint64_t>> FramesOf(const nlohmann::json& object) {
  std::vector<std::pair<uint64_t, uint64_t>> frames;
  for (const auto& gap : object["gaps"]) frames.emplace_back(gap["start_frame"], gap["end_frame"]);
  return frames;
}

TEST_F(CompandedDetectionEndToEnd, EveryOptionSeesTheDecodedValues) {
  using Frames = std::vector<std::pair<uint64_t, uint64_t>>;
  const Frames pauses = {{4000, 10400}, {16000, 24800}};  // by construction
  const Frames whole = {{0, 32000}};
  const Frames none;
  const struct {
    const char* take;
    std::vector<std::string> options;
    Frames expected;
  } cases[] = {
      // The offset puts the pauses at -40.8 dBFS, above -50: none found...
      {"dc", {}, none},
      {"dc", {"--channels", "1"}, none},
      // ...until each band is centred on its channel's mean.
      {"dc", {"--dc-offset", "remove"}, pauses},
      {"dc", {"--dc-offset", "remove", "--channels", "1"}, pauses},
      {"dc", {"--dc-offset", "remove", "--hysteresis", "6", "--min-sound", "0.05"}, pauses},
      {"dc", {"--threshold", "auto", "--dc-offset", "remove"}, pauses},
      // The dead channel alone is quiet throughout.
      {"dc", {"--channels", "2"}, whole},
      // Hum on channel 2 hides every pause, unless channel 1 alone counts.
      {"hum", {}, none},
      {"hum", {"--channels", "1"}, pauses},
      {"hum", {"--channels", "1", "--hysteresis", "6", "--min-sound", "0.01"}, pauses},
      {"hum", {"--threshold", "auto", "--channels", "1"}, pauses},
  };
  for (const auto& c : cases) {
    for (const char* encoding : {"u-law", "a-law"}) {
      const std::string name = std::string(c.take) + "-" + encoding;
      std::string shown;
      for (const std::string& option : c.options) shown += " " + option;
      SCOPED_TRACE(name + shown);
      std::vector<std::string> args = {"gaps", "--format", "json"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      std::vector<std::string> linearArgs = args;
      args.push_back(name + ".wav");
      linearArgs.push_back(name + "-16.wav");
      const nlohmann::json companded = Json(args), linear = Json(linearArgs);
      ASSERT_TRUE(companded.is_object() && linear.is_object());
      EXPECT_EQ(FramesOf(companded), c.expected);
      EXPECT_EQ(FramesOf(companded), FramesOf(linear));
      for (const char* key : {"threshold_db", "dc_offsets", "counted_channels", "hysteresis_db", "min_sound"})
        EXPECT_EQ(companded.value(key, nlohmann::json()), linear.value(key, nlohmann::json())) << key;
      if (companded.contains("dc_offsets")) {
        // Within a companding step (16 near 300) of the offset put in.
        EXPECT_NEAR(companded["dc_offsets"][0].get<double>() * 32768, 300, 16);
      }
    }
  }
}

TEST_F(CompandedDetectionEndToEnd, LevelsPerChannelAreTheDecodedOnes) {
  for (const char* encoding : {"u-law", "a-law"}) {
    for (const char* take : {"dc", "hum"}) {
      const std::string name = std::string(take) + "-" + encoding;
      SCOPED_TRACE(name);
      const nlohmann::json companded = Json({"levels", "--format", "json", name + ".wav"});
      const nlohmann::json linear = Json({"levels", "--format", "json", name + "-16.wav"});
      ASSERT_TRUE(companded.is_object() && linear.is_object());
      EXPECT_EQ(companded["channel_levels"], linear["channel_levels"]);
      for (const char* key : {"noise_floor_db", "loud_db", "suggested_threshold_db", "suggested_channels",
                              "suggested_dc_offset"})
        EXPECT_EQ(companded[key], linear[key]) << key;
    }
    // µ-law keeps the zeros of the dead channel: a silent channel. (A-law
    // stores 0 as its smallest step, ±8, which is no digital silence.)
    const std::string dc = std::string("dc-") + encoding + ".wav";
    const nlohmann::json levels = Json({"levels", "--format", "json", dc});
    ASSERT_TRUE(levels.is_object());
    EXPECT_EQ(levels["channel_levels"][1]["silent"], encoding[0] == 'u') << dc;
  }
}

TEST_F(CompandedDetectionEndToEnd, ChannelOneAgreesWithSilencedetectOnThatChannel) {
  RunOptions here;
  here.workingDirectory = work;
  for (const char* encoding : {"u-law", "a-law"}) {
    const std::string name = std::string("hum-") + encoding;
    SCOPED_TRACE(name);
    // sox re-encodes the decoded values of channel 1 to the same bytes.
    const RunResult mono = RunProgram({"sox", "-D", name + ".wav", name + "-1.wav", "remix", "1"}, here);
    ASSERT_EQ(mono.status, 0) << mono.err;
    std::vector<Silence> expected;
    std::string log;
    ASSERT_TRUE(PeerSilences(work, name + "-1.wav", -50, 0.5, expected, log)) << log;
    ASSERT_EQ(expected.size(), 2u) << log;
    const nlohmann::json object =
        Json({"gaps", "--threshold", "-50", "--min-silence", "0.5", "--channels", "1", "--format", "json", name + ".wav"});
    ASSERT_TRUE(object.is_object());
    const auto gaps = object["gaps"];
    ASSERT_EQ(gaps.size(), expected.size());
    for (size_t i = 0; i < gaps.size(); ++i) {
      EXPECT_NEAR(gaps[i]["start"].get<double>(), expected[i].start, 0.003) << i;
      EXPECT_NEAR(gaps[i]["end"].get<double>(), expected[i].end, 0.003) << i;
    }
  }
}

}  // namespace

}  // namespace hush
