// `hushkit show` end to end: the built hushfind writes gap lists for files
// with planted pauses, and show must put every gap back on its pause.
//
// hushfind reports a pause that starts at value v (counted from byte 44) as
// u = ⌊v / d⌋ ms, d = ⌊rate / 1000⌋. show takes the value u × d, which lies
// 0 to d - 1 values before v, so it lands on the pause's first frame or up to
// ⌈(d - 1) × valueBytes / blockAlign⌉ frames before it. Below 1000 Hz the
// value is found exactly. The same holds for the end of a pause.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"
#include "support/riff_fixture.h"

namespace hush {

namespace {

struct Pause {
  uint64_t start;  ///< first silent frame
  uint64_t end;    ///< first loud frame after it
};

struct ShowCase {
  const char* name;
  RiffWave wave;
  uint64_t frames;
  std::vector<Pause> pauses;
  std::vector<std::string> hushfindArgs;  ///< thresholds, before the pattern
  uint64_t bound;                         ///< frames a reported edge may lie before the pause's edge
};

// Loud everywhere (alternating ±10000, or 200/56 for 8-bit) but in the pauses.
Bytes Recording(const ShowCase& c) {
  const bool eightBit = c.wave.containerBits == 8;
  std::vector<int64_t> values;
  values.reserve(c.frames * c.wave.channels);
  for (uint64_t f = 0; f < c.frames; ++f) {
    bool silent = false;
    for (const Pause& p : c.pauses) silent = silent || (f >= p.start && f < p.end);
    const int64_t loud = eightBit ? (f % 2 == 0 ? 200 : 56) : (f % 2 == 0 ? 10000 : -10000);
    const int64_t quiet = eightBit ? 128 : 0;
    for (uint16_t ch = 0; ch < c.wave.channels; ++ch) values.push_back(silent ? quiet : loud);
  }
  return RiffWaveFile(c.wave, PackInts(values, c.wave.containerBits));
}

// A broadcast-wave bext chunk of the usual 602 bytes, between fmt and data.
// Its text reads as loud values to hushfind, as a recorder's would.
RiffWave WithBext(RiffWave wave) {
  const std::string text = "Field recorder, take 1, Studio B. ";
  Bytes body;
  while (body.size() < 602) body.push_back(static_cast<unsigned char>(text[body.size() % text.size()]));
  wave.beforeData.push_back({"bext", body});
  return wave;
}

std::vector<ShowCase> Cases() {
  return {
      // d = 44, 2 bytes a value, 4 bytes a frame: ⌈43 × 2 / 4⌉ = 22.
      {"stereo44k", WithBext(WaveOf(1, 16, 2, 44100)), 44100 * 3, {{22050, 44100}, {74970, 101430}}, {}, 22},
      // d = 8, 1 byte a value and a frame: 7.
      {"eight8k", WaveOf(1, 8, 1, 8000), 20000, {{4000, 8000}, {12345, 16789}}, {}, 7},
      // d = 22, 2 bytes a value and a frame: 21.
      {"mono22k", WaveOf(1, 16, 1, 22050), 44100, {{11025, 22050}, {30001, 40000}}, {}, 21},
      // Exact below 1000 Hz; pauses of 500 values need a lower minimum.
      {"low500", WaveOf(1, 16, 1, 500), 1500, {{250, 750}, {901, 1400}}, {"-s400"}, 0},
  };
}

TEST_F(HushkitEndToEnd, ShowPutsHushfindsGapsBackOnThePauses) {
  for (const ShowCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    MakeDirectory(c.name);
    Put(std::string(c.name) + "/take.wav", Recording(c));
    std::vector<std::string> args = c.hushfindArgs;
    args.push_back("*.wav");
    Hushfind(c.name, args);
    const std::string gapList = std::string(c.name) + "/take.gap";
    ASSERT_TRUE(FileExists(work + "/" + gapList)) << "hushfind wrote no gap list";

    const RunResult r = Kit({"show", "--format", "json", Native(gapList)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const nlohmann::json object = nlohmann::json::parse(r.out);
    EXPECT_EQ(object["gap_list"], Native(gapList));
    EXPECT_EQ(object["wav"], Native(std::string(c.name) + "/take.wav"));
    EXPECT_EQ(object["sample_rate"], c.wave.sampleRate);
    const auto& gaps = object["gaps"];
    ASSERT_EQ(gaps.size(), c.pauses.size()) << r.out;
    for (size_t i = 0; i < gaps.size(); ++i) {
      const uint64_t start = gaps[i]["start_frame"];
      const uint64_t end = gaps[i]["end_frame"];
      EXPECT_LE(start, c.pauses[i].start) << i;
      EXPECT_GE(start + c.bound, c.pauses[i].start) << i;
      EXPECT_LE(end, c.pauses[i].end) << i;
      EXPECT_GE(end + c.bound, c.pauses[i].end) << i;
      EXPECT_EQ(gaps[i]["legacy_ms"].size(), 2u);
    }
  }
}

// The same gap list in text, with the legacy times that hushfind really
// wrote: at 44.1 kHz stereo, 1000 ms of hushfind is about half a second.
TEST_F(HushkitEndToEnd, ShowWritesTheFormatsOfGaps) {
  const ShowCase c = Cases()[0];
  MakeDirectory("s");
  Put("s/take.wav", Recording(c));
  Put("s/take.gap", GapListBytes({{1000, 2004}}));
  // (44 + 2 × 44000 - 654) / 4 = 21847; (44 + 2 × 88176 - 654) / 4 = 43935.
  EXPECT_EQ(Kit({"show", "take.gap"}, "s").out,
            Lines("take.gap (take.wav): pcm 16-bit, 2 ch, 44100 Hz, 0:00:03.000, 1 gap\n"
                  "  0:00:00.495  0:00:00.996  0:00:00.500\n"));
  EXPECT_EQ(Kit({"show", "--format", "csv", "take.gap"}, "s").out,
            Lines("path,start_frame,end_frame,start,end\ntake.wav,21847,43935,0.495397,0.996259\n"));
  EXPECT_EQ(Kit({"show", "--format", "audacity", "take.gap"}, "s").out, Lines("0.495397\t0.996259\tgap 1\n"));
  const RunResult json = Kit({"show", "--format", "json", Absolute("s/take.gap")});
  EXPECT_EQ(json.status, 0) << json.err;
  const nlohmann::json object = nlohmann::json::parse(json.out);
  EXPECT_EQ(object["gap_list"], Absolute("s/take.gap"));
  EXPECT_EQ(object["wav"], Absolute("s/take.wav"));
  EXPECT_EQ(object["frames"], 132300);
  EXPECT_FALSE(object.contains("threshold_db"));
  ASSERT_EQ(object["gaps"].size(), 1u);
  const auto& gap = object["gaps"][0];
  EXPECT_EQ(gap["start_frame"], 21847);
  EXPECT_EQ(gap["end_frame"], 43935);
  EXPECT_NEAR(gap["start"].get<double>(), 0.4953968, 1e-7);
  EXPECT_NEAR(gap["end"].get<double>(), 0.9962585, 1e-7);
  EXPECT_EQ(gap["legacy_ms"], nlohmann::json::array({1000, 2004}));
}

TEST_F(HushkitEndToEnd, ShowFindsTheRecordingOrSaysWhyNot) {
  MakeDirectory("a");
  Put("a/take.gap", GapListBytes({{10, 20}}));
  Put("a/take.1.wav", Mono16(8000, 8000, {}));
  Put("a/take.2.WAV", Mono16(8000, 8000, {}));
  Put("a/lonely.gap", GapListBytes({{10, 20}}));

  const RunResult several = Kit({"show", "a/take.gap"});
  EXPECT_EQ(several.status, 1);
  EXPECT_EQ(several.out, "");
  EXPECT_EQ(several.err.rfind("hushkit: a/take.gap: ", 0), 0u) << several.err;
  EXPECT_NE(several.err.find("take.1.wav, take.2.WAV"), std::string::npos) << several.err;

  const RunResult none = Kit({"show", "--format", "json", "a/lonely.gap", "a/take.gap"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out.rfind("{\"gap_list\":\"a/lonely.gap\",\"error\":\"no recording found", 0), 0u) << none.out;
  EXPECT_NE(none.out.find("{\"gap_list\":\"a/take.gap\",\"error\":"), std::string::npos) << none.out;

  // --wav settles it: 10 ms at 8 kHz is value 80, frame (44 + 160 - 44) / 2.
  const RunResult chosen = Kit({"show", "--wav", "a/take.2.WAV", "--format", "csv", "a/take.gap"});
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(chosen.out, Lines("path,start_frame,end_frame,start,end\na/take.2.WAV,80,160,0.010000,0.020000\n"));
}

TEST_F(HushkitEndToEnd, ShowRejectsAMalformedGapList) {
  Put("take.wav", Mono16(8000, 8000, {}));
  struct Bad {
    const char* what;
    Bytes bytes;
  };
  const Bad cases[] = {
      {"size", Bytes(12, 0)},
      {"reversed", GapListBytes({{30, 20}})},
      {"overlapping", GapListBytes({{10, 50}, {40, 60}})},
  };
  for (const Bad& c : cases) {
    Put("take.gap", c.bytes);
    const RunResult text = Kit({"show", "take.gap"});
    EXPECT_EQ(text.status, 1) << c.what;
    EXPECT_EQ(text.out, "") << c.what;
    EXPECT_EQ(text.err.rfind("hushkit: take.gap: not a gap list: ", 0), 0u) << c.what << ": " << text.err;
    const RunResult json = Kit({"show", "--format", "json", "take.gap"});
    EXPECT_EQ(json.status, 1) << c.what;
    EXPECT_EQ(json.out.rfind("{\"gap_list\":\"take.gap\",\"error\":\"not a gap list: ", 0), 0u) << json.out;
  }
  const RunResult missing = Kit({"show", "nothing.gap"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, Lines("hushkit: nothing.gap: no such file\n"));
}

}  // namespace

}  // namespace hush
