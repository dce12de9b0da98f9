// `hushkit levels` end to end: the measurements of recordings with a planted
// noise floor, the suggested threshold in `gaps --threshold auto`, the
// printed hushfind options run through the built hushfind, real speech, and
// the exact output of both formats.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"
#include "hushkit/levels/levels_fixture.h"
#include "support/found_gaps.h"
#include "support/riff_fixture.h"

namespace hush {

namespace {

using Json = nlohmann::json;

// Every planted pause found once, each edge within `tolerance` frames, and
// nothing else found.
void ExpectPauses(const std::vector<FoundGap>& found, const std::vector<PlantedPause>& planted, uint64_t tolerance,
                  const std::string& what) {
  ASSERT_EQ(found.size(), planted.size()) << what;
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_LE(std::llabs(static_cast<long long>(found[i].start - planted[i].start)), static_cast<long long>(tolerance))
        << what << ", pause " << i << " starts at " << found[i].start << ", planted " << planted[i].start;
    EXPECT_LE(std::llabs(static_cast<long long>(found[i].end - planted[i].end)), static_cast<long long>(tolerance))
        << what << ", pause " << i << " ends at " << found[i].end << ", planted " << planted[i].end;
  }
}

class LevelsEndToEnd : public HushkitEndToEnd {
 protected:
  Json Levels(const std::string& file, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"levels", "--format", "json"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(file);
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return Json::parse(r.out);
  }

