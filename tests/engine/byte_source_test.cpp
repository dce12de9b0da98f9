// The byte sources the reader reads through: memory, and a stream that
// arrives once, in pieces of any size, whose first bytes are kept so that the
// header can be read twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/byte_source.h"
#include "engine/recording.h"
#include "engine/silence_scan.h"
#include "engine/wav_reader.h"
#include "support/riff_fixture.h"

namespace hush {

namespace {

// The plain rule at `db`.
Detection Below(double db) {
  Detection detection;
  detection.thresholdDb = db;
  return detection;
}

// A stream of `bytes` handed out at most `piece` bytes a call, as a pipe does.
StreamSource::Reader PiecesOf(const Bytes& bytes, size_t piece) {
  auto at = std::make_shared<size_t>(0);
  return [&bytes, piece, at](unsigned char* into, size_t want) {
    const size_t take = std::min({want, piece, bytes.size() - *at});
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(*at),
              bytes.begin() + static_cast<std::ptrdiff_t>(*at + take), into);
    *at += take;
    return take;
  };
}

Bytes Counting(size_t n) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
  return bytes;
}

TEST(MemorySourceTest, ReadsWithinItsBytesOnly) {
  const Bytes bytes = Counting(10);
  MemorySource source(bytes);
  unsigned char into[16] = {};
  EXPECT_EQ(source.Size(), 10u);
  EXPECT_EQ(source.ReadAt(4, into, 3), 3u);
  EXPECT_EQ(Bytes(into, into + 3), Bytes(bytes.begin() + 4, bytes.begin() + 7));
  EXPECT_EQ(source.ReadAt(8, into, 16), 2u);
  EXPECT_EQ(source.ReadAt(10, into, 1), 0u);
  EXPECT_EQ(source.ReadAt(UINT64_MAX, into, 1), 0u);
  EXPECT_FALSE(source.IsStream());
  ASSERT_NE(source.Another(), nullptr);
}

TEST(StreamSourceTest, ReadsAheadKeepsItsStartAndForgetsTheRest) {
  const size_t kept = StreamSource::kKeptBytes;
  const Bytes bytes = Counting(kept + 5000);
  for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    StreamSource source(PiecesOf(bytes, piece));
    EXPECT_TRUE(source.IsStream());
    EXPECT_EQ(source.Another(), nullptr);
    EXPECT_EQ(source.Size(), ByteSource::kUnknownSize);
    unsigned char into[8192] = {};
    // The header, twice.
    ASSERT_EQ(source.ReadAt(0, into, 12), 12u);
    ASSERT_EQ(source.ReadAt(4, into, 4), 4u);
    EXPECT_EQ(Bytes(into, into + 4), Bytes(bytes.begin() + 4, bytes.begin() + 8));
    // Straddling what was kept and what comes next.
    ASSERT_EQ(source.ReadAt(10, into, 10), 10u);
    EXPECT_EQ(Bytes(into, into + 10), Bytes(bytes.begin() + 10, bytes.begin() + 20));
    // Ahead, past the kept bytes: the bytes between are skipped.
    ASSERT_EQ(source.ReadAt(kept + 100, into, 50), 50u);
    EXPECT_EQ(Bytes(into, into + 50), Bytes(bytes.begin() + kept + 100, bytes.begin() + kept + 150));
    EXPECT_EQ(source.Position(), kept + 150);
    // The start is still there; what lies behind, past it, is gone.
    ASSERT_EQ(source.ReadAt(kept - 2, into, 2), 2u);
    EXPECT_EQ(source.ReadAt(kept - 2, into, 4), 2u);
    EXPECT_EQ(source.ReadAt(kept + 120, into, 4), 0u);
    // To the end: then the size is known.
    EXPECT_EQ(source.ReadAt(kept + 150, into, sizeof into), 4850u);
    EXPECT_EQ(Bytes(into, into + 4850), Bytes(bytes.begin() + kept + 150, bytes.end()));
    EXPECT_EQ(source.Size(), bytes.size());
    EXPECT_EQ(source.ReadAt(bytes.size(), into, 1), 0u);
  }
}

// 1 s at 8 kHz mono: loud (±1000) but for silence in [2000, 6000).
Bytes Samples() {
  std::vector<int64_t> values;
  for (int i = 0; i < 8000; ++i) values.push_back(i >= 2000 && i < 6000 ? 0 : (i % 2 != 0 ? 1000 : -1000));
  return PackInts(values, 16);
}

