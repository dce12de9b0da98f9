// What levels prints: the hushfind options for a threshold, the JSON object
// and the text block with its bars, and the fixed decimals they use.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/riff_fixture.h"

#include "hushkit/levels/levels_report.h"
#include "hushkit/common/reports/number_format.h"

namespace hush {

namespace {

// A layout as if read from a file, with as many frames as the rate so that the length prints as
// 0:00:01.000. The format tag and the data offset keep their defaults; tests that depend on them
// set them afterwards.
WavLayout Layout(SampleEncoding encoding, uint16_t bits, uint16_t channels, uint32_t rate) {
  WavLayout layout;
  layout.encoding = encoding;
  layout.containerBits = bits;
  layout.validBits = bits;
  layout.channels = channels;
  layout.sampleRate = rate;
  // Bytes in one frame: 2 channels of 16 bits give 4.
  layout.blockAlign = channels * bits / 8u;
  layout.frames = rate;  // one second
  return layout;
}

// The -t value is the linear threshold times full scale, rounded up. The -s value is the minimum
// in frames × channels × 2, less 1, and the factor 2 holds for 8-bit files too: 4000 frames of
// 8-bit mono give 7999. Both are capped to fit a signed 32-bit integer. For 8 bits -t is a
// multiple of 128, so its cap is 2147483520, the largest such multiple, and not 2147483647.
TEST(HushfindArgs, GiveTheSameBandAndMinimumAsTheThresholdAndMinSilence) {
  const SampleEncoding s16 = SampleEncoding::kSigned16, u8 = SampleEncoding::kUnsigned8;
  const struct {
    const char* name;
    WavLayout layout;
    double db, seconds;
    std::vector<std::string> expected;
  } cases[] = {
      // a = 10^(-50/20) = 0.0031623; × 32768 = 103.6; ⌈22050⌉ frames.
      {"16-bit mono", Layout(s16, 16, 1, 44100), -50, 0.5, {"-t104", "-s44099"}},
      // a = 0.01; × 32768 = 327.68; 12000 frames × 2 channels × 2 - 1.
      {"16-bit stereo", Layout(s16, 16, 2, 48000), -40, 0.25, {"-t328", "-s47999"}},
      // a = 0.031623; × 128 = 4.05 → 5, × 128.
      {"8-bit", Layout(u8, 8, 1, 8000), -30, 0.5, {"-t640", "-s7999"}},
      {"full scale", Layout(s16, 16, 1, 8000), 0, 1, {"-t32768", "-s15999"}},
      {"below one step", Layout(s16, 16, 1, 8000), -200, 1, {"-t1", "-s15999"}},
      {"8-bit below one step", Layout(u8, 8, 1, 8000), -200, 1, {"-t128", "-s15999"}},
      {"16-bit far above full scale", Layout(s16, 16, 1, 8000), 100, 1, {"-t2147483647", "-s15999"}},
      {"8-bit above full scale", Layout(u8, 8, 1, 8000), 100, 1, {"-t1638400000", "-s15999"}},
      {"8-bit far above full scale", Layout(u8, 8, 1, 8000), 140, 1, {"-t2147483520", "-s15999"}},
      {"no min silence: one frame", Layout(s16, 16, 2, 8000), -50, 0, {"-t104", "-s3"}},
      {"a rate below 1000", Layout(s16, 16, 1, 500), -50, 0.5, {"-t104", "-s499"}},
      {"a minimum past 32 bits", Layout(s16, 16, 2, 48000), -50, 100000, {"-t104", "-s2147483647"}},
      {"24-bit: hushfind cannot read it", Layout(SampleEncoding::kSigned24, 24, 1, 8000), -50, 0.5, {}},
      {"32-bit", Layout(SampleEncoding::kSigned32, 32, 1, 8000), -50, 0.5, {}},
      {"float", Layout(SampleEncoding::kFloat32, 32, 1, 8000), -50, 0.5, {}},
  };
  // An encoding hushfind cannot read gives an empty list, not an error, so callers have to check
  // for that before they print a command.
  for (const auto& c : cases) EXPECT_EQ(HushfindArgs(c.layout, c.db, c.seconds), c.expected) << c.name;
}

// Halves go away from zero (2.5 gives 3, -2.5 gives -3), unlike the round-half-to-even that printf
// commonly does. A value that rounds to zero loses its minus sign, so -0.04 with one decimal is
// 0.0. Trailing zeros stay, and NaN prints as nan.
TEST(FixedDecimal, RoundsToNearestWithExactlyTheDecimalsAsked) {
  const struct {
    double value;
    int decimals;
    const char* expected;
  } cases[] = {
      {-33.6, 1, "-33.6"},   {-0.04, 1, "0.0"},     {2.5, 0, "3"},         {-2.5, 0, "-3"},
      {12.345678, 3, "12.346"}, {0.5, 3, "0.500"}, {-1e-12, 2, "0.00"},   {123456789.125, 3, "123456789.125"},
      {7, 0, "7"},           {0.05, 1, "0.1"},      {-120, 2, "-120.00"}, {std::nan(""), 2, "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(FixedDecimal(c.value, c.decimals), c.expected) << c.value;
}

// The shared sample result, which most tests below copy and then change in one respect. Its
// numbers fit together: 10 + 5 windows in the histogram and 1 of digital silence make 16, and the
// hushfind options are those for -55.2 dB and half a second of 16-bit stereo at 44100 Hz. The
// exact strings below depend on these values, so a change here means changing them too.
LevelsResult Measured() {
  LevelsResult result;
  result.path = "take.wav";
  result.layout = Layout(SampleEncoding::kSigned16, 16, 2, 44100);
  result.report.windows = 16;
  result.report.digitalSilenceWindows = 1;
  // Bin i starts at -120 + 3i dB, so 20 is -60 and 22 is -54.
  result.report.histogram[20] = 10;  // [-60, -57)
  result.report.histogram[22] = 5;   // [-54, -51)
  result.report.measured = true;
  // More decimals than either output prints, so the rounding shows: -58.51 in JSON and -58.5 in
  // text. The loud level rounds to -52.00, which JSON writes as -52.0.
  result.report.noiseFloorDb = -58.5123;
  result.report.loudDb = -52.0049;
  result.report.suggestedThresholdDb = -55.2;
  result.hushfindArgs = {"-t57", "-s88199"};
  return result;
}

// The JSON histogram array as levels writes it: 40 bins from -120 to -3 dB in steps of 3, with 0
// for a bin not named in counts. A pair whose level is not one of these steps would be dropped
// silently, so keep to multiples of 3.
std::string Histogram(const std::vector<std::pair<int, int>>& counts) {
  std::string text = "[";
  for (int db = -120; db < 0; db += 3) {
    int windows = 0;
    for (const auto& [at, n] : counts)
      if (at == db) windows = n;
    text += std::string(db == -120 ? "" : ",") + "{\"db\":" + std::to_string(db) + ",\"windows\":" +
            std::to_string(windows) + "}";
  }
  return text + "]";
}

// Compares the whole string, so the order of the keys, the number of decimals and the final
// newline are all fixed by this test.
TEST(LevelsJson, IsOneObjectWithEveryFieldAndAllBins) {
  EXPECT_EQ(LevelsJson(Measured()),
            "{\"path\":\"take.wav\",\"noise_floor_db\":-58.51,\"loud_db\":-52.0,\"suggested_threshold_db\":-55.2,\"other_valley_db\":null,"
            "\"hushfind_args\":[\"-t57\",\"-s88199\"],\"digital_silence_windows\":1,\"histogram\":" +
                Histogram({{-60, 10}, {-54, 5}}) + "}\n");
}

// `windows` windows of digital silence: no levels, and no hushfind options.
LevelsResult DigitallySilent(const WavLayout& layout, uint64_t windows) {
  LevelsResult result = Measured();
  result.layout = layout;
  // A fresh report drops the sample's levels and histogram together. The suggested threshold then
  // falls back to its default, which the tests below expect as -50.0.
  result.report = LevelReport{};
  result.report.windows = windows;
  result.report.digitalSilenceWindows = windows;
  result.hushfindArgs.clear();
  return result;
}

TEST(LevelsJson, HasNullsWithoutLevelsOrWithoutHushfindAndAnErrorObjectOnFailure) {
  const LevelsResult silent = DigitallySilent(Layout(SampleEncoding::kSigned16, 16, 2, 44100), 4);
  EXPECT_EQ(LevelsJson(silent),
            "{\"path\":\"take.wav\",\"noise_floor_db\":null,\"loud_db\":null,\"suggested_threshold_db\":-50.0,\"other_valley_db\":null,"
            "\"hushfind_args\":null,\"digital_silence_windows\":4,\"histogram\":" +
                Histogram({}) + "}\n");

  // With an error set, the object holds the path and the error alone; no level fields appear, not
  // even as null.
  LevelsResult failed;
  failed.path = "bad.wav";
  failed.error = "not a RIFF file";
  EXPECT_EQ(LevelsJson(failed), "{\"path\":\"bad.wav\",\"error\":\"not a RIFF file\"}\n");
}

// The fullest bin gets 50 marks and the others a share of that: 5 of 10 windows give 25. The empty
// -57 bin is drawn because it lies between two bins in use, while bins outside that range are left
// out. The window of digital silence is in none of the bars and is counted on its own line.
TEST(LevelsText, DrawsBarsFromTheLowestToTheHighestBinInUse) {
  const std::string full(50, '#'), half = std::string(25, '#') + std::string(25, ' '), none(50, ' ');
  EXPECT_EQ(LevelsText(Measured()),
            "take.wav: pcm 16-bit, 2 ch, 44100 Hz, 0:00:01.000\n"
            "  noise floor      -58.5 dBFS\n"
            "  loud level       -52.0 dBFS\n"
            "  suggested        -55.2 dB  hushfind -t57 -s88199\n"
            "  digital silence  1 of 16 windows\n"
            "  windows of 441 frames by peak level:\n"
            "   -60 dB |" + full + "| 10\n"
            "   -57 dB |" + none + "| 0\n"
            "   -54 dB |" + half + "| 5\n");
}

TEST(LevelsOutput, NameTheOtherValleyWhereThereIsOne) {
  LevelsResult result = Measured();
  // Two decimals in JSON and one in text, as with the other levels. Without a second valley the
  // text has no such line, and the JSON has null.
  result.report.otherValleyDb = -22.54;
  const std::string text = LevelsText(result);
  EXPECT_NE(text.find("  suggested        -55.2 dB  hushfind -t57 -s88199\n"
                      "  other valley     -22.5 dB  (the suggestion takes the valley nearer the floor)\n"
                      "  digital silence  1 of 16 windows\n"),
            std::string::npos)
      << text;
  EXPECT_NE(LevelsJson(result).find("\"suggested_threshold_db\":-55.2,\"other_valley_db\":-22.54,"), std::string::npos)
      << LevelsJson(result);
}

// The options levels measured with, after the format line and after the
// histogram: each channel by number, the offsets left to the channel lines.
TEST(LevelsOutput, RecordTheOptionsMeasuredWithInLevelsOwnWords) {
  const struct {
    const char* name;
    std::vector<unsigned> channels;  ///< --channels, 1-based; empty for all
    bool removeDc;                   ///< --dc-offset remove
    bool rms;                        ///< --measure rms
    double window;                   ///< --window, seconds
    const char* text;                ///< the end of the format line, by hand
    const char* json;                ///< the fields after the histogram, by hand
  } cases[] = {
      {"nothing given", {}, false, false, 0.02, "", ""},
      {"--window alone", {}, false, false, 0.05, "", ""},
      {"a run of channels", {1, 2, 3}, false, false, 0.02, ", channels 1,2,3", ",\"counted_channels\":[1,2,3]"},
      {"one channel, its offset removed", {2}, true, false, 0.02, ", channels 2, dc offset removed",
       ",\"counted_channels\":[2],\"dc_offset\":\"remove\""},
      {"window rms", {}, false, true, 0.05, ", measure rms, window 0.050 s", ",\"measure\":\"rms\",\"window\":0.05"},
      {"every one", {1, 3, 4}, true, true, 0.02, ", channels 1,3,4, dc offset removed, measure rms, window 0.020 s",
       ",\"counted_channels\":[1,3,4],\"dc_offset\":\"remove\",\"measure\":\"rms\",\"window\":0.02"},
  };
  // The window length is reported only together with rms, so giving --window alone changes neither
  // output. Text writes it with three decimals (0.050 s), JSON in its shortest form (0.05).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LevelsResult result = Measured();
    // Four channels, so that each list in the table names only some of those present.
    result.layout = Layout(SampleEncoding::kSigned16, 16, 4, 44100);
    result.detection.channels = c.channels;
    result.detection.removeDc = c.removeDc;
    result.detection.rms = c.rms;
    result.detection.window = c.window;
    // The channels used are filled in even when none were asked for. The first two cases thus
    // check that the outputs name channels only on request, and not whenever this list has
    // entries.
    result.used.channels = c.channels.empty() ? std::vector<unsigned>{1, 2, 3, 4} : c.channels;
    const std::string text = LevelsText(result);
    EXPECT_EQ(text.substr(0, text.find('\n')), "take.wav: pcm 16-bit, 4 ch, 44100 Hz, 0:00:01.000" + std::string(c.text));
    EXPECT_EQ(LevelsJson(result),
              "{\"path\":\"take.wav\",\"noise_floor_db\":-58.51,\"loud_db\":-52.0,\"suggested_threshold_db\":-55.2,"
              "\"other_valley_db\":null,\"hushfind_args\":[\"-t57\",\"-s88199\"],\"digital_silence_windows\":1,"
              "\"histogram\":" +
                  Histogram({{-60, 10}, {-54, 5}}) + c.json + "}\n");
  }
}

// Without levels the histogram block is left out as a whole, heading included, since no bin is in
// use. The suggestion still appears, with the reason for the lack of a command taken from the
// float layout.
TEST(LevelsText, SaysWhatIsMissing) {
  LevelsResult result = DigitallySilent(Layout(SampleEncoding::kFloat32, 32, 1, 8000), 100);
  EXPECT_EQ(LevelsText(result),
            "take.wav: float 32-bit, 1 ch, 8000 Hz, 0:00:01.000\n"
            "  noise floor      none (no window above digital silence)\n"
            "  loud level       none\n"
            "  suggested        -50.0 dB  (hushfind reads only 8- and 16-bit PCM)\n"
            "  digital silence  100 of 100 windows\n");
  // A failed result gives no text block at all, whereas JSON still gives an object for it.
  result.error = "cannot read the samples";
  EXPECT_EQ(LevelsText(result), "");
}

// In proportion, 1 window of 1000 would get 0.05 of a mark and round to nothing. It is drawn as
// one mark, so that a rare level can be told from an empty bin.
TEST(LevelsText, GivesEveryBinInUseAtLeastOneMark) {
  LevelsResult result = Measured();
  // Clears the sample's bins first, or the bars would start at -60 dB. Bins 38 and 39 are -6 and
  // -3 dB.
  result.report.histogram = {};
  result.report.histogram[39] = 1000;
  result.report.histogram[38] = 1;
  const std::string text = LevelsText(result);
  EXPECT_NE(text.find("    -6 dB |#" + std::string(49, ' ') + "| 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    -3 dB |" + std::string(50, '#') + "| 1000\n"), std::string::npos) << text;
}

// The first 44 bytes of a whole file from the RIFF fixture writer.
Bytes Head(const RiffWave& wave) {
  // The 64 data bytes make the file longer than 44 bytes for any layout, so the resize cuts and
  // does not pad.
  Bytes file = RiffWaveFile(wave, Bytes(64, 0));
  file.resize(44);
  return file;
}

// The order of the checks decides which reason is given. Float has format tag 3 but is refused for
// its encoding; RF64 starts its samples at byte 80 but is refused for its first four bytes;
// extensible starts them at 68 but is refused for its tag. The offset comes last.
TEST(HushfindScanProblem, OnlyAPlain44ByteHeaderOf8Or16BitPcm) {
  const SampleEncoding s16 = SampleEncoding::kSigned16, u8 = SampleEncoding::kUnsigned8;
  const RiffWave plain = WaveOf(1, 16, 1, 8000);
  RiffWave rf64 = plain, extensible = plain, list = plain;
  rf64.rf64 = true;
  extensible.formatTag = 0xFFFE;
  list.beforeData.push_back({"LIST", Bytes(18, 'x')});
  Bytes bw64 = Head(rf64);
  // RF64 becomes BW64 by its first two letters alone; the rest of the header stays the same.
  bw64[0] = 'B';
  bw64[1] = 'W';
  Bytes fmt18 = Head(plain);  // the fmt size field says 18 and "data" moves on
  fmt18[16] = 18;
  const struct {
    const char* what;
    SampleEncoding encoding;
    uint16_t bits, formatTag;
    uint64_t dataOffset;
    Bytes head;
    std::string problem;
  } cases[] = {
      {"plain 16-bit", s16, 16, 1, 44, Head(plain), ""},
      {"plain 8-bit", u8, 8, 1, 44, Head(WaveOf(1, 8, 1, 8000)), ""},
      {"24-bit", SampleEncoding::kSigned24, 24, 1, 44, Head(WaveOf(1, 24, 1, 8000)),
       "hushfind reads only 8- and 16-bit PCM"},
      {"float", SampleEncoding::kFloat32, 32, 3, 44, Head(WaveOf(3, 32, 1, 8000)),
       "hushfind reads only 8- and 16-bit PCM"},
      {"RF64", s16, 16, 1, 80, Head(rf64), "hushfind reads only RIFF files with a plain 44-byte header, not RF64"},
      {"BW64", s16, 16, 1, 80, bw64, "hushfind reads only RIFF files with a plain 44-byte header, not BW64"},
      {"extensible 16-bit", s16, 16, 0xFFFE, 68, Head(extensible),
       "hushfind reads only plain PCM (format tag 1) with a 44-byte header; this file has format tag 0xFFFE "
       "(extensible)"},
      {"fmt with an 18-byte body", s16, 16, 1, 46, fmt18,
       "hushfind reads the samples from byte 44, after a plain header; in this file they start at byte 46"},
      {"a LIST chunk before the data", s16, 16, 1, 70, Head(list),
       "hushfind reads the samples from byte 44, after a plain header; in this file they start at byte 70"},
      {"shorter than 44 bytes", s16, 16, 1, 44, Bytes{'R', 'I', 'F', 'F'},
       "hushfind reads the samples from byte 44, after a plain header; in this file they start at byte 44"},
  };
  for (const auto& c : cases) {
    // The layout is set by hand and not parsed from the head, so each row must keep its offset in
    // step with its bytes. A LIST body of 18 bytes, for example, gives 44 + 8 + 18 = 70. The last
    // row differs on purpose: its offset is 44, but with only 4 bytes there is no whole header to
    // check.
    WavLayout layout = Layout(c.encoding, c.bits, 1, 8000);
    layout.formatTag = c.formatTag;
    layout.dataOffset = c.dataOffset;
    EXPECT_EQ(HushfindScanProblem(layout, c.head.data(), c.head.size()), c.problem) << c.what;
  }
}

// The problem text appears word for word in both outputs: in brackets in place of the command, and
// in JSON under a key of its own right after the null.
TEST(LevelsOutput, SayWhyThereIsNoHushfindCommand) {
  LevelsResult result = Measured();
  result.hushfindArgs.clear();
  result.hushfindProblem = "hushfind reads only RIFF files with a plain 44-byte header, not RF64";
  const std::string text = LevelsText(result);
  EXPECT_NE(text.find("  suggested        -55.2 dB  (hushfind reads only RIFF files with a plain 44-byte header, "
                      "not RF64)\n"),
            std::string::npos)
      << text;
  const std::string json = LevelsJson(result);
  EXPECT_NE(json.find("\"hushfind_args\":null,\"hushfind_args_reason\":\"hushfind reads only RIFF files with a "
                      "plain 44-byte header, not RF64\",\"digital_silence_windows\""),
            std::string::npos)
      << json;
}

TEST(LevelsOutput, NamesAreEscapedInTextAndKeptInJson) {
  LevelsResult result = Measured();
  // The name holds two control bytes and 0xE9, which is not valid UTF-8 here. Text shows each of
  // the three as a \x escape, so none reaches the terminal raw. JSON puts U+FFFD for the invalid
  // byte, which loses it, so path_bytes adds the whole name in hex.
  result.path = "a\x1b]0;owned\x07\xe9.wav";
  result.warnings = {"data size 100 is past the end"};
  EXPECT_EQ(LevelsText(result).rfind("a\\x1b]0;owned\\x07\\xe9.wav: pcm 16-bit", 0), 0u) << LevelsText(result);
  const std::string json = LevelsJson(result);
  EXPECT_EQ(json.rfind("{\"path\":\"a\\u001b]0;owned\\u0007\xef\xbf\xbd.wav\",\"path_bytes\":\"611b5d303b6f776e656407e92e776176\",", 0), 0u) << json;
  const std::string tail = ",\"warnings\":[\"data size 100 is past the end\"]}\n";
  // The sizes are unsigned, so for a shorter string the subtraction below would wrap and substr
  // would throw; the assertion stops the test first.
  ASSERT_GT(json.size(), tail.size());
  EXPECT_EQ(json.substr(json.size() - tail.size()), ",\"warnings\":[\"data size 100 is past the end\"]}\n");
}

}  // namespace

}  // namespace hush
