// Files decoded through libsndfile: FLAC of every depth and 1 to 6
// channels holds the same frames as the WAV file it was made from, and the
// silence search finds in it what the frame-by-frame reference finds in the
// WAV file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sound_file.h"
#include "engine/frame_stream.h"
#include "engine/recording.h"
#include "engine/silence_scan.h"
#include "engine/wav_reader.h"
#include "support/reference_silences.h"
#include "support/riff_fixture.h"
#include "support/temp_dir.h"

namespace hush {

namespace {

bool Have(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Loud values (a square wave at half scale) with silent stretches worked by
// hand: digital zero in [1000, 3000) on every channel, a value of 1/1000 of
// full scale (-60 dBFS) in [5000, 5600), and the last 400 frames quiet on
// all but the last channel.
std::vector<int64_t> Values(unsigned bits, unsigned channels, uint64_t frames) {
  const int64_t half = int64_t{1} << (bits - 2), faint = std::max<int64_t>(1, (int64_t{1} << (bits - 1)) / 1000);
  std::vector<int64_t> values;
  for (uint64_t f = 0; f < frames; ++f) {
    for (unsigned c = 0; c < channels; ++c) {
      int64_t v = (f / 8 + c) % 2 == 0 ? half : -half;
      if (f >= 1000 && f < 3000) v = 0;
      if (f >= 5000 && f < 5600) v = faint;
      if (f >= frames - 400 && c + 1 < channels) v = 0;
      values.push_back(bits == 8 ? v + 128 : v);
    }
  }
  return values;
}

std::vector<double> DecodedValues(const std::string& path, const WavLayout& layout) {
  std::vector<double> values;
  std::string error;
  const std::unique_ptr<Recording> recording = OpenRecording(path, RecordingUse(), error);
  EXPECT_NE(recording, nullptr) << error;
  if (!recording) return values;
  std::unique_ptr<ByteSource> own;
  ByteSource* source = recording->Frames(own, error);
  EXPECT_NE(source, nullptr) << error;
  if (!source) return values;
  FrameStream stream;
  EXPECT_TRUE(stream.Open(*source, layout, 0, layout.frames));
  size_t frames = 0;
  const unsigned bytes = BytesPerValue(layout.encoding);
  while (const unsigned char* block = stream.Next(&frames)) {
    for (size_t i = 0; i < frames * layout.channels; ++i) values.push_back(DecodeValue(layout.encoding, block + i * bytes));
  }
  EXPECT_FALSE(stream.Truncated());
  return values;
}

TEST(SoundFileTest, FlacOfEveryDepthAndChannelCountIsFrameIdenticalToItsWav) {
  if (!DecodesOtherFormats()) GTEST_SKIP() << "this build reads WAV only (no libsndfile)";
  if (!Have("flac")) GTEST_SKIP() << "flac is not installed";
  TempDir dir;
  const uint64_t frames = 9000;
  for (unsigned bits : {8u, 16u, 24u}) {
    for (unsigned channels = 1; channels <= 6; ++channels) {
      SCOPED_TRACE(std::to_string(bits) + "-bit, " + std::to_string(channels) + " channels");
      RiffWave wave = WaveOf(channels > 2 ? 0xFFFE : 1, static_cast<uint16_t>(bits), static_cast<uint16_t>(channels), 8000);
      const Bytes data = PackInts(Values(bits, channels, frames), static_cast<uint16_t>(bits));
      const std::string wavPath = dir / "take.wav", flacPath = dir / "take.flac";
      WriteBytes(wavPath, RiffWaveFile(wave, data));
      // The fixture's extensible fmt has no channel mask.
      const std::string convert =
          "flac --silent --force --channel-map=none -o '" + flacPath + "' '" + wavPath + "' 2>&1";
      ASSERT_EQ(std::system(convert.c_str()), 0) << convert;

      const WavParse wav = ParseWavFile(wavPath), flac = ParseWavFile(flacPath);
      ASSERT_TRUE(wav.ok) << wav.error;
      ASSERT_TRUE(flac.ok) << flac.error;
      EXPECT_EQ(flac.layout.container, "flac");
      EXPECT_EQ(ReportedBits(flac.layout), bits);
      EXPECT_EQ(flac.layout.channels, channels);
      EXPECT_EQ(flac.layout.sampleRate, 8000u);
      EXPECT_EQ(flac.layout.frames, frames);
      EXPECT_EQ(DecodedValues(flacPath, flac.layout), DecodedValues(wavPath, wav.layout));
      for (double db : {-90.0, -60.0, -59.9, -40.0, 0.0}) {
        for (uint64_t shortest : {uint64_t{1}, uint64_t{500}}) {
          const ReferenceRuns expected = ReferenceSilences(wave, data, db, shortest);
          for (unsigned jobs : {1u, 4u}) {
            std::vector<FrameRun> silences;
            std::string error;
            const std::unique_ptr<Recording> recording = OpenRecording(flacPath, RecordingUse(), error);
            ASSERT_NE(recording, nullptr) << error;
            Detection detection;
            detection.thresholdDb = db;
            ASSERT_TRUE(FindSilences(*recording, detection, shortest, jobs, silences, error)) << error;
            ReferenceRuns got;
            for (const FrameRun& run : silences) got.emplace_back(run.start, run.end);
            EXPECT_EQ(got, expected) << db << " dB, " << shortest << " frames, " << jobs << " jobs";
          }
        }
      }
    }
  }
}

// Frames of `channels` that ffmpeg decodes from `path`: the peer's count.
uint64_t FfmpegFrames(const std::string& path, unsigned channels) {
  FILE* pipe = popen(("ffmpeg -v quiet -nostdin -i '" + path + "' -f s16le - | wc -c").c_str(), "r");
  if (pipe == nullptr) return 0;
  unsigned long long bytes = 0;
  if (std::fscanf(pipe, "%llu", &bytes) != 1) bytes = 0;
  pclose(pipe);
  return bytes / (2 * channels);
}

bool ReadsMp3() {
  for (const InputFormat& format : ReadableFormats()) {
    if (format.name == "mp3") return true;
  }
  return false;
}

// 2 s of 48 kHz mono: the square wave with its silences, as WAV.
std::string WriteTake(const TempDir& dir, uint64_t frames = 96000) {
  const std::string path = dir / "take.wav";
  WriteBytes(path, RiffWaveFile(WaveOf(1, 16, 1, 48000), PackInts(Values(16, 1, frames), 16)));
  return path;
}

// A FLAC written to a pipe leaves its length unknown (0 in the stream
// info); it holds every frame all the same, and says nothing of it.
TEST(SoundFileTest, AFlacWrittenToAPipeIsAsLongAsWhatDecodes) {
  if (!DecodesOtherFormats()) GTEST_SKIP() << "this build reads WAV only (no libsndfile)";
  if (!Have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  const std::string wavPath = WriteTake(dir), flacPath = dir / "pipe.flac";
  const std::string make = "ffmpeg -v error -nostdin -i '" + wavPath + "' -f flac - > '" + flacPath + "'";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const WavParse wav = ParseWavFile(wavPath), flac = ParseWavFile(flacPath);
  ASSERT_TRUE(flac.ok) << flac.error;
  EXPECT_EQ(flac.layout.frames, 96000u);
  EXPECT_EQ(flac.layout.warnings, std::vector<std::string>{});
  EXPECT_EQ(DecodedValues(flacPath, flac.layout), DecodedValues(wavPath, wav.layout));
}

// A file cut at 95 % is as long as what ffmpeg decodes of it, with a
// warning; its frames read to that end without a short read.
TEST(SoundFileTest, AFileCutShortIsAsLongAsWhatDecodesWithAWarning) {
  if (!DecodesOtherFormats()) GTEST_SKIP() << "this build reads WAV only (no libsndfile)";
  if (!Have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  const std::string wavPath = WriteTake(dir);
  const struct {
    const char* file;
    const char* codec;         ///< ffmpeg's encoder
    uint64_t slack;            ///< frames the two decoders may differ by (MP3's delay and padding)
    const char* warning;       ///< how the warning starts
  } cases[] = {
      {"cut.flac", "flac", 0, "the header claims 96000 frames, but the file holds "},
      {"cut.ogg", "libvorbis", 0, "the file ends before the last page of its Ogg stream; using the "},
      {"cut.opus", "libopus", 0, "the file ends before the last page of its Ogg stream; using the "},
      {"cut.mp3", "libmp3lame", 2 * 1152, "the header claims "},
      {"cut.aiff", "pcm_s16be", 0, "SSND chunk claims 192008 bytes, but the file holds "},
      {"cut.au", "pcm_s16be", 0, "data size claims 192000 bytes, but the file holds "},
      {"cut.w64", "pcm_s16le", 0, "data chunk claims 192000 bytes, but the file holds "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (std::string(c.file) == "cut.mp3" && !ReadsMp3()) continue;
    const std::string whole = dir / (std::string("whole") + std::strchr(c.file, '.')), cut = dir / c.file;
    const std::string make = "ffmpeg -v error -nostdin -y -i '" + wavPath + "' -c:a " + c.codec + " '" + whole + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const Bytes bytes = ReadBytes(whole);
    WriteBytes(cut, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 95 / 100)));
    const WavParse parse = ParseWavFile(cut);
    ASSERT_TRUE(parse.ok) << parse.error;
    const uint64_t expected = FfmpegFrames(cut, 1);
    ASSERT_GT(expected, 0u);
    EXPECT_LT(expected, parse.layout.sampleRate * 2u);
    EXPECT_LE(parse.layout.frames, expected + c.slack);
    EXPECT_GE(parse.layout.frames + c.slack, expected);
    ASSERT_EQ(parse.layout.warnings.size(), 1u);
    const std::string& warning = parse.layout.warnings[0];
    EXPECT_EQ(warning.rfind(c.warning, 0), 0u) << warning;
    EXPECT_NE(warning.find("using the " + std::to_string(parse.layout.frames) + " "), std::string::npos) << warning;
    EXPECT_EQ(DecodedValues(cut, parse.layout).size(), parse.layout.frames);
  }
}

// A stream info claiming 2^36 - 1 frames (36 bits all set) over a few KB:
// the length is what decodes, found without a table of the claim.
TEST(SoundFileTest, AFlacClaimingFarMoreThanItHoldsIsAsLongAsWhatDecodes) {
  if (!DecodesOtherFormats()) GTEST_SKIP() << "this build reads WAV only (no libsndfile)";
  if (!Have("flac")) GTEST_SKIP() << "flac is not installed";
  TempDir dir;
  const std::string wavPath = WriteTake(dir), flacPath = dir / "take.flac";
  const std::string make = "flac --silent --force -o '" + flacPath + "' '" + wavPath + "' 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  Bytes flac = ReadBytes(flacPath);
  // fLaC, the block header, then 10 bytes of sizes: the 36-bit count ends the next 8.
  flac[21] |= 0x0F;
  for (size_t i = 22; i < 26; ++i) flac[i] = 0xFF;
  WriteBytes(flacPath, flac);
  const WavParse parse = ParseWavFile(flacPath);
  ASSERT_TRUE(parse.ok) << parse.error;
  EXPECT_EQ(parse.layout.frames, 96000u);
  EXPECT_EQ(parse.layout.warnings,
            std::vector<std::string>{"the header claims 68719476735 frames, but the file holds 96000; using the 96000 frames present"});
}

TEST(SoundFileTest, KnowsTheFormatsByTheirFirstBytes) {
  const struct {
    std::string head;
    const char* format;
  } cases[] = {
      {std::string("fLaC\0\0\0\"", 8), "flac"},
      {std::string("OggS\0\2", 6), "ogg"},
      {std::string("FORM\0\0\0\0AIFF", 12), "aiff"},
      {std::string("FORM\0\0\0\0AIFC", 12), "aiff"},
      {std::string("FORM\0\0\0\0ILBM", 12), ""},
      {std::string("caff\0\1", 6), "caf"},
      {std::string("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16), "w64"},
      {".snd", "au"},
      {"ID3\4", "mp3"},
      {"\xFF\xFB\x90", "mp3"},
      {"RIFF", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatOfMagic(reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size()), c.format) << c.head;
  }
}

// Guards "a mp3 file": messages name a format as it is written, with the
// article its sound takes.
TEST(SoundFileTest, AFormatIsNamedAsWrittenWithItsArticle) {
  const struct {
    const char* name;
    const char* title;
    const char* file;
  } cases[] = {
      {"wav", "WAV", "a WAV file"},       {"rf64", "RF64", "an RF64 file"},
      {"flac", "FLAC", "a FLAC file"},    {"ogg", "Ogg", "an Ogg file"},
      {"vorbis", "Ogg Vorbis", "an Ogg Vorbis file"}, {"opus", "Opus", "an Opus file"},
      {"aiff", "AIFF", "an AIFF file"},   {"caf", "CAF", "a CAF file"},
      {"w64", "W64", "a W64 file"},       {"au", "AU", "an AU file"},
      {"mp3", "MP3", "an MP3 file"},      {"audio", "audio", "an audio file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTitle(c.name), c.title) << c.name;
    EXPECT_EQ(FileOfFormat(c.name), c.file) << c.name;
  }
  // Every format this build reads has a title of its own.
  for (const InputFormat& format : ReadableFormats()) EXPECT_NE(FormatTitle(format.name), format.name) << format.name;
}

TEST(SoundFileTest, WhatNeitherReaderKnowsIsRefusedInTheWavReadersWords) {
  TempDir dir;
  const struct {
    std::string bytes;
    std::string error;  ///< with libsndfile; the WAV-only build's in the comment of each
  } cases[] = {
      {"hello, world", "not a RIFF/WAVE file (starts with \"hell\")"},
      {"fLaC and then nothing a decoder wants",
       DecodesOtherFormats() ? "a damaged or unsupported flac file: the decoder refuses it"
                             : "a FLAC file, and this build reads WAV only"},
      {"ID3\4 and then nothing a decoder wants",
       DecodesOtherFormats() ? "a damaged or unsupported mp3 file: the decoder refuses it"
                             : "an MP3 file, and this build reads WAV only"},
  };
  for (const auto& c : cases) {
    WriteBytes(dir / "x", Bytes(c.bytes.begin(), c.bytes.end()));
    const WavParse parse = ParseWavFile(dir / "x");
    EXPECT_FALSE(parse.ok);
    EXPECT_EQ(parse.error, c.error);
  }
}

}  // namespace

}  // namespace hush