TEST(StreamSourceTest, TheSizesWritersToPipesLeaveRunToTheEnd) {
  const Bytes samples = Samples();
  struct Case {
    const char* name;
    int64_t dataSize;          ///< stored in the data chunk; -1 for the true size
    size_t bytesSent;          ///< of the samples
    uint64_t claimed;          ///< frames the parse may give before the stream is read
    bool warned;               ///< a stream cut short
  };
  const Case cases[] = {
      {"0xFFFFFFFF", 0xFFFFFFFF, samples.size(), 0, false},
      {"0", 0, samples.size(), 0, false},
      {"sox's 0x7FFFF000", 0x7FFFF000, samples.size(), 0, false},
      {"true size", -1, samples.size(), 8000, false},
      {"true size, cut short", -1, 7001 * 2 + 1, 8000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RiffWave wave = WaveOf(1, 16, 1, 8000);
    wave.dataSizeOverride = c.dataSize;
    // A LIST chunk before the data larger than what the stream keeps.
    wave.beforeData.push_back({"LIST", Bytes(StreamSource::kKeptBytes + 10, 'x')});
    Bytes file = RiffWaveFile(wave, samples);
    file.resize(file.size() - samples.size() + c.bytesSent);
    for (size_t piece : {size_t{5}, size_t{65536}}) {
      StreamSource stream(PiecesOf(file, piece));
      std::string error;
      const std::unique_ptr<Recording> recording = OpenRecording(stream, error);
      ASSERT_NE(recording, nullptr) << error;
      const WavLayout& layout = recording->Layout();
      EXPECT_TRUE(layout.warnings.empty());
      EXPECT_EQ(layout.toEndOfStream, c.claimed == 0);
      if (c.claimed != 0) {
        EXPECT_EQ(layout.frames, c.claimed);
      }
      std::vector<FrameRun> silences;
      ASSERT_TRUE(FindSilences(*recording, Below(-40), 100, 4, silences, error)) << error;
      const uint64_t sent = c.bytesSent / 2;
      EXPECT_EQ(layout.frames, sent);
      EXPECT_FALSE(layout.toEndOfStream);
      ASSERT_EQ(silences.size(), 1u);
      EXPECT_EQ(silences[0].start, 2000u);
      EXPECT_EQ(silences[0].end, 6000u);
      EXPECT_EQ(layout.warnings.size(), c.warned ? 1u : 0u);
      if (c.warned) {
        EXPECT_EQ(layout.warnings[0], "the stream ended after 7001 of the 8000 frames its header claims; using those");
      }
    }
  }
}

// A stream with its true data size, longer than the bytes a stream keeps,
// and chunks after its samples: the parse must not look past the samples
// for them, or the samples would be gone before they are scanned.
TEST(StreamSourceTest, ChunksAfterTheSamplesOfAStreamAreNotLookedFor) {
  // 80,000 frames: silence in [20000, 60000), loud values around it.
  std::vector<int> values(80000, 9000);
  for (size_t i = 20000; i < 60000; ++i) values[i] = 0;
  Bytes samples;
  for (int v : values) {
    samples.push_back(static_cast<unsigned char>(v & 0xFF));
    samples.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
  }
  ASSERT_GT(samples.size(), StreamSource::kKeptBytes);
  RiffWave wave = WaveOf(1, 16, 1, 8000);
  wave.afterData.push_back({"LIST", Bytes(40, 'x')});
  const Bytes file = RiffWaveFile(wave, samples);
  for (size_t piece : {size_t{7}, size_t{65536}, size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    StreamSource stream(PiecesOf(file, piece));
    std::string error;
    const std::unique_ptr<Recording> recording = OpenRecording(stream, error);
    ASSERT_NE(recording, nullptr) << error;
    const WavLayout& layout = recording->Layout();
    std::vector<FrameRun> silences;
    ASSERT_TRUE(FindSilences(*recording, Below(-40), 100, 1, silences, error)) << error;
    EXPECT_EQ(layout.frames, 80000u);
    EXPECT_TRUE(layout.warnings.empty());
    ASSERT_EQ(silences.size(), 1u);
    EXPECT_EQ(silences[0].start, 20000u);
    EXPECT_EQ(silences[0].end, 60000u);
  }
}

TEST(StreamSourceTest, AStreamEndingInTheHeaderSaysWhere) {
  const Bytes file = RiffWaveFile(WaveOf(1, 16, 1, 8000), Samples());
  const struct {
    size_t bytes;
    const char* error;
  } cases[] = {
      {0, "not a RIFF/WAVE file (empty)"},
      {10, "not a RIFF/WAVE file (only 10 bytes)"},
      {16, "cannot read the chunk at byte 12"},
      {30, "cannot read the fmt chunk"},
      {40, "cannot read the chunk at byte 36"},
  };
  for (const auto& c : cases) {
    const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.bytes));
    StreamSource stream(PiecesOf(part, 7));
    const WavParse parse = ParseWav(stream);
    EXPECT_FALSE(parse.ok);
    EXPECT_EQ(parse.error, c.error) << c.bytes;
  }
}

}  // namespace

}  // namespace hush
