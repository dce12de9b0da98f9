// The detection options end to end, on real speech from espeak-ng with the
// faults of real recordings planted in it: clicks in the pauses, hum on one
// channel, a DC offset, pauses of digital zero, a dead channel. Each fault
// breaks the plain detection, and its option repairs it. Then the options'
// text and JSON, and their usage errors, on generated files.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/wav_reader.h"
#include "hushkit/hushkit_fixture.h"
#include "support/silencedetect_log.h"
#include "support/found_gaps.h"
#include "support/riff_fixture.h"

namespace hush {

namespace {

using Json = nlohmann::json;

bool Available(const std::string& program) {
  RunOptions options;
  options.workingDirectory = "/";
  const RunResult r = RunProgram({program, program == "ffmpeg" ? "-version" : "--version"}, options);
  return r.started && r.status == 0;
}

#define NEEDS(program) \
  if (!Available(program)) GTEST_SKIP() << program << " is not installed"

// What MakeSpeech needs.
#define NEEDS_SPEECH() \
  NEEDS("espeak-ng");  \
  NEEDS("sox")

// A speech take's samples, to plant faults in and write back.
struct Take {
  Bytes file;           ///< the whole file
  uint64_t dataOffset;  ///< where frame 0 starts
  uint64_t frames;      ///< frames in it
  uint16_t channels;    ///< values per frame

  int64_t At(uint64_t frame, unsigned channel) const {
    const size_t i = static_cast<size_t>(dataOffset + (frame * channels + channel) * 2);
    return static_cast<int16_t>(static_cast<uint16_t>(file[i] | file[i + 1] << 8));
  }
  void Set(uint64_t frame, unsigned channel, int64_t value) {
    const int64_t v = std::max<int64_t>(-32768, std::min<int64_t>(32767, value));
    const size_t i = static_cast<size_t>(dataOffset + (frame * channels + channel) * 2);
    file[i] = static_cast<unsigned char>(static_cast<uint16_t>(v) & 0xFF);
    file[i + 1] = static_cast<unsigned char>(static_cast<uint16_t>(v) >> 8);
  }
};

class DetectionEndToEnd : public HushkitEndToEnd {
 protected:
  // Three espeak-ng sentences with pauses of 0.7 and 1.5 s after the first
  // two, joined by sox into 16-bit `channels`-channel audio at `rate`
  // (dithered, so the pauses hold the lowest values, unless `exactZero`).
  void MakeSpeech(const std::string& name, uint32_t rate, int channels, bool exactZero) {
    RunOptions here;
    here.workingDirectory = work;
    const char* sentences[] = {"Tomorrow we begin the recording.", "Bring the big drum and two microphones.",
                               "Good night, and thank you all."};
    const char* pads[] = {"0.7", "1.5", "0"};
    std::vector<std::string> join = {"sox"};
    if (exactZero) join.push_back("-D");
    for (int i = 0; i < 3; ++i) {
      const std::string part = "s" + std::to_string(i) + ".wav";
      ASSERT_EQ(RunProgram({"espeak-ng", "-w", part, sentences[i]}, here).status, 0);
      const std::string padded = "p" + std::to_string(i) + ".wav";
      ASSERT_EQ(RunProgram({"sox", part, padded, "pad", "0", pads[i]}, here).status, 0);
      join.push_back(padded);
    }
    for (const std::string& word : {std::string("-r"), std::to_string(rate), std::string("-c"),
                                    std::to_string(channels), std::string("-b"), std::string("16"), name})
      join.push_back(word);
    const RunResult r = RunProgram(join, here);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  Take Load(const std::string& name) const {
    Take take;
    take.file = ReadBytes(work + "/" + name);
    const WavParse parse = ParseWavFile(work + "/" + name);
    EXPECT_TRUE(parse.ok) << parse.error;
    take.dataOffset = parse.layout.dataOffset;
    take.frames = parse.layout.frames;
    take.channels = parse.layout.channels;
    return take;
  }

  Json GapsJson(std::vector<std::string> args, const std::string& file) const {
    const std::vector<std::string> command = {"gaps", "--format", "json"};
    args.insert(args.begin(), command.begin(), command.end());
    args.push_back(file);
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return Json::parse(r.out);
  }

  std::vector<FoundGap> Gaps(const std::vector<std::string>& args, const std::string& file) const {
    return GapsOf(GapsJson(args, file));
  }

  // The take that the faults are planted in: speech at 44.1 kHz, stereo, as
  // clean.wav. Returns its pauses.
  std::vector<FoundGap> CleanTake() {
    MakeSpeech("clean.wav", 44100, 2, false);
    return Gaps({}, "clean.wav");
  }

  Json LevelsJson(const std::string& file, RunResult* run = nullptr) const {
    const RunResult r = Kit({"levels", "--format", "json", file});
    EXPECT_EQ(r.status, 0) << r.err;
    if (run != nullptr) *run = r;
    return Json::parse(r.out);
  }
};

TEST_F(DetectionEndToEnd, MinSoundFindsThePausesOfATakeWithClicksExactlyAsOnTheCleanTake) {
  NEEDS_SPEECH();
  const std::vector<FoundGap> clean = CleanTake();
  ASSERT_EQ(clean.size(), 2u);
  // Single samples at -12 dBFS (8231) on one channel, at a third and at two
  // thirds of each pause.
  Take take = Load("clean.wav");
  for (const FoundGap& pause : clean) {
    const uint64_t third = (pause.end - pause.start) / 3;
    take.Set(pause.start + third, 0, 8231);
    take.Set(pause.start + 2 * third, 1, -8231);
  }
  Put("clicks.wav", take.file);
  EXPECT_NE(Gaps({}, "clicks.wav"), clean) << "the clicks should break the plain detection";
  EXPECT_EQ(Gaps({"--min-sound", "0.01"}, "clicks.wav"), clean);
  EXPECT_EQ(Gaps({"--min-sound", "0.01"}, "clean.wav"), clean);
  // With hysteresis too, and through split: one piece per sentence.
  EXPECT_EQ(Gaps({"--min-sound", "0.01", "--hysteresis", "6"}, "clicks.wav").size(), 2u);
  const RunResult split = Kit({"split", "--min-sound", "0.01", "--format", "json", "-o", "pieces", "clicks.wav"});
  ASSERT_EQ(split.status, 0) << split.err;
  const Json pieces = Json::parse(split.out);
  EXPECT_EQ(pieces["pieces"].size(), 3u) << split.out;
  EXPECT_EQ(pieces["min_sound"].get<double>(), 0.01);
}

TEST_F(DetectionEndToEnd, ChannelsOneFindsThePausesUnderHumOnChannelTwoAndLevelsSuggestsIt) {
  NEEDS_SPEECH();
  const std::vector<FoundGap> clean = CleanTake();
  ASSERT_EQ(clean.size(), 2u);
  // 50 Hz at -30 dBFS (1036 values) added to channel 2.
  Take take = Load("clean.wav");
  for (uint64_t f = 0; f < take.frames; ++f) {
    const double hum = 1036 * std::sin(2 * 3.141592653589793 * 50 * static_cast<double>(f) / 44100);
    take.Set(f, 1, take.At(f, 1) + std::llround(hum));
  }
  Put("hum.wav", take.file);
  EXPECT_EQ(Gaps({}, "hum.wav").size(), 0u);
  // sox dithered each channel on its own, so channel 1 alone is the measure.
  const std::vector<FoundGap> first = Gaps({"--channels", "1"}, "clean.wav");
  EXPECT_EQ(Gaps({"--channels", "1"}, "hum.wav"), first);
  const Json json = GapsJson({"--channels", "1"}, "hum.wav");
  EXPECT_EQ(json["counted_channels"], Json::array({1}));
  EXPECT_EQ(json["channels"].get<int>(), 2);

  RunResult run;
  const Json levels = LevelsJson("hum.wav", &run);
  EXPECT_EQ(levels["suggested_channels"], Json::array({1})) << run.out;
  EXPECT_TRUE(levels["hushfind_args"].is_null());
  EXPECT_NE(levels["hushfind_args_reason"].get<std::string>().find("--channels"), std::string::npos);
  // The suggestion, with the suggested channels, finds the pauses.
  const std::string suggested = std::to_string(levels["suggested_threshold_db"].get<double>());
  const std::vector<FoundGap> found = Gaps({"--channels", "1", "--threshold", suggested}, "hum.wav");
  ASSERT_EQ(found.size(), first.size());
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_LE(std::llabs(static_cast<long long>(found[i].start - first[i].start)), 441) << i;
    EXPECT_LE(std::llabs(static_cast<long long>(found[i].end - first[i].end)), 441) << i;
  }
}

// The same hum: no frame is quiet, so nothing is found, and every scanning
// command names the channel and the channels that would find the pauses.
TEST_F(DetectionEndToEnd, AChannelThatNeverGoesQuietIsNamedByEveryScanningCommand) {
  NEEDS_SPEECH();
  const std::vector<FoundGap> clean = CleanTake();
  ASSERT_EQ(clean.size(), 2u);
  Take take = Load("clean.wav");
  Take both = take;
  for (uint64_t f = 0; f < take.frames; ++f) {
    const int64_t hum = std::llround(1036 * std::sin(2 * 3.141592653589793 * 50 * static_cast<double>(f) / 44100));
    take.Set(f, 1, take.At(f, 1) + hum);
    both.Set(f, 0, both.At(f, 0) + hum);
    both.Set(f, 1, both.At(f, 1) + hum);
  }
  Put("hum.wav", take.file);
  Put("hum-both.wav", both.file);
  const auto named = [](const std::string& level) {
    return "channel 2 never falls below " + level + " dB; --channels 1 would count the others";
  };

  // A fixed threshold: the default, -50 dB.
  const RunResult plain = Kit({"gaps", "hum.wav"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find(", 0 gaps"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.err, Lines("hushkit: hum.wav: " + named("-50.0") + "\n"));
  const Json json = GapsJson({}, "hum.wav");
  EXPECT_EQ(json["warnings"], Json::array({named("-50.0")})) << json.dump();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"split", "--dry-run", "-o", "pieces", "hum.wav"},
        std::vector<std::string>{"plot", "-o", "hum.svg", "hum.wav"},
        std::vector<std::string>{"tighten", "-o", "tight.wav", "hum.wav"},
        std::vector<std::string>{"review", "-o", "hum.html", "hum.wav"}}) {
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.err, Lines("hushkit: hum.wav: " + named("-50.0") + "\n")) << args[0];
  }
  const RunResult split = Kit({"split", "--dry-run", "--format", "json", "-o", "pieces", "hum.wav"});
  EXPECT_NE(split.out.find("\"warnings\":[\"" + named("-50.0") + "\"]"), std::string::npos) << split.out;