  // The pauses the built hushfind finds with `args`, back in frames through
  // `hushkit show`.
  std::vector<FoundGap> HushfindPauses(const std::string& directory, const std::string& name,
                                    const std::vector<std::string>& args) {
    std::vector<std::string> words = args;
    words.push_back(name + ".wav");
    const RunResult run = Hushfind(directory, words);
    EXPECT_EQ(run.status, 1) << run.err;  // hushfind always ends with 1
    const RunResult shown = Kit({"show", "--format", "json", Native(directory + "/" + name + ".gap")});
    EXPECT_EQ(shown.status, 0) << shown.out << shown.err;
    return GapsOf(Json::parse(shown.out));
  }
};

// The floors of the issue, 20 to 40 dB below the sound; 16-bit mono, 16-bit
// stereo and 8-bit.
TEST_F(LevelsEndToEnd, PlantedFloorsAreMeasuredAndTheSuggestionFindsExactlyThePauses) {
  const struct {
    const char* name;
    uint16_t bits, channels;
    double floorDb, soundDb;
  } cases[] = {
      {"floor70", 16, 1, -70, -30},
      {"floor50", 16, 2, -50, -20},
      {"floor35", 8, 1, -35, -15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlantedTake take;
    take.bits = c.bits;
    take.channels = c.channels;
    take.floorDb = c.floorDb;
    take.soundDb = c.soundDb;
    take.stretches = StandardStretches();
    MakeDirectory(c.name);
    const std::string file = Native(std::string(c.name) + "/" + c.name + ".wav");
    Put(std::string(c.name) + "/" + c.name + ".wav", PlantedTakeFile(take));
    const std::vector<PlantedPause> planted = PlantedPauses(take, 0.5);
    const uint64_t tenMs = take.rate / 100;

    const Json levels = Levels(file);
    EXPECT_NEAR(levels["noise_floor_db"].get<double>(), c.floorDb, 3);
    EXPECT_NEAR(levels["loud_db"].get<double>(), c.soundDb, 3);
    const double suggested = levels["suggested_threshold_db"].get<double>();
    EXPECT_GT(suggested, c.floorDb);
    EXPECT_LT(suggested, c.soundDb);

    const RunResult gaps = Kit({"gaps", "--threshold", "auto", "--format", "json", file});
    ASSERT_EQ(gaps.status, 0) << gaps.err;
    const Json found = Json::parse(gaps.out);
    EXPECT_EQ(found["threshold_db"].get<double>(), suggested);
    ExpectPauses(GapsOf(found), planted, tenMs, "gaps --threshold auto");

    // hushfind with the printed options; show's conversion adds at most
    // ⌊rate/1000⌋ values.
    std::vector<std::string> args;
    for (const Json& arg : levels["hushfind_args"]) args.push_back(arg.get<std::string>());
    ASSERT_EQ(args.size(), 2u);
    ExpectPauses(HushfindPauses(c.name, c.name, args), planted, tenMs + take.rate / 1000, "hushfind " + args[0] + " " + args[1]);
  }
}

TEST_F(LevelsEndToEnd, MinSilenceSetsHushfindsMinimum) {
  PlantedTake take;
  take.channels = 2;
  take.stretches = StandardStretches();
  Put("take.wav", PlantedTakeFile(take));
  // 2 × ⌈1.2 × 44100⌉ × 2 - 1; only the 1.5 s pause is that long.
  const Json levels = Levels("take.wav", {"--min-silence", "1.2"});
  ASSERT_EQ(levels["hushfind_args"].size(), 2u);
  EXPECT_EQ(levels["hushfind_args"][1], "-s211679");
  std::vector<std::string> args = {levels["hushfind_args"][0].get<std::string>(), "-s211679"};
  MakeDirectory("run");
  Put("run/take.wav", PlantedTakeFile(take));
  ExpectPauses(HushfindPauses("run", "take", args), PlantedPauses(take, 1.2), 441 + 44, "hushfind");
}

// Real speech: espeak-ng utterances cut where they are loud, put between
// pauses of known length, with white noise mixed in by sox.
bool Available(const std::string& program) {
  RunOptions options;
  options.workingDirectory = "/";
  const RunResult r = RunProgram({program, "--version"}, options);
  return r.started && r.status == 0;
}

std::vector<int64_t> RawSamples(const Bytes& raw) {
  std::vector<int64_t> values;
  for (size_t i = 0; i + 1 < raw.size(); i += 2)
    values.push_back(static_cast<int16_t>(static_cast<uint16_t>(raw[i] | raw[i + 1] << 8)));
  return values;
}

const char* const kUtterances[] = {"Tomorrow we begin the recording.", "Bring the big drum and two microphones.",
                                   "Good night, and thank you all."};

// espeak-ng saying `text`, made 16-bit mono at `rate` by sox, in `work`
// under `name`; call through ASSERT_NO_FATAL_FAILURE.
void Speak(const std::string& work, const std::string& name, const char* text, uint32_t rate,
           std::vector<int64_t>& speech) {
  RunOptions here;
  here.workingDirectory = work;
  ASSERT_EQ(RunProgram({"espeak-ng", "-w", name + ".wav", text}, here).status, 0);
  const RunResult raw = RunProgram({"sox", name + ".wav", "-t", "raw", "-e", "signed", "-b", "16", "-c", "1", "-r",
                                    std::to_string(rate), name + ".raw"},
                                   here);
  ASSERT_EQ(raw.status, 0) << raw.err;
  speech = RawSamples(ReadBytes(work + "/" + name + ".raw"));
}

TEST_F(LevelsEndToEnd, RealSpeechWithNoiseGetsAThresholdThatFindsThePlantedPauses) {
  for (const char* program : {"espeak-ng", "sox"})
    if (!Available(program)) GTEST_SKIP() << program << " is not installed";
  RunOptions here;
  here.workingDirectory = work;
  const uint32_t rate = 22050;
  std::vector<int64_t> clean;
  std::vector<PlantedPause> planted;
  const double pauses[] = {0.9, 1.3};
  for (size_t i = 0; i < 3; ++i) {
    std::vector<int64_t> speech;
    ASSERT_NO_FATAL_FAILURE(Speak(work, "u" + std::to_string(i), kUtterances[i], rate, speech));
    // Cut where the speech is loud (|x| > 0.1), so each pause has exact edges
    // whatever the threshold below that.
    size_t first = 0, last = speech.size();
    while (first < speech.size() && std::llabs(speech[first]) <= 3277) ++first;
    while (last > first && std::llabs(speech[last - 1]) <= 3277) --last;
    ASSERT_LT(first + rate / 3, last) << kUtterances[i];
    if (i > 0) {
      const uint64_t start = clean.size();
      clean.insert(clean.end(), static_cast<size_t>(std::llround(pauses[i - 1] * rate)), 0);
      planted.push_back({start, clean.size()});
    }
    clean.insert(clean.end(), speech.begin() + static_cast<std::ptrdiff_t>(first),
                 speech.begin() + static_cast<std::ptrdiff_t>(last));
  }
  RiffWave wave;
  wave.sampleRate = rate;
  Put("clean.wav", RiffWaveFile(wave, PackInts(clean, 16)));
  const std::string seconds = std::to_string(static_cast<double>(clean.size()) / rate + 1);
  // White noise with a peak near -54 dBFS, mixed at full level, no dither.
  ASSERT_EQ(RunProgram({"sox", "-n", "-r", std::to_string(rate), "-c", "1", "-b", "16", "noise.wav", "synth",
                        seconds, "whitenoise", "vol", "0.002"},
                       here)
                .status,
            0);
  const RunResult mix = RunProgram(
      {"sox", "-D", "-m", "-v", "1", "clean.wav", "-v", "1", "noise.wav", "-b", "16", "speech.wav", "trim", "0",
       std::to_string(clean.size()) + "s"},
      here);
  ASSERT_EQ(mix.status, 0) << mix.err;

  const Json levels = Levels("speech.wav");
  EXPECT_NEAR(levels["noise_floor_db"].get<double>(), 20 * std::log10(0.002), 3);
  const RunResult gaps = Kit({"gaps", "--threshold", "auto", "--format", "json", "speech.wav"});
  ASSERT_EQ(gaps.status, 0) << gaps.err;
  ExpectPauses(GapsOf(Json::parse(gaps.out)), planted, rate / 100, "gaps --threshold auto");

  std::vector<std::string> args;
  for (const Json& arg : levels["hushfind_args"]) args.push_back(arg.get<std::string>());
  ASSERT_EQ(args.size(), 2u);
  MakeDirectory("hf");
  Put("hf/speech.wav", ReadBytes(work + "/speech.wav"));
  ExpectPauses(HushfindPauses("hf", "speech", args), planted, rate / 100 + rate / 1000, "hushfind");
}

// espeak-ng's own sentences, whole (their words fade into the pauses), with
// pink noise from sox at four levels, each also repeated 50 times, which
// cuts the same sound into windows at other phases. The suggestion must be
// the same for one copy and for fifty within 1 dB, must not fall as the
// noise rises, and must find every pause with its edges within 20 ms of
// where a threshold 6 dB above the floor puts them (above that the soft ends
// of words begin).
TEST_F(LevelsEndToEnd, TheSuggestionForSpeechInPinkNoiseHoldsStill) {
  for (const char* program : {"espeak-ng", "sox"})
    if (!Available(program)) GTEST_SKIP() << program << " is not installed";
  RunOptions here;
  here.workingDirectory = work;
  const uint32_t rate = 22050;
  const std::vector<int64_t> pad(static_cast<size_t>(rate * 6 / 10), 0);
  std::vector<int64_t> clean = pad;
  for (size_t i = 0; i < 3; ++i) {
    std::vector<int64_t> speech;
    ASSERT_NO_FATAL_FAILURE(Speak(work, "u" + std::to_string(i), kUtterances[i], rate, speech));
    clean.insert(clean.end(), speech.begin(), speech.end());
    clean.insert(clean.end(), pad.begin(), pad.end());
  }
  RiffWave wave;
  wave.sampleRate = rate;
  Put("clean.wav", RiffWaveFile(wave, PackInts(clean, 16)));
  const std::string seconds = std::to_string(static_cast<double>(clean.size()) / rate + 1);

  double previous = -HUGE_VAL;
  for (const char* volume : {"0.001", "0.003", "0.01", "0.03"}) {
    SCOPED_TRACE(std::string("pink noise at vol ") + volume);
    // -R: the same noise on every run.
    ASSERT_EQ(RunProgram({"sox", "-R", "-n", "-r", std::to_string(rate), "-c", "1", "-b", "16", "noise.wav", "synth",
                          seconds, "pinknoise", "vol", volume},
                         here)
                  .status,
              0);
    const RunResult mix = RunProgram({"sox", "-R", "-D", "-m", "-v", "1", "clean.wav", "-v", "1", "noise.wav", "-b",
                                      "16", "speech.wav", "trim", "0", std::to_string(clean.size()) + "s"},
                                     here);
    ASSERT_EQ(mix.status, 0) << mix.err;
    ASSERT_EQ(RunProgram({"sox", "speech.wav", "fifty.wav", "repeat", "49"}, here).status, 0);

    const Json one = Levels("speech.wav"), fifty = Levels("fifty.wav");
    const double floor = one["noise_floor_db"].get<double>();
    const double suggested = one["suggested_threshold_db"].get<double>();
    EXPECT_NEAR(fifty["suggested_threshold_db"].get<double>(), suggested, 1.0);
    EXPECT_GE(suggested, previous);
    previous = suggested;

    // Over a long pause pink noise peaks past floor + 6 dB for a sample or
    // two now and then; --min-sound keeps such a peak from ending the pause
    // there, in both runs.
    const RunResult at = Kit({"gaps", "--threshold", "auto", "--min-sound", "0.002", "--format", "json", "speech.wav"});
    ASSERT_EQ(at.status, 0) << at.err;
    const Json found = Json::parse(at.out);
    EXPECT_EQ(found["threshold_db"].get<double>(), suggested);
    char lowest[32];
    std::snprintf(lowest, sizeof lowest, "%.1f", floor + 6);
    const RunResult low =
        Kit({"gaps", "--threshold", lowest, "--min-sound", "0.002", "--format", "json", "speech.wav"});
    ASSERT_EQ(low.status, 0) << low.err;
    const std::vector<FoundGap> edges = GapsOf(Json::parse(low.out));
    ASSERT_EQ(edges.size(), 4u);  // before, between and after the three sentences
    std::vector<PlantedPause> expected;
    for (const FoundGap& gap : edges) expected.push_back({gap.start, gap.end});
    ExpectPauses(GapsOf(found), expected, rate / 50, "the suggestion against floor + 6 dB");
  }
}

// 1000 Hz mono, windows of 10 frames: 3 of digital zero, 6 with a peak of
// 33 (-59.94 dBFS), 2 with 8192 (-12.04 dBFS). Digital zero ranks lowest:
// floor rank ⌈1.1⌉ = 2 is digital zero, loud rank ⌈10.45⌉ = 11 is -12.04
// dBFS. With a floor of digital silence the suggestion is -50 dB (below
// -12.04 - 12), a × 32768 = 103.6. The mean is (6 × -17 + 2 × -4096) / 110
// values = -0.002301 of full scale; 9 of 11 windows lie below the suggestion.
Bytes HandWorked() {
  std::vector<int64_t> values;
  const int64_t peaks[] = {0, 33, 33, 0, 8192, 33, 33, 0, 33, 8192, 33};
  for (int64_t peak : peaks)
    for (int i = 0; i < 10; ++i) values.push_back(i == 4 ? -peak : (i == 7 ? peak / 2 : 0));
  RiffWave wave;
  wave.sampleRate = 1000;
  return RiffWaveFile(wave, PackInts(values, 16));
}

TEST_F(LevelsEndToEnd, TextIsExactlyAsDesigned) {
  Put("t.wav", HandWorked());
  const RunResult r = Kit({"levels", "t.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string bars;
  for (int db = -120; db <= -15; db += 3) {
    const std::string label = std::to_string(db) + " dB";
    const int marks = db == -60 ? 50 : db == -15 ? 17 : db == -120 ? 25 : 0;
    const int windows = db == -60 ? 6 : db == -15 ? 2 : db == -120 ? 3 : 0;
    bars += std::string(db > -100 ? "   " : "  ") + label + " |" + std::string(static_cast<size_t>(marks), '#') +
            std::string(static_cast<size_t>(50 - marks), ' ') + "| " + std::to_string(windows) + "\n";
  }
  EXPECT_EQ(r.out, Lines("t.wav: pcm 16-bit, 1 ch, 1000 Hz, 0:00:00.110\n"
                         "  noise floor      digital silence\n"
                         "  loud level       -12.0 dBFS\n"
                         "  suggested        -50.0 dB  hushfind -t104 -s999\n"
                         "  digital silence  3 of 11 windows\n"
                         "  windows of 10 frames by peak level:\n" +
                         bars));
  EXPECT_EQ(r.err, "");
}

TEST_F(LevelsEndToEnd, JsonIsOneLinePerFileInOrderWithErrorsInPlace) {
  Put("t.wav", HandWorked());
  RiffWave wide;
  wide.containerBits = 24;
  wide.sampleRate = 8000;
  Put("wide.wav", RiffWaveFile(wide, PackInts(std::vector<int64_t>(800, 0), 24)));
  Put("bad.wav", Bytes{'n', 'o', 'p', 'e'});
  const RunResult r = Kit({"levels", "--format", "json", "t.wav", "bad.wav", "wide.wav"});
  EXPECT_EQ(r.status, 1);
  std::string histogram = "[";
  for (int db = -120; db < 0; db += 3)
    histogram += std::string(db == -120 ? "" : ",") + "{\"db\":" + std::to_string(db) + ",\"windows\":" +
                 (db == -60 ? "6" : db == -15 ? "2" : db == -120 ? "3" : "0") + "}";
  std::string empty = "[";
  for (int db = -120; db < 0; db += 3)
    empty += std::string(db == -120 ? "" : ",") + "{\"db\":" + std::to_string(db) + ",\"windows\":" +
             (db == -120 ? "10" : "0") + "}";
  const std::vector<std::string> lines = {
      "{\"path\":\"t.wav\",\"noise_floor_db\":-120.0,\"noise_floor_digital_silence\":true,\"loud_db\":-12.04,"
      "\"suggested_threshold_db\":-50.0,\"other_valley_db\":null,\"hushfind_args\":[\"-t104\",\"-s999\"],\"digital_silence_windows\":3,"
      "\"histogram\":" + histogram + "],\"suggested_channels\":null,\"suggested_dc_offset\":null,\"channel_levels\":"
      "[{\"channel\":1,\"noise_floor_db\":-120.0,\"noise_floor_digital_silence\":true,\"loud_db\":-12.04,"
      "\"peak_db\":-12.04,\"dc_offset\":-0.002301025390625,\"dc_offset_db\":-52.76,"
      "\"below_suggestion\":0.8181818181818182,\"silent\":false}]}",
      "{\"path\":\"bad.wav\",\"error\":",
      "{\"path\":\"wide.wav\",\"noise_floor_db\":null,\"loud_db\":null,\"suggested_threshold_db\":-50.0,\"other_valley_db\":null,"
      "\"hushfind_args\":null,\"hushfind_args_reason\":\"hushfind reads only 8- and 16-bit PCM\","
      "\"digital_silence_windows\":10,\"histogram\":" + empty + "],\"suggested_channels\":null,",
  };
  size_t at = 0;
  for (const std::string& line : lines) {
    ASSERT_EQ(r.out.compare(at, line.size(), line), 0) << r.out;
    at = r.out.find(LineEnd(), at);
    ASSERT_NE(at, std::string::npos);
    at += LineEnd().size();
  }
  EXPECT_EQ(at, r.out.size());
  EXPECT_EQ(r.err.rfind("hushkit: bad.wav: ", 0), 0u) << r.err;
}

// The segments of a pass and the channels' summaries are merged into what
// one thread finds: --jobs changes nothing in the output.
TEST_F(LevelsEndToEnd, JobsGiveTheSameOutputOnEveryFile) {
  std::vector<PlantedStretch> stretches;
  for (int i = 0; i < 14; ++i) {
    const std::vector<PlantedStretch> standard = StandardStretches();
    stretches.insert(stretches.end(), standard.begin(), standard.end());
  }
  PlantedTake stereo;  // 120 s, 21 MB: five segments
  stereo.channels = 2;
  stereo.stretches = stretches;
  PlantedTake narrow;  // 8-bit mono at 22.05 kHz, with a louder floor
  narrow.rate = 22050;
  narrow.bits = 8;
  narrow.floorDb = -36;
  narrow.stretches = stretches;
  PlantedTake brief;  // one segment
  brief.stretches = StandardStretches();
  Put("stereo.wav", PlantedTakeFile(stereo));
  Put("narrow.wav", PlantedTakeFile(narrow));
  Put("brief.wav", PlantedTakeFile(brief));
  for (const char* format : {"text", "json"}) {
    SCOPED_TRACE(format);
    const std::vector<std::string> files = {"stereo.wav", "narrow.wav", "brief.wav"};
    std::vector<std::string> one = {"levels", "--format", format, "--jobs", "1"};
    one.insert(one.end(), files.begin(), files.end());
    const RunResult alone = Kit(one);
    ASSERT_EQ(alone.status, 0) << alone.err;
    for (const char* jobs : {"2", "8"}) {
      std::vector<std::string> args = one;
      args[4] = jobs;
      const RunResult r = Kit(args);
      EXPECT_EQ(r.status, 0) << jobs << ": " << r.err;
      EXPECT_EQ(r.err, alone.err) << jobs;
      EXPECT_EQ(r.out, alone.out) << jobs;
    }
  }
}

// 3,000 channels of 8 windows of one frame (100 Hz): channel k alternates
// ±(1000 + k) for four frames, then ±4 for four (so its mean is 0); every
// seventh is digital zero. So each measured channel's floor is 4 (-78.27
// dBFS), its loud level and peak (1000 + k) / 32768, and half its windows lie
// below the suggestion, which lies midway between the loudest window (4000,
// -18.24 dBFS) and the quiet ones: -48.3 dB. The zero channels are silent and
// the others suggested.
TEST_F(LevelsEndToEnd, ManyChannelsEachKeepTheirOwnLevels) {
  const unsigned channels = 3000;
  std::vector<int64_t> values;
  for (int frame = 0; frame < 8; ++frame) {
    const int64_t sign = frame % 2 == 0 ? 1 : -1;
    for (unsigned k = 1; k <= channels; ++k)
      values.push_back(k % 7 == 0 ? 0 : sign * (frame < 4 ? 1000 + static_cast<int64_t>(k) : 4));
  }
  Put("many.wav", RiffWaveFile(WaveOf(1, 16, static_cast<uint16_t>(channels), 100), PackInts(values, 16)));
  const RunResult r = Kit({"levels", "--format", "json", "many.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json report = Json::parse(r.out);
  EXPECT_NEAR(report["suggested_threshold_db"].get<double>(), (20 * std::log10(4 / 32768.0) - 18.24) / 2, 0.1);
  EXPECT_NEAR(report["loud_db"].get<double>(), 20 * std::log10(4000 / 32768.0), 0.005);
  EXPECT_NEAR(report["noise_floor_db"].get<double>(), 20 * std::log10(4 / 32768.0), 0.005);
  EXPECT_TRUE(report["suggested_dc_offset"].is_null());
  std::vector<unsigned> suggested;
  for (unsigned k = 1; k <= channels; ++k)
    if (k % 7 != 0) suggested.push_back(k);
  EXPECT_EQ(report["suggested_channels"].get<std::vector<unsigned>>(), suggested);
  const Json& levels = report["channel_levels"];
  ASSERT_EQ(levels.size(), channels);
  size_t warnings = 0;
  for (unsigned k = 1; k <= channels; ++k) {
    SCOPED_TRACE("channel " + std::to_string(k));
    const Json& level = levels[k - 1];
    ASSERT_EQ(level["channel"], k);
    EXPECT_EQ(level["dc_offset"], 0.0);
    if (k % 7 == 0) {
      EXPECT_TRUE(level["silent"].get<bool>());
      EXPECT_TRUE(level["noise_floor_digital_silence"].get<bool>());
      EXPECT_TRUE(level["loud_db"].is_null()) << level;
      EXPECT_EQ(level["below_suggestion"], 1.0);
      ++warnings;
      continue;
    }
    const double loud = 20 * std::log10((1000.0 + k) / 32768);
    EXPECT_FALSE(level["silent"].get<bool>());
    EXPECT_NEAR(level["noise_floor_db"].get<double>(), 20 * std::log10(4 / 32768.0), 0.005);
    EXPECT_NEAR(level["loud_db"].get<double>(), loud, 0.005);
    EXPECT_NEAR(level["peak_db"].get<double>(), loud, 0.005);
    EXPECT_EQ(level["below_suggestion"], 0.5);
  }
  EXPECT_EQ(static_cast<size_t>(std::count(r.err.begin(), r.err.end(), '\n')), warnings) << r.err.substr(0, 300);
  EXPECT_NE(r.err.find("channel 2996 is silent (digital silence throughout)"), std::string::npos);
}

// An A-law file of 65,535 channels and 6 frames (393 KB): channel 1 holds
// ±32256, the others ±8. Its levels are measured in memory that follows
// the file, well within 200 MiB of address space, and the JSON of its
// 65,535 channels (16 MB) is written without a tree of them all.
TEST_F(LevelsEndToEnd, SixtyFiveThousandChannelsFitInLittleMemory) {
  SKIP_ON_WINDOWS("the limit is set on the Linux process");
  if (Tool().sanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit allows";
  const unsigned channels = 65535;
  Bytes data;
  for (int frame = 0; frame < 6; ++frame) {
    const bool positive = frame % 2 == 0;
    data.push_back(positive ? 0xAA : 0x2A);  // ±32256
    data.insert(data.end(), channels - 1, positive ? 0xD5 : 0x55);  // ±8
  }
  Put("wide.wav", RiffWaveFile(WaveOf(6, 8, static_cast<uint16_t>(channels), 8000), data));
  RunOptions limited;
  limited.addressSpaceLimit = 200u << 20;
  for (const char* format : {"json", "text"}) {
    SCOPED_TRACE(format);
    const RunResult r = KitWith(limited, {"levels", "--format", format, "wide.wav"});
    ASSERT_TRUE(r.started) << r.err;
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 300);
    if (std::string(format) == "text") {
      EXPECT_NE(r.out.find("  channel 65535        floor -72.2 dBFS, loud -72.2 dBFS, peak -72.2 dBFS"),
                std::string::npos);
      continue;
    }
    if (!Tool().sanitized) {
      EXPECT_LT(r.peakKib, 64 * 1024);
    }
    const Json report = Json::parse(r.out);
    const Json& levels = report["channel_levels"];
    ASSERT_EQ(levels.size(), channels);
    EXPECT_NEAR(levels[0]["peak_db"].get<double>(), 20 * std::log10(32256 / 32768.0), 0.005);
    for (unsigned k = 2; k <= channels; ++k) {
      if (std::fabs(levels[k - 1]["peak_db"].get<double>() - 20 * std::log10(8 / 32768.0)) > 0.005)
        ADD_FAILURE() << "channel " << k << ": " << levels[k - 1];
    }
  }
}

TEST_F(LevelsEndToEnd, UsageErrors) {
  Put("t.wav", HandWorked());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"levels"}, {"levels", "--format", "csv", "t.wav"},
        {"levels", "--min-silence", "-1", "t.wav"}, {"levels", "--min-silence", "soon", "t.wav"},
        {"levels", "--jobs", "0", "t.wav"}, {"levels", "--jobs", "many", "t.wav"}}) {
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("hushkit: ", 0), 0u) << r.err;
  }
}

}  // namespace

}  // namespace hush
