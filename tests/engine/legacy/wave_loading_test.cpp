#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/legacy/gap_record.h"
#include "platform/platform.h"
#include "engine/legacy/sample_stream.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"
#include "engine/legacy/wave_header.h"

namespace hush {

namespace {

TEST(WaveHeaderTest, DecodesLittleEndianFields) {
  Bytes bytes = WaveHeaderBytes(WaveFormat{16, 0x0102A0B0, 2}, 1000);
  const WaveHeader h = DecodeWaveHeader(bytes.data(), bytes.size());
  EXPECT_EQ(h.sampleRate, 0x0102A0B0u);
  EXPECT_EQ(h.bitsPerSample, 16u);
  EXPECT_EQ(h.channels, 2u);
  EXPECT_EQ(h.riffId, 0x46464952u);  // "RIFF"
  EXPECT_EQ(h.dataSize, 1000u);
}

TEST(WaveHeaderTest, MissingBytesDecodeAsZero) {
  const Bytes bytes = WaveHeaderBytes(WaveFormat{8, 44100, 1}, 0);
  const WaveHeader h = DecodeWaveHeader(bytes.data(), 30);
  EXPECT_EQ(h.sampleRate, 44100u);
  EXPECT_EQ(h.bitsPerSample, 0u);
  EXPECT_EQ(h.dataSize, 0u);
}

TEST(InputFileTest, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  InputFile file;
  EXPECT_FALSE(file.Open(dir / "missing.wav"));
  ASSERT_EQ(mkdir((dir / "d.wav").c_str(), 0755), 0);
  EXPECT_FALSE(file.Open(dir / "d.wav"));
  // Guards a hang: opening a FIFO for reading waits for a writer.
  ASSERT_EQ(mkfifo((dir / "p.wav").c_str(), 0644), 0);
  EXPECT_FALSE(file.Open(dir / "p.wav"));
  unsigned char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
}

// Guards a stale handle: after Close, the number may already belong to a
// file opened since, and a read must not reach it.
TEST(InputFileTest, ReadsNothingOnceClosed) {
  TempDir dir;
  WriteBytes(dir / "a.wav", Bytes(100, 1));
  WriteBytes(dir / "b.wav", Bytes(100, 2));
  InputFile file;
  ASSERT_TRUE(file.Open(dir / "a.wav"));
  file.Close();
  InputFile other;
  ASSERT_TRUE(other.Open(dir / "b.wav"));
  unsigned char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(other.Read(buffer, sizeof buffer), sizeof buffer);
  EXPECT_EQ(buffer[0], 2);
}

struct LoadResult {
  uint64_t samplesRead;
  uint16_t gaps;
};

// Reads a file the way a run does, through blocks of `blockBytes`. The rate
// is fixed, so that no file, not even an empty one, takes the shortcut a
// header with rate 0 would: every case goes through the read loop.
LoadResult Load(const std::string& path, size_t blockBytes) {
  InputFile file;
  EXPECT_TRUE(file.Open(path));
  const WaveHeader header = ReadWaveHeader(file);
  const ScanSettings settings = MakeScanSettings(header.bitsPerSample, 8000, 1000, -1);
  ScanState state = StartScan(settings);
  EXPECT_FALSE(state.finished);
  std::vector<unsigned char> block(blockBytes);
  std::vector<GapRecord> table(kMaxGaps);
  const uint64_t read = ScanSampleStream(file, settings, block.data(), blockBytes, state, table.data());
  return {read, state.count};
}

TEST(SampleStreamTest, CountsTheSamplesActuallyRead) {
  TempDir dir;
  const struct {
    const char* what;
    Bytes file;
    uint64_t samples;
  } cases[] = {
      {"8-bit, 1044 bytes", WaveFile(WaveFormat{8, 8000, 1}, Repeat(200, 1000)), 1000},
      {"16-bit, 1045 bytes: the odd byte is no sample",
       [] { Bytes b = WaveFile(WaveFormat{16, 8000, 1}, Repeat(9000, 500)); b.push_back(0); return b; }(), 500},
      {"empty file", Bytes{}, 0},
      {"43 bytes", Bytes(43, 8), 0},
      {"header alone", WaveHeaderBytes(WaveFormat{16, 8000, 1}, 0), 0},
      // The header claims far more data than the file holds.
      {"truncated data", [] { Bytes b = WaveHeaderBytes(WaveFormat{16, 8000, 1}, 0xFFFFFFF0u); b.resize(50, 0x7F); return b; }(), 3},
  };
  for (const auto& c : cases) {
    WriteBytes(dir / "f.wav", c.file);
    for (size_t block : {size_t{2}, size_t{64}, size_t{1 << 16}}) {
      EXPECT_EQ(Load(dir / "f.wav", block).samplesRead, c.samples) << c.what << ", block " << block;
    }
  }
}

TEST(SampleStreamTest, StopsReadingOnceTheTableIsFull) {
  TempDir dir;
  std::vector<int> samples;
  for (int i = 0; i < 2000; ++i) samples.insert(samples.end(), {128, 200});
  WriteBytes(dir / "f.wav", WaveFile(WaveFormat{8, 1000, 1}, samples));
  const LoadResult r = Load(dir / "f.wav", 64);
  EXPECT_EQ(r.gaps, kMaxGaps);
  // The 1024th gap closes at sample 2047: the block holding it is the last read.
  EXPECT_EQ(r.samplesRead, 2048u);
}

}  // namespace

}  // namespace hush