  // auto takes the threshold levels suggests, measured over channel 1 as
  // levels would count it, but counts every channel still: so channel 2 is
  // named at that level.
  const Json levels = LevelsJson("hum.wav");
  const double suggested = levels["suggested_threshold_db"].get<double>();
  EXPECT_LT(suggested, -40);  // not the hum's level
  char level[32];
  std::snprintf(level, sizeof level, "%.1f", suggested);
  const RunResult automatic = Kit({"gaps", "--threshold", "auto", "--format", "json", "hum.wav"});
  EXPECT_EQ(automatic.err, Lines("hushkit: hum.wav: " + named(level) + "\n"));
  const Json autoJson = Json::parse(automatic.out);
  EXPECT_EQ(autoJson["threshold_db"].get<double>(), suggested);
  EXPECT_EQ(autoJson["gaps"].size(), 0u);
  EXPECT_EQ(autoJson["warnings"], Json::array({named(level)}));
  // With the channel left out, the same threshold finds the pauses.
  EXPECT_EQ(Gaps({"--channels", "1", "--threshold", "auto"}, "hum.wav").size(), clean.size());

  // No word where the scan finds silences, where one channel alone counts,
  // or where no channel is ever quiet.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"gaps", "clean.wav"}, std::vector<std::string>{"gaps", "--threshold", "auto", "clean.wav"},
        std::vector<std::string>{"gaps", "--threshold", "-20", "hum.wav"},
        std::vector<std::string>{"gaps", "--channels", "2", "hum.wav"},
        std::vector<std::string>{"gaps", "hum-both.wav"}}) {
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 0) << args[1] << ": " << r.err;
    EXPECT_EQ(r.err, "") << args[1] << " " << args.back();
  }
}

