// The pieces' bytes: headers written out by hand, the RF64 switch at the
// exact size, and whole pieces against the fixture writer's file for the
// same frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/riff_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"
#include "engine/wav_reader.h"
#include "engine/wav_writer.h"

namespace hush {

namespace {

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The length counts up to the first NUL, so a literal's terminator never lands in the expected
// bytes.
Bytes Text(const char* s) { return Bytes(s, s + std::string(s).size()); }

// Least significant byte first, as RIFF stores its sizes: Le(42, 4) gives 2A 00 00 00.
Bytes Le(uint64_t v, int bytes) {
  Bytes out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
  return out;
}

// PCM 16-bit mono at 8000 Hz, as stored.
const Bytes kPcmFmt = {0x01, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x02, 0x00, 0x10, 0x00};

TEST(SplitWavWriter, PlainHeaderByHand) {
  // 36 + 10 = 46 bytes after the RIFF size field.
  const Bytes expected = Concat({Text("RIFF"), {0x2E, 0, 0, 0}, Text("WAVE"), Text("fmt "), {0x10, 0, 0, 0}, kPcmFmt,
                                 Text("data"), {0x0A, 0, 0, 0}});
  EXPECT_EQ(WavPieceHeader(kPcmFmt, 10, 5), expected);
}

TEST(SplitWavWriter, OddSizesArePaddedInTheRiffSize) {
  // An odd fmt body of 17 bytes gets a pad byte; so does 3 bytes of data.
  Bytes fmt = kPcmFmt;
  fmt.push_back(0x7F);
  // The RIFF size is 4 for WAVE, 8 + 18 for the padded fmt chunk and 8 + 4 for the padded data
  // chunk, 42 in all. The chunks' own size fields keep the unpadded 17 and 3. The data pad is
  // counted although the header ends before the samples.
  const Bytes expected = Concat({Text("RIFF"), Le(4 + 8 + 18 + 8 + 4, 4), Text("WAVE"), Text("fmt "), {0x11, 0, 0, 0},
                                 fmt, {0x00}, Text("data"), {0x03, 0, 0, 0}});
  EXPECT_EQ(WavPieceHeader(fmt, 3, 3), expected);
}

// The two 32-bit size fields hold all ones here, and ds64 carries the real sizes. Its body is 28
// bytes (0x1C): RIFF size, data size and frame count at 8 bytes each, then a 4-byte table length
// of zero. The 72 bytes counted besides the data are the 0x48 in the RIFF size.
TEST(SplitWavWriter, Rf64HeaderByHand) {
  const uint64_t data = 5ull << 30;  // 5 GiB
  // RIFF size: WAVE 4 + ds64 36 + fmt 24 + data 8 + 5 GiB.
  const Bytes expected =
      Concat({Text("RF64"), {0xFF, 0xFF, 0xFF, 0xFF}, Text("WAVE"), Text("ds64"), {0x1C, 0, 0, 0},
              {0x48, 0x00, 0x00, 0x40, 0x01, 0x00, 0x00, 0x00},  // 0x1_4000_0048
              {0x00, 0x00, 0x00, 0x40, 0x01, 0x00, 0x00, 0x00},  // 0x1_4000_0000
              {0x00, 0x00, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x00},  // frames: data / 2
              {0, 0, 0, 0}, Text("fmt "), {0x10, 0, 0, 0}, kPcmFmt, Text("data"), {0xFF, 0xFF, 0xFF, 0xFF}});
  EXPECT_EQ(WavPieceHeader(kPcmFmt, data, data / 2), expected);
}

TEST(SplitWavWriter, Rf64StartsJustPastTheLargestRiffSize) {
  // With a 16-byte fmt body the RIFF size is 36 + data + pad.
  struct Case {
    uint64_t data;
    bool rf64;
  };
  const Case cases[] = {
      {0xFFFFFFFFull - 37, false},  // even: 0xFFFFFFFE
      {0xFFFFFFFFull - 36, true},   // odd, so its pad makes 0x1_0000_0000
      {0xFFFFFFFFull - 35, true},
      {0, false},
  };
  for (const Case& c : cases) {
    // The predicate and the header must switch at the same size. The RIFF size decides, not the
    // data size: each data value here would still fit 32 bits by itself.
    EXPECT_EQ(NeedsRf64(16, c.data), c.rf64) << c.data;
    const Bytes header = WavPieceHeader(kPcmFmt, c.data, c.data / 2);
    EXPECT_EQ(std::string(header.begin(), header.begin() + 4), c.rf64 ? "RF64" : "RIFF") << c.data;
  }
}

struct PieceCase {
  const char* what;
  RiffWave wave;
  Bytes data;
  // Frames, not bytes, and half-open: 3 to 8 means the five frames 3, 4, 5, 6 and 7.
  uint64_t from, to;
};

TEST(SplitWavWriter, PiecesHoldTheInputsFmtAndExactlyTheirSampleBytes) {
  RiffWave extensible;
  extensible.formatTag = 0xFFFE;
  extensible.channels = 2;
  extensible.containerBits = 24;
  extensible.validBits = 20;
  extensible.beforeFmt = {{"JUNK", Bytes(28, 0)}};
  extensible.beforeData = {{"LIST", Text("INFOISFT\x05\0\0\0odd!\0")}, {"bext", Bytes(7, 1)}};
  extensible.afterData = {{"cue ", Bytes(12, 2)}};
  RiffWave mono8;
  mono8.containerBits = 8;
  mono8.sampleRate = 11025;
  RiffWave rf64;
  rf64.formatTag = 3;
  rf64.containerBits = 32;
  rf64.rf64 = true;

  Bytes counting;
  // Steps of 7 modulo 256 repeat no value within 60 bytes, so a slice taken at a wrong offset
  // cannot match by chance.
  for (int i = 0; i < 60; ++i) counting.push_back(static_cast<unsigned char>(i * 7 + 3));
  const PieceCase cases[] = {
      {"extensible 24-bit stereo, chunks around", extensible, counting, 3, 8},
      {"8-bit mono, odd length needs a pad", mono8, Bytes(counting.begin(), counting.begin() + 9), 2, 5},
      {"small RF64 input gives a plain RIFF piece", rf64, Bytes(counting.begin(), counting.begin() + 40), 1, 9},
      {"a piece of the whole file", mono8, Bytes(counting.begin(), counting.begin() + 9), 0, 9},
  };
  for (const PieceCase& c : cases) {
    TempDir dir;
    WriteBytes(dir / "in.wav", RiffWaveFile(c.wave, c.data));
    const WavParse parse = ParseWavFile(dir / "in.wav");
    ASSERT_TRUE(parse.ok) << c.what << ": " << parse.error;
    OutputFile out;
    std::string error;
    std::vector<uint64_t> reports;
    ASSERT_TRUE(out.Create(dir.path(), "piece.wav", error)) << error;
    ASSERT_TRUE(WriteWavPiece(dir / "in.wav", parse.layout, c.from, c.to, out,
                              [&](uint64_t done) { reports.push_back(done); }, error))
        << c.what << ": " << error;
    ASSERT_TRUE(out.Commit(dir / "piece.wav", false, error)) << error;

    // The expected file keeps the input's format fields but drops the surrounding chunks and the
    // RF64 form: a piece carries only fmt and data, and these sizes fit plain RIFF.
    RiffWave plain = c.wave;
    plain.beforeFmt.clear();
    plain.beforeData.clear();
    plain.afterData.clear();
    plain.rf64 = false;
    // For 24-bit stereo a frame is 2 * 24 / 8 = 6 bytes, so frames 3 to 8 are bytes 18 to 48. The
    // container width counts, not the 20 valid bits.
    const uint32_t frameBytes = c.wave.channels * c.wave.containerBits / 8u;
    const Bytes slice(c.data.begin() + static_cast<long>(c.from * frameBytes),
                      c.data.begin() + static_cast<long>(c.to * frameBytes));
    EXPECT_EQ(ReadBytes(dir / "piece.wav"), RiffWaveFile(plain, slice)) << c.what;
    ASSERT_FALSE(reports.empty()) << c.what;
    // Progress is measured in sample bytes, so the last report must leave out the header and any
    // pad.
    EXPECT_EQ(reports.back(), slice.size()) << c.what;
  }
}

TEST(SplitWavWriter, RefusesFramesOutsideTheRecording) {
  TempDir dir;
  WriteBytes(dir / "in.wav", RiffWaveFile(RiffWave{}, Bytes(20, 1)));
  const WavParse parse = ParseWavFile(dir / "in.wav");
  ASSERT_TRUE(parse.ok) << parse.error;
  // One range ends past the last frame, the other starts after its end; both must be refused with
  // the same wording.
  for (const auto& range : {std::pair<uint64_t, uint64_t>{3, 11}, {6, 5}}) {
    OutputFile out;
    std::string error;
    ASSERT_TRUE(out.Create(dir.path(), "piece.wav", error)) << error;
    EXPECT_FALSE(WriteWavPiece(dir / "in.wav", parse.layout, range.first, range.second, out, nullptr, error));
    EXPECT_NE(error.find("outside"), std::string::npos) << error;
  }
}

TEST(SplitWavWriter, AnInputThatShrankFailsInsteadOfWritingShort) {
  TempDir dir;
  WriteBytes(dir / "in.wav", RiffWaveFile(RiffWave{}, Bytes(2000, 1)));
  const WavParse parse = ParseWavFile(dir / "in.wav");
  ASSERT_TRUE(parse.ok) << parse.error;
  Bytes cut = ReadBytes(dir / "in.wav");
  // The layout was parsed from the whole file and still promises all 2000 sample bytes. The range
  // check therefore passes, and only reading the samples can reveal the missing end.
  cut.resize(1000);
  WriteBytes(dir / "in.wav", cut);
  OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Create(dir.path(), "piece.wav", error)) << error;
  EXPECT_FALSE(WriteWavPiece(dir / "in.wav", parse.layout, 0, 1000, out, nullptr, error));
  EXPECT_NE(error.find("ended before"), std::string::npos) << error;
}

}  // namespace

}  // namespace hush
