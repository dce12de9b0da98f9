// levels shows hushfind options only for files that hushfind really scans
// as they are: a plain 44-byte header of 8- or 16-bit PCM. For any other
// layout it shows none and says why, in text and in JSON.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"
#include "support/riff_fixture.h"

namespace hush {

namespace {

using Json = nlohmann::json;

// A second at 8 kHz: loud, then a pause, then loud.
std::vector<int64_t> Values(uint16_t bits) {
  // 8-bit samples are unsigned, so the resting value is 128 there and 0 at 16 bits. Frames 3000 to
  // 4999 keep it, a pause of 0.25 s; the others swing by 72 or 9000 to either side.
  std::vector<int64_t> values(8000, bits == 8 ? 128 : 0);
  for (size_t i = 0; i < 8000; ++i) {
    if (i < 3000 || i >= 5000) values[i] = bits == 8 ? (i % 2 ? 200 : 56) : (i % 2 ? 9000 : -9000);
  }
  return values;
}

// Takes the wave by value, so the caller's layout keeps its own rate. The samples are packed at
// the header's container width, so the two agree for 8 and 16 bits alike.
Bytes File(RiffWave wave) {
  wave.sampleRate = 8000;
  return RiffWaveFile(wave, PackInts(Values(wave.containerBits), wave.containerBits));
}

// Runs levels on one file per layout, once for JSON and once for text, and expects both outputs to
// agree on whether options are shown.
TEST_F(HushkitEndToEnd, LevelsGivesHushfindOptionsOnlyForAPlainHeader) {
  RiffWave plain16 = WaveOf(1, 16, 1, 8000), plain8 = WaveOf(1, 8, 1, 8000), rf64 = plain16, extensible = plain16,
           list = plain16, junk = plain16, after = plain16;
  rf64.rf64 = true;
  extensible.formatTag = 0xFFFE;
  // A chunk takes 8 bytes of header plus its body, so these 10 bytes move the samples from byte 44
  // to 62, and the 28 of JUNK move them to 80. The chunk after the data leaves the start at 44.
  list.beforeData.push_back({"LIST", Bytes(10, 'x')});
  junk.beforeFmt.push_back({"JUNK", Bytes(28, 0)});
  after.afterData.push_back({"LIST", Bytes(4, 'x')});
  const struct {
    const char* file;
    RiffWave wave;
    std::string reason;  // empty: options shown
  } cases[] = {
      {"plain16.wav", plain16, ""},
      {"plain8.wav", plain8, ""},
      {"after.wav", after, ""},  // hushfind reads a trailing chunk as samples, but starts right
      {"rf64.wav", rf64, "hushfind reads only RIFF files with a plain 44-byte header, not RF64"},
      {"extensible.wav", extensible,
       "hushfind reads only plain PCM (format tag 1) with a 44-byte header; this file has format tag 0xFFFE "
       "(extensible)"},
      {"list.wav", list,
       "hushfind reads the samples from byte 44, after a plain header; in this file they start at byte 62"},
      {"junk.wav", junk,
       "hushfind reads the samples from byte 44, after a plain header; in this file they start at byte 80"},
  };
  for (const auto& c : cases) {
    Put(c.file, File(c.wave));
    const RunResult json = Kit({"levels", "--format", "json", c.file});
    ASSERT_EQ(json.status, 0) << c.file << ": " << json.err;
    const Json object = Json::parse(json.out);
    const RunResult text = Kit({"levels", c.file});
    ASSERT_EQ(text.status, 0) << c.file << ": " << text.err;
    if (c.reason.empty()) {
      EXPECT_TRUE(object["hushfind_args"].is_array()) << c.file << ": " << json.out;
      EXPECT_FALSE(object.contains("hushfind_args_reason")) << c.file;
      EXPECT_NE(text.out.find("  hushfind -t"), std::string::npos) << c.file << ": " << text.out;
    } else {
      // The key stays in the JSON with a null value and the reason beside it; the text puts the
      // same reason in brackets where the command would stand.
      EXPECT_TRUE(object["hushfind_args"].is_null()) << c.file << ": " << json.out;
      EXPECT_EQ(object["hushfind_args_reason"], c.reason) << c.file;
      EXPECT_NE(text.out.find("  (" + c.reason + ")" + LineEnd()), std::string::npos) << c.file << ": " << text.out;
      EXPECT_EQ(text.out.find("hushfind -t"), std::string::npos) << c.file;
    }
  }
}

TEST_F(HushkitEndToEnd, LevelsGivesNoHushfindOptionsForAnRf64FileFromFfmpeg) {
  RunOptions here;
  here.workingDirectory = work;
  // A program that cannot be started skips the test instead of failing it.
  if (!RunProgram({"ffmpeg", "-version"}, here).started) GTEST_SKIP() << "ffmpeg is not installed";
  Put("plain.wav", File(WaveOf(1, 16, 1, 8000)));
  const RunResult convert =
      RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", "plain.wav", "-rf64", "always", "rf64.wav"}, here);
  ASSERT_EQ(convert.status, 0) << convert.err;
  const RunResult r = Kit({"levels", "--format", "json", "plain.wav", "rf64.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Two inputs give two JSON objects, one to a line in the order of the arguments, so the first
  // newline parts plain.wav from rf64.wav.
  const size_t split = r.out.find('\n');
  ASSERT_NE(split, std::string::npos);
  const Json plain = Json::parse(r.out.substr(0, split)), rf64 = Json::parse(r.out.substr(split + 1));
  EXPECT_TRUE(plain["hushfind_args"].is_array());
  EXPECT_TRUE(rf64["hushfind_args"].is_null()) << r.out;
  EXPECT_EQ(rf64["hushfind_args_reason"], "hushfind reads only RIFF files with a plain 44-byte header, not RF64");
  // The same levels either way: only the container differs.
  EXPECT_EQ(plain["suggested_threshold_db"], rf64["suggested_threshold_db"]);
}

}  // namespace

}  // namespace hush