TEST_F(DetectionEndToEnd, DcOffsetRemoveFindsThePausesWithinOneFrameOfTheCleanTake) {
  NEEDS_SPEECH();
  const std::vector<FoundGap> clean = CleanTake();
  ASSERT_EQ(clean.size(), 2u);
  Take take = Load("clean.wav");
  for (uint64_t f = 0; f < take.frames; ++f)
    for (unsigned c = 0; c < 2; ++c) take.Set(f, c, take.At(f, c) + 300);
  Put("dc.wav", take.file);
  EXPECT_EQ(Gaps({}, "dc.wav").size(), 0u);
  // sox left the clean take an offset of its own (about 11 values): against
  // the clean take with its offset removed too, within one frame; against
  // the plain scan of it, within 10 frames.
  const std::vector<FoundGap> centred = Gaps({"--dc-offset", "remove"}, "clean.wav");
  const Json json = GapsJson({"--dc-offset", "remove"}, "dc.wav");
  ASSERT_EQ(json["gaps"].size(), clean.size()) << json.dump();
  ASSERT_EQ(centred.size(), clean.size());
  for (size_t i = 0; i < clean.size(); ++i) {
    const long long start = static_cast<long long>(json["gaps"][i]["start_frame"].get<uint64_t>());
    const long long end = static_cast<long long>(json["gaps"][i]["end_frame"].get<uint64_t>());
    EXPECT_LE(std::llabs(start - static_cast<long long>(centred[i].start)), 1) << i;
    EXPECT_LE(std::llabs(end - static_cast<long long>(centred[i].end)), 1) << i;
    EXPECT_LE(std::llabs(start - static_cast<long long>(clean[i].start)), 10) << i;
    EXPECT_LE(std::llabs(end - static_cast<long long>(clean[i].end)), 10) << i;
  }
  // The offsets used: about 300 values over the clean take's own mean.
  const Json cleanLevels = LevelsJson("clean.wav");
  for (unsigned c = 0; c < 2; ++c) {
    const double cleanMean = cleanLevels["channel_levels"][c]["dc_offset"].get<double>();
    EXPECT_NEAR(json["dc_offsets"][c].get<double>() - cleanMean, 300.0 / 32768, 0.5 / 32768) << c;
  }
  // levels suggests removing it, and a threshold that finds the pauses with it.
  const Json levels = LevelsJson("dc.wav");
  EXPECT_EQ(levels["suggested_dc_offset"], "remove") << levels.dump();
  EXPECT_TRUE(levels["hushfind_args"].is_null());
  const std::string suggested = std::to_string(levels["suggested_threshold_db"].get<double>());
  EXPECT_EQ(Gaps({"--dc-offset", "remove", "--threshold", suggested}, "dc.wav").size(), clean.size());
}

TEST_F(DetectionEndToEnd, AutoFindsDigitalZeroPausesOfTextToSpeechAsFfmpegDoesAtMinus50) {
  NEEDS_SPEECH();
  NEEDS("ffmpeg");
  // espeak-ng's own rate and channel, pauses of digital zero.
  MakeSpeech("tts.wav", 22050, 1, true);
  RunOptions here;
  here.workingDirectory = work;
  const RunResult peer = RunSilencedetect("tts.wav", "-50dB", "0.5", here);
  ASSERT_EQ(peer.status, 0) << peer.err;
  const std::vector<Silence> expected = ParseSilencedetect(peer.err);
  ASSERT_GE(expected.size(), 2u) << peer.err;

  const Json levels = LevelsJson("tts.wav");
  EXPECT_EQ(levels["noise_floor_digital_silence"], true) << levels.dump();
  EXPECT_LE(levels["suggested_threshold_db"].get<double>(), -50.0);
  const RunResult text = Kit({"levels", "tts.wav"});
  EXPECT_NE(text.out.find("noise floor      digital silence"), std::string::npos) << text.out;

  const Json gaps = GapsJson({"--threshold", "auto"}, "tts.wav");
  ASSERT_EQ(gaps["gaps"].size(), expected.size()) << gaps.dump() << peer.err;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(gaps["gaps"][i]["start"].get<double>(), expected[i].start, 0.010) << i;
    if (expected[i].end >= 0) {
      EXPECT_NEAR(gaps["gaps"][i]["end"].get<double>(), expected[i].end, 0.010) << i;
    }
  }
}

TEST_F(DetectionEndToEnd, LevelsFlagsADeadChannel) {
  NEEDS_SPEECH();
  MakeSpeech("take.wav", 44100, 2, false);
  Take take = Load("take.wav");
  for (uint64_t f = 0; f < take.frames; ++f) take.Set(f, 1, 0);
  Put("dead.wav", take.file);
  RunResult run;
  const Json levels = LevelsJson("dead.wav", &run);
  EXPECT_EQ(levels["channel_levels"][1]["silent"], true) << run.out;
  EXPECT_EQ(levels["channel_levels"][0]["silent"], false) << run.out;
  EXPECT_EQ(levels["suggested_channels"], Json::array({1}));
  EXPECT_EQ(run.err, Lines("hushkit: dead.wav: channel 2 is silent (digital silence throughout)\n"));

  // Measured over channel 1 alone, around its mean: recorded, and nothing more to suggest.
  const RunResult chosen = Kit({"levels", "--format", "json", "--channels", "1", "--dc-offset", "remove", "dead.wav"});
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  const Json one = Json::parse(chosen.out);
  EXPECT_EQ(one["counted_channels"], Json::array({1}));
  EXPECT_EQ(one["dc_offset"], "remove");
  EXPECT_TRUE(one["suggested_channels"].is_null());
  const RunResult text = Kit({"levels", "--channels", "1", "--dc-offset", "remove", "dead.wav"});
  const std::string first = text.out.substr(0, text.out.find(LineEnd()));
  EXPECT_EQ(first.rfind("dead.wav: pcm 16-bit, 2 ch, 44100 Hz, ", 0), 0u) << first;
  const std::string recorded = ", channels 1, dc offset removed";
  EXPECT_EQ(first.substr(first.size() - std::min(first.size(), recorded.size())), recorded) << first;
}

// Generated: 1000 Hz, 16-bit stereo. Channel 1 is loud except for two
// pauses of 0.6 s with a click in the middle of each; channel 2 is loud
// throughout.
Bytes ClickTake() {
  std::vector<int64_t> values;
  for (uint64_t f = 0; f < 4000; ++f) {
    const bool pause = (f >= 1000 && f < 1600) || (f >= 2500 && f < 3100);
    const bool click = f == 1300 || f == 2800;
    values.push_back(click ? 9000 : pause ? 0 : (f % 2 ? 9000 : -9000));
    values.push_back(f % 2 ? 9000 : -9000);
  }
  RiffWave wave;
  wave.channels = 2;
  wave.sampleRate = 1000;
  return RiffWaveFile(wave, PackInts(values, 16));
}

TEST_F(DetectionEndToEnd, TextAndJsonRecordEveryOptionNotAtItsDefault) {
  Put("c.wav", ClickTake());
  const RunResult text = Kit({"gaps", "--channels", "1", "--min-sound", "0.01", "--hysteresis", "3", "c.wav"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, Lines("c.wav: pcm 16-bit, 2 ch, 1000 Hz, 0:00:04.000, 2 gaps, hysteresis 3.0 dB, "
                            "min sound 0.010 s, channels 1\n"
                            "  0:00:01.000  0:00:01.600  0:00:00.600\n"
                            "  0:00:02.500  0:00:03.100  0:00:00.600\n"));
  const RunResult json =
      Kit({"gaps", "--format", "json", "--channels", "1", "--min-sound", "0.01", "--hysteresis", "3", "c.wav"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, Lines("{\"path\":\"c.wav\",\"format\":\"pcm\",\"bits\":16,\"channels\":2,\"sample_rate\":1000,"
                            "\"frames\":4000,\"threshold_db\":-50.0,\"min_silence\":0.5,\"hysteresis_db\":3.0,"
                            "\"min_sound\":0.01,\"counted_channels\":[1],\"gaps\":[{\"start_frame\":1000,"
                            "\"end_frame\":1600,\"start\":1.0,\"end\":1.6},{\"start_frame\":2500,\"end_frame\":3100,"
                            "\"start\":2.5,\"end\":3.1}]}\n"));
  // Without the minimum sound each half is too short.
  const RunResult plain = Kit({"gaps", "--channels", "1", "c.wav"});
  EXPECT_EQ(plain.out, Lines("c.wav: pcm 16-bit, 2 ch, 1000 Hz, 0:00:04.000, 0 gaps, channels 1\n"));
  // Both channels count by default, and channel 2 is never quiet.
  EXPECT_EQ(Kit({"gaps", "--min-sound", "0.01", "c.wav"}).out,
            Lines("c.wav: pcm 16-bit, 2 ch, 1000 Hz, 0:00:04.000, 0 gaps, min sound 0.010 s\n"));
  // The same silences in plot's picture and in split's pieces.
  const RunResult plot = Kit({"plot", "--channels", "1", "--min-sound", "0.01", "c.wav"});
  ASSERT_EQ(plot.status, 0) << plot.err;
  const std::string svg(reinterpret_cast<const char*>(ReadBytes(work + "/c.svg").data()),
                        ReadBytes(work + "/c.svg").size());
  EXPECT_NE(svg.find("data-start=\"1.000000\" data-end=\"1.600000\""), std::string::npos);
  EXPECT_NE(svg.find("min sound 0.010 s, channels 1"), std::string::npos);
  const RunResult split =
      Kit({"split", "--channels", "1", "--min-sound", "0.01", "--keep", "0", "--format", "json", "c.wav"});
  ASSERT_EQ(split.status, 0) << split.err;
  const Json pieces = Json::parse(split.out);
  ASSERT_EQ(pieces["pieces"].size(), 3u) << split.out;
  EXPECT_EQ(pieces["pieces"][1]["start_frame"].get<uint64_t>(), 1600u);
  EXPECT_EQ(pieces["pieces"][1]["end_frame"].get<uint64_t>(), 2500u);
  EXPECT_EQ(pieces["counted_channels"], Json::array({1}));
}

// 1000 Hz, 16-bit stereo, 4 s. Channel 1 is a square wave of ±3277 (-20.0
// dBFS) throughout; channel 2 one of ±10362 (-10.0 dBFS) with pauses of ±33
// (-59.9 dBFS) at 1.0-1.6 s and 2.5-3.1 s.
Bytes HummedTake() {
  std::vector<int64_t> values;
  for (uint64_t f = 0; f < 4000; ++f) {
    const bool pause = (f >= 1000 && f < 1600) || (f >= 2500 && f < 3100);
    const int64_t sign = f % 2 ? 1 : -1;
    values.push_back(sign * 3277);
    values.push_back(sign * (pause ? 33 : 10362));
  }
  return RiffWaveFile(WaveOf(1, 16, 2, 1000), PackInts(values, 16));
}

// Four channels at 1000 Hz, 4 s: channels 1 and 3 fall to ±33 (-59.9 dB)
// in 0.6 s pauses, channel 2 holds ±3277 (-20 dB) throughout, channel 4 is
// quiet only for 0.4 s (shorter than --min-silence 0.5). Channels 2 and 4
// are named, each with the two that fall below; with --min-silence 0.3,
// channel 4's quiet run counts, and only channel 2 is named. Counting 1 and
// 3 finds the pauses and names none.
TEST_F(DetectionEndToEnd, EveryChannelThatNeverGoesQuietIsNamedWithTheOthers) {
  std::vector<int64_t> values;
  for (uint64_t f = 0; f < 4000; ++f) {
    const bool pause = (f >= 1000 && f < 1600) || (f >= 2500 && f < 3100);
    const bool shortQuiet = f >= 1100 && f < 1500;
    const int64_t sign = f % 2 ? 1 : -1;
    values.push_back(sign * (pause ? 33 : 10362));
    values.push_back(sign * 3277);
    values.push_back(sign * (pause ? 33 : 10362));
    values.push_back(sign * (shortQuiet ? 33 : 10362));
  }
  Put("four.wav", RiffWaveFile(WaveOf(1, 16, 4, 1000), PackInts(values, 16)));
  const Json plain = GapsJson({"--threshold", "-40"}, "four.wav");
  EXPECT_EQ(plain["gaps"].size(), 0u);
  EXPECT_EQ(plain["warnings"], Json::array({"channel 2 never falls below -40.0 dB; --channels 1,3 would count the others",
                                            "channel 4 never falls below -40.0 dB; --channels 1,3 would count the others"}));
  const Json shorter = GapsJson({"--threshold", "-40", "--min-silence", "0.3"}, "four.wav");
  EXPECT_EQ(shorter["warnings"],
            Json::array({"channel 2 never falls below -40.0 dB; --channels 1,3,4 would count the others"}));
  const Json counted = GapsJson({"--threshold", "-40", "--channels", "1,3"}, "four.wav");
  EXPECT_EQ(GapsOf(counted), (std::vector<FoundGap>{{1000, 1600}, {2500, 3100}}));
  EXPECT_FALSE(counted.contains("warnings")) << counted.dump();
  // Of the counted channels only: channel 2 left out, channel 4 is named
  // alongside 1 and 3.
  const Json without = GapsJson({"--threshold", "-40", "--channels", "1,3,4"}, "four.wav");
  EXPECT_EQ(without["warnings"],
            Json::array({"channel 4 never falls below -40.0 dB; --channels 1,3 would count the others"}));
}

TEST_F(DetectionEndToEnd, AutoWithChannelsMeasuresTheCountedChannelsAlone) {
  Put("hum.wav", HummedTake());
  // Over channel 2 alone the windows lie at -59.9 and -10.0 dB: the
  // threshold goes midway, -35.0 dB, and the pauses are found.
  const Json counted = GapsJson({"--threshold", "auto", "--channels", "2"}, "hum.wav");
  EXPECT_NEAR(counted["threshold_db"].get<double>(), -35.0, 0.3) << counted.dump();
  EXPECT_EQ(GapsOf(counted), (std::vector<FoundGap>{{1000, 1600}, {2500, 3100}}));
  EXPECT_EQ(counted["counted_channels"], Json::array({2}));
  // Over both, channel 1's floor of -20.0 dB lies above the threshold that
  // suits channel 2, so auto measures over channel 2 alone, as levels counts
  // it, and gets the same threshold. Both channels still count: nothing is
  // found, and channel 1 is named. (Over both channels' windows, floor -20
  // and loud -10 would have left no room for the margins: -18.0 dB.)
  const Json both = GapsJson({"--threshold", "auto"}, "hum.wav");
  EXPECT_EQ(both["threshold_db"], counted["threshold_db"]) << both.dump();
  EXPECT_EQ(both["gaps"].size(), 0u);
  char level[32];
  std::snprintf(level, sizeof level, "%.1f", counted["threshold_db"].get<double>());
  EXPECT_EQ(both["warnings"], Json::array({"channel 1 never falls below " + std::string(level) +
                                           " dB; --channels 2 would count the others"}));
  // levels over channel 2 suggests the same.
  const RunResult levels = Kit({"levels", "--format", "json", "--channels", "2", "hum.wav"});
  ASSERT_EQ(levels.status, 0) << levels.err;
  EXPECT_EQ(Json::parse(levels.out)["suggested_threshold_db"], counted["threshold_db"]);
}

// 1000 Hz mono, 10 s of digital zero but for two bursts of ±9000 (-11.2
// dBFS) of 0.2 s: under 5 % of the windows, so the loud level is the bursts'
// and the threshold the default -50 dB, which finds the three zero stretches.
TEST_F(DetectionEndToEnd, AutoOnAlmostAllDigitalZeroFindsTheZeroStretches) {
  std::vector<int64_t> values(10000, 0);
  for (uint64_t f = 0; f < 10000; ++f)
    if ((f >= 2000 && f < 2200) || (f >= 6000 && f < 6200)) values[f] = f % 2 ? 9000 : -9000;
  Put("zero.wav", RiffWaveFile(WaveOf(1, 16, 1, 1000), PackInts(values, 16)));
  const Json gaps = GapsJson({"--threshold", "auto"}, "zero.wav");
  EXPECT_EQ(gaps["threshold_db"], -50.0);
  EXPECT_EQ(GapsOf(gaps), (std::vector<FoundGap>{{0, 2000}, {2200, 6000}, {6200, 10000}}));
  const RunResult levels = Kit({"levels", "--format", "json", "zero.wav"});
  ASSERT_EQ(levels.status, 0) << levels.err;
  EXPECT_NEAR(Json::parse(levels.out)["loud_db"].get<double>(), 20 * std::log10(9000 / 32768.0), 0.005);
}

// 33 MiB of 1000 Hz mono, past the size whose offsets are measured whole: 32
// parts of 540,672 frames, each a pause of ±10 around 1000 (140,672 frames
// from frame 200,000, holding the stretch the offset is sampled from) in
// sound. The sound alternates 17000 and -7000 (a mean of 5000), with a
// second of soft sound, ±2000 around 1000, in each half. So the sampled
// offset is exactly 1000 while the whole file's mean is about 3,960. Around
// 1000 the pauses lie at -70.3 dB and the soft sound at -24.3 dB: the
// threshold falls between, and the pauses alone are silences. A threshold
// measured around the whole mean instead (pauses at -20.9 dB) would lie
// above the soft sound, and make it silence too.
TEST_F(DetectionEndToEnd, DcOffsetRemoveWithAutoOnALongFileMeasuresAroundTheOffsetItScansAround) {
  const uint64_t part = 540672, parts = 32;
  Bytes data;
  data.reserve(part * parts * 2);
  for (uint64_t f = 0; f < part * parts; ++f) {
    const uint64_t p = f % part;
    const bool odd = f % 2 != 0;
    const bool soft = (p >= 100000 && p < 101000) || (p >= 440000 && p < 441000);
    int value = 0;
    if (p >= 200000 && p < 340672) value = odd ? 990 : 1010;
    else if (soft) value = odd ? -1000 : 3000;
    else value = odd ? -7000 : 17000;
    data.push_back(static_cast<unsigned char>(static_cast<uint16_t>(value) & 0xFF));
    data.push_back(static_cast<unsigned char>(static_cast<uint16_t>(value) >> 8));
  }
  ASSERT_GT(data.size(), 32u << 20);
  Put("long.wav", RiffWaveFile(WaveOf(1, 16, 1, 1000), data));
  data = Bytes();
  const Json gaps = GapsJson({"--dc-offset", "remove", "--threshold", "auto"}, "long.wav");
  EXPECT_EQ(gaps["dc_offsets"], Json::array({1000 / 32768.0}));
  const double threshold = gaps["threshold_db"].get<double>();
  EXPECT_LT(threshold, -30.0);
  EXPECT_GT(threshold, -64.0);
  std::vector<FoundGap> pauses;
  for (uint64_t k = 0; k < parts; ++k) pauses.push_back({k * part + 200000, k * part + 340672});
  EXPECT_EQ(GapsOf(gaps), pauses);
}

// The counted channels as the text names them: runs of three or more as a
// range, shorter ones one by one.
TEST_F(DetectionEndToEnd, TheCountedChannelsAreNamedAsGiven) {
  std::vector<int64_t> values;
  for (uint64_t f = 0; f < 1000; ++f)
    for (int c = 0; c < 6; ++c) values.push_back(f % 2 ? 9000 : -9000);
  Put("six.wav", RiffWaveFile(WaveOf(1, 16, 6, 1000), PackInts(values, 16)));
  const struct {
    const char* given;
    const char* named;
  } cases[] = {{"1,2", "1,2"}, {"2,1", "1,2"}, {"1-2", "1,2"}, {"1,2,3", "1-3"}, {"1-3", "1-3"},
               {"1,3", "1,3"}, {"1,2,4,5,6", "1,2,4-6"}, {"5-6,1", "1,5,6"}, {"6", "6"}};
  for (const auto& c : cases) {
    const RunResult r = Kit({"gaps", "--channels", c.given, "six.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Lines(std::string("six.wav: pcm 16-bit, 6 ch, 1000 Hz, 0:00:01.000, 0 gaps, channels ") +
                           c.named + "\n"))
        << c.given;
  }
}

TEST_F(DetectionEndToEnd, AChannelPastTheFilesCountFailsThatInputOnly) {
  Put("c.wav", ClickTake());
  RiffWave mono;
  mono.sampleRate = 1000;
  Put("m.wav", RiffWaveFile(mono, PackInts(std::vector<int64_t>(100, 0), 16)));
  const RunResult r = Kit({"gaps", "--channels", "2", "m.wav", "c.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, Lines("hushkit: m.wav: --channels 2 names channel 2, but the file has 1 channel\n"));
  EXPECT_EQ(r.out, Lines("c.wav: pcm 16-bit, 2 ch, 1000 Hz, 0:00:04.000, 0 gaps, channels 2\n"));
  // tighten takes the same options.
  const RunResult tighten = Kit({"tighten", "--channels", "3", "-o", "out.wav", "c.wav"});
  EXPECT_EQ(tighten.status, 1);
  EXPECT_NE(tighten.err.find("--channels 3 names channel 3, but the file has 2 channels"), std::string::npos)
      << tighten.err;
}

TEST_F(DetectionEndToEnd, UsageErrors) {
  Put("c.wav", ClickTake());
  const std::vector<std::vector<std::string>> cases = {
      {"gaps", "--hysteresis", "-1", "c.wav"},    {"gaps", "--hysteresis", "much", "c.wav"},
      {"gaps", "--min-sound", "-0.1", "c.wav"},   {"gaps", "--channels", "0", "c.wav"},
      {"gaps", "--channels", "2-1", "c.wav"},     {"gaps", "--channels", "1,,2", "c.wav"},
      {"gaps", "--channels", "x", "c.wav"},       {"gaps", "--dc-offset", "subtract", "c.wav"},
      {"split", "--channels", "", "c.wav"},       {"plot", "--hysteresis", "-3", "c.wav"},
      {"levels", "--channels", "a", "c.wav"},     {"levels", "--dc-offset", "yes", "c.wav"},
      {"review", "--channels", "1", "c.wav"},     {"review", "--min-sound", "-0.01", "c.wav"},
      {"review", "--dc-offset", "remove", "c.wav"}, {"review", "--hysteresis", "-1", "c.wav"},
  };
  for (const std::vector<std::string>& args : cases) {
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args[1] << " " << args[2];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("hushkit: ", 0), 0u) << r.err;
  }
}

}  // namespace

}  // namespace hush

namespace hush {

namespace {

// The slips people bring from other tools: seconds given as milliseconds,
// levels written as hushkit prints them, amplitudes where a level belongs.
TEST_F(HushkitEndToEnd, UnitsAndAmplitudesAreTakenOrRefusedByName) {
  // 3 s at 8 kHz: digital zero from 0.5 to 1.5 s and from 2.5 s to the end.
  Put("take.wav", Mono16(8000, 24000, {{4000, 12000, 0}, {20000, 24000, 0}}));
  const RunResult plain = Kit({"gaps", "--threshold", "-40", "--min-silence", "0.5", "take.wav"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find(", 2 gaps"), std::string::npos) << plain.out;
  // The same run, spelled otherwise.
  const std::vector<std::vector<std::string>> same = {
      {"--threshold", "-40dBFS", "--min-silence", "0.5"}, {"--threshold", "-40 dBFS", "--min-silence", "0.5s"},
      {"--threshold", "1%", "--min-silence", "500ms"},    {"--threshold", "-40dB", "--min-silence", "500MS"},
  };
  for (const std::vector<std::string>& options : same) {
    std::vector<std::string> args = {"gaps"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("take.wav");
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 0) << options[1] << " " << options[3] << ": " << r.err;
    EXPECT_EQ(r.out, plain.out) << options[1] << " " << options[3];
    EXPECT_EQ(r.err, "") << options[1] << " " << options[3];
  }
  // A bare number below 1 is an amplitude, refused with its level; the
  // option is named, and nothing is read.
  struct Refusal {
    const char* value;
    const char* message;
  };
  const Refusal refusals[] = {
      {"0.01", "hushkit: --threshold: 0.01 is an amplitude (-40.0 dBFS); give -40 or 1%\n"},
      {"0.5", "hushkit: --threshold: 0.5 is an amplitude (-6.0 dBFS); give -6 or 50%\n"},
      {"0.003", "hushkit: --threshold: 0.003 is an amplitude (-50.5 dBFS); give -50.5 or 0.3%\n"},
  };
  for (const Refusal& c : refusals) {
    const RunResult r = Kit({"gaps", "--threshold", c.value, "take.wav"});
    EXPECT_EQ(r.status, 2) << c.value;
    EXPECT_EQ(r.out, "") << c.value;
    EXPECT_EQ(r.err, Lines(c.message)) << c.value;
  }
  // A silence longer than the recording cannot be found: 500 meant 500 ms.
  const RunResult slip = Kit({"gaps", "--min-silence", "500", "take.wav"});
  EXPECT_EQ(slip.status, 0) << slip.err;
  EXPECT_NE(slip.out.find(", 0 gaps"), std::string::npos) << slip.out;
  const std::string warning =
      "--min-silence 500 s is longer than the recording (3.0 s); durations are in seconds (500ms for milliseconds)";
  EXPECT_EQ(slip.err, Lines("hushkit: take.wav: " + warning + "\n"));
  const RunResult json = Kit({"gaps", "--min-silence", "500", "--format", "json", "take.wav"});
  EXPECT_NE(json.out.find("\"warnings\":[\"" + warning + "\"]"), std::string::npos) << json.out;
  // Every command that looks for silences says so.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"split", "--dry-run", "--min-silence", "500", "-o", "pieces", "take.wav"},
        std::vector<std::string>{"plot", "--min-silence", "500", "-o", "take.svg", "take.wav"},
        std::vector<std::string>{"tighten", "--min-silence", "500", "-o", "tight.wav", "take.wav"},
        std::vector<std::string>{"review", "--min-silence", "500", "-o", "take.html", "take.wav"}}) {
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.err, Lines("hushkit: take.wav: " + warning + "\n")) << args[0];
  }
  // At the recording's own length it is no slip.
  const RunResult whole = Kit({"gaps", "--min-silence", "3", "take.wav"});
  EXPECT_EQ(whole.err, "");
}

// pydub's detect_silence at seek_step 1 is --measure rms with the window
// and the minimum both at min_silence_len: the same silences, every edge
// within a millisecond, on speech with noise in the pauses (stereo with
// its own noise on each channel, which pydub pools, and mono at 22.05 kHz).
TEST_F(DetectionEndToEnd, MeasureRmsFindsWhatPydubsDetectSilenceFinds) {
  NEEDS_SPEECH();
  RunOptions here;
  here.workingDirectory = work;
  const char* python = "/usr/bin/python3";
  if (RunProgram({python, "-c", "import pydub.silence"}, here).status != 0)
    GTEST_SKIP() << "pydub is not installed for " << python << " (Debian package python3-pydub)";
  const std::string script =
      "import sys\n"
      "from pydub import AudioSegment\n"
      "from pydub.silence import detect_silence\n"
      "seg = AudioSegment.from_wav(sys.argv[1])\n"
      "for s, e in detect_silence(seg, min_silence_len=int(sys.argv[2]), silence_thresh=float(sys.argv[3]),"
      " seek_step=1):\n"
      "    print(s, e)\n";
  struct Input {
    const char* name;
    uint32_t rate;
    int channels;
  };
  std::mt19937 random(50);
  for (const Input& t : {Input{"noisy-stereo.wav", 44100, 2}, Input{"noisy-mono.wav", 22050, 1}}) {
    MakeSpeech(t.name, t.rate, t.channels, true);
    Take take = Load(t.name);
    // Uniform noise of ±80 (about -57 dBFS RMS) over everything.
    std::uniform_int_distribution<int64_t> noise(-80, 80);
    for (uint64_t f = 0; f < take.frames; ++f) {
      for (unsigned c = 0; c < take.channels; ++c) take.Set(f, c, take.At(f, c) + noise(random));
    }
    Put(t.name, take.file);
    for (const int length : {300, 150}) {
      for (const char* threshold : {"-50", "-40"}) {
        const RunResult py = RunProgram({python, "-c", script, t.name, std::to_string(length), threshold}, here);
        ASSERT_EQ(py.status, 0) << py.err;
        std::vector<std::pair<double, double>> expected;
        std::istringstream lines(py.out);
        double start = 0, end = 0;
        while (lines >> start >> end) expected.emplace_back(start, end);
        const std::string seconds = std::to_string(length / 1000.0);
        const std::vector<FoundGap> found =
            Gaps({"--measure", "rms", "--window", seconds, "--min-silence", seconds, "--threshold", threshold}, t.name);
        const std::string what = std::string(t.name) + " at " + threshold + " dB, " + std::to_string(length) + " ms";
        ASSERT_EQ(found.size(), expected.size()) << what << "\npydub:\n" << py.out;
        ASSERT_GE(found.size(), 2u) << what;
        for (size_t i = 0; i < found.size(); ++i) {
          EXPECT_NEAR(static_cast<double>(found[i].start) * 1000 / t.rate, expected[i].first, 1.0) << what << ", gap " << i;
          EXPECT_NEAR(static_cast<double>(found[i].end) * 1000 / t.rate, expected[i].second, 1.0) << what << ", gap " << i;
        }
      }
    }
  }
}

// 1000 Hz mono, 3 s: ±20000 (-4.3 dBFS), with 1 s in the middle of ±200
// (-44.3 dBFS) holding a click of 20000 every 100 frames (at 1050, 1150, ...
// 1950). At -10 dB (10362.1 values) a window of 50 frames is quiet when its
// squares sum to less than 50 × 10362.1² = 5368709120: a click and 49
// values of the pause (401960000) are, and so are up to 13 frames of the
// sound (4e8 each) with the rest of the pause, so the silence runs from
// frame 1000 − 13 to 1950 + 13 + 50.
Bytes CrackleTake() {
  std::vector<int64_t> values;
  for (uint64_t f = 0; f < 3000; ++f) {
    const int64_t sign = f % 2 ? 1 : -1;
    const bool pause = f >= 1000 && f < 2000;
    values.push_back(pause ? (f % 100 == 50 ? 20000 : sign * 200) : sign * 20000);
  }
  return RiffWaveFile(WaveOf(1, 16, 1, 1000), PackInts(values, 16));
}

TEST_F(DetectionEndToEnd, MeasureRmsAveragesCrackleAndIsRecorded) {
  Put("crackle.wav", CrackleTake());
  // By peak the clicks leave runs of 99 frames, shorter than any useful minimum.
  EXPECT_EQ(Kit({"gaps", "--threshold", "-10", "--min-silence", "0.2", "crackle.wav"}).out,
            Lines("crackle.wav: pcm 16-bit, 1 ch, 1000 Hz, 0:00:03.000, 0 gaps\n"));
  // Windows of 50 frames average the clicks away.
  const RunResult text =
      Kit({"gaps", "--threshold", "-10", "--min-silence", "0.2", "--measure", "rms", "--window", "0.05", "crackle.wav"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out, Lines("crackle.wav: pcm 16-bit, 1 ch, 1000 Hz, 0:00:03.000, 1 gap, measure rms, window 0.050 s\n"
                            "  0:00:00.987  0:00:02.013  0:00:01.026\n"));
  const Json json = GapsJson({"--threshold", "-10", "--measure", "rms"}, "crackle.wav");
  EXPECT_EQ(json["measure"], "rms");
  EXPECT_EQ(json["window"], 0.02);
  // With 20 frames up to 5 of the sound: 5 × 4e8 + 15 × 4e4 < 20 × 10362.1² = 2147483648.
  EXPECT_EQ(GapsOf(json), (std::vector<FoundGap>{{995, 2005}}));
  // At the default measure neither key is written.
  const Json peak = GapsJson({"--threshold", "-10"}, "crackle.wav");
  EXPECT_FALSE(peak.contains("measure"));
  EXPECT_FALSE(peak.contains("window"));
  // levels measures the same windows: the floor is the pause's RMS with its clicks.
  const RunResult levels = Kit({"levels", "--format", "json", "--measure", "rms", "--window", "0.05", "crackle.wav"});
  ASSERT_EQ(levels.status, 0) << levels.err;
  const Json measured = Json::parse(levels.out);
  EXPECT_EQ(measured["measure"], "rms");
  EXPECT_EQ(measured["window"], 0.05);
  // 60 windows back to back: in the pause 10 of ±200 (-44.29 dBFS) and 10 with a click,
  // √((20000² + 49 × 200²) / 50) = 2835.4 (-21.27 dBFS); 40 of the sound at -4.29 dBFS.
  EXPECT_NEAR(measured["noise_floor_db"].get<double>(), -44.29, 0.01);
  EXPECT_NEAR(measured["loud_db"].get<double>(), -4.29, 0.01);
  EXPECT_TRUE(measured["hushfind_args"].is_null());
  const RunResult levelsText = Kit({"levels", "--measure", "rms", "--window", "0.05", "crackle.wav"});
  EXPECT_NE(levelsText.out.find("0:00:03.000, measure rms, window 0.050 s" + LineEnd()), std::string::npos) << levelsText.out;
  EXPECT_NE(levelsText.out.find("windows of 50 frames by rms level:"), std::string::npos) << levelsText.out;
  // --window alone changes nothing, and says so.
  const RunResult alone = Kit({"gaps", "--threshold", "-10", "--window", "0.05", "crackle.wav"});
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.err, Lines("hushkit: crackle.wav: --window applies to --measure rms only\n"));
  // A measure hushkit does not know is a usage error.
  const RunResult unknown = Kit({"gaps", "--measure", "loudness", "crackle.wav"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("--measure: invalid --measure 'loudness': expected peak or rms"), std::string::npos)
      << unknown.err;
  // The live events take it: the same pause as split finds below.
  const RunResult events = Kit({"gaps", "--events", "--threshold", "-10", "--min-silence", "0.2", "--measure", "rms",
                                "--window", "0.05", "crackle.wav"});
  ASSERT_EQ(events.status, 0) << events.err;
  std::vector<std::string> eventLines;
  for (size_t at = 0, end; (end = events.out.find('\n', at)) != std::string::npos; at = end + 1) {
    eventLines.push_back(events.out.substr(at, end - at));
  }
  ASSERT_EQ(eventLines.size(), 2u) << events.out;
  EXPECT_EQ(Json::parse(eventLines[0])["frame"].get<uint64_t>(), 987u);
  EXPECT_EQ(Json::parse(eventLines[1])["start_frame"].get<uint64_t>(), 987u);
  EXPECT_EQ(Json::parse(eventLines[1])["frame"].get<uint64_t>(), 2013u);
  // Every scanning command takes it: split, tighten and plot find the same pause.
  const RunResult split = Kit({"split", "--threshold", "-10", "--min-silence", "0.2", "--measure", "rms", "--window",
                               "0.05", "--keep", "0", "--format", "json", "--dry-run", "-o", "pieces", "crackle.wav"});
  ASSERT_EQ(split.status, 0) << split.err;
  const Json pieces = Json::parse(split.out);
  ASSERT_EQ(pieces["pieces"].size(), 2u) << split.out;
  EXPECT_EQ(pieces["pieces"][0]["end_frame"].get<uint64_t>(), 987u);
  EXPECT_EQ(pieces["pieces"][1]["start_frame"].get<uint64_t>(), 2013u);
  EXPECT_EQ(pieces["measure"], "rms");
  const RunResult tighten = Kit({"tighten", "--threshold", "-10", "--min-silence", "0.2", "--measure", "rms",
                                 "--window", "0.05", "--max-silence", "0.1", "-o", "tight.wav", "crackle.wav"});
  ASSERT_EQ(tighten.status, 0) << tighten.err;
  // The pause of 1026 frames is shortened to 100.
  EXPECT_EQ(ParseWavFile(work + "/tight.wav").layout.frames, 3000u - 926u);
  const RunResult plot = Kit({"plot", "--threshold", "-10", "--min-silence", "0.2", "--measure", "rms", "--window",
                              "0.05", "crackle.wav"});
  ASSERT_EQ(plot.status, 0) << plot.err;
  const std::string svg(reinterpret_cast<const char*>(ReadBytes(work + "/crackle.svg").data()),
                        ReadBytes(work + "/crackle.svg").size());
  EXPECT_NE(svg.find("data-start=\"0.987000\" data-end=\"2.013000\""), std::string::npos);
  EXPECT_NE(svg.find("measure rms, window 0.050 s"), std::string::npos);
}

}  // namespace

}  // namespace hush
