/*
 * Builds WAV files in memory, sparsely on disk or with ffmpeg, sox and espeak-ng, and checks the
 * layout, warnings, error texts and sample values that the reader gives for them. In-memory cases
 * pass through ParseBytes, which parses the bytes, streams the frames through FrameStream and
 * decodes each value with DecodeValue from the test support. Expected offsets and values are
 * worked out by hand, or taken from another program for the files that programs write. The tests
 * that need such a program skip themselves where it is not installed.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/byte_source.h"
#include "engine/frame_stream.h"
#include "engine/g711.h"
#include "support/reference_silences.h"
#include "support/riff_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"
#include "engine/wav_reader.h"

namespace hush {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- helpers -------------------------------------------------------------

void PutLe(Bytes& out, uint64_t v, unsigned bytes) {
  // Writes the low byte first, so 0x1234 in two bytes becomes 34 12. Bits above the given width
  // are dropped silently, which lets callers pass any size as 64 bits.
  for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Overwrites bytes in place and never grows the file: at() throws if a field would reach past the
// end, so a wrong offset in a test does not go unnoticed.
void SetLe(Bytes& file, size_t at, uint64_t v, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) file.at(at + i) = static_cast<unsigned char>(v >> (8 * i));
}

// One chunk, padded; `claimed` replaces the stored size when given.
Bytes Chunk(const std::string& id, const Bytes& body, int64_t claimed = -1) {
  Bytes out(id.begin(), id.end());
  // A negative `claimed` means the true size, because 0 is itself a claim that tests need. The
  // false size changes only this field: the body and its pad below follow the bytes really given.
  PutLe(out, claimed >= 0 ? static_cast<uint64_t>(claimed) : body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) out.push_back(0);
  return out;
}

// A form of the given chunks; the form size is the true one.
Bytes Form(const std::string& id, const std::string& type, std::initializer_list<Bytes> chunks) {
  // The size counts the four type bytes and the chunks with their padding, but not the eight bytes
  // of id and size. With no chunks it is 4.
  Bytes inner(type.begin(), type.end());
  for (const Bytes& c : chunks) inner.insert(inner.end(), c.begin(), c.end());
  Bytes out(id.begin(), id.end());
  PutLe(out, inner.size(), 4);
  out.insert(out.end(), inner.begin(), inner.end());
  return out;
}

// A plain 16-byte fmt body.
Bytes FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits) {
  Bytes b;
  PutLe(b, tag, 2);
  PutLe(b, channels, 2);
  PutLe(b, rate, 4);
  // Bytes per second, so 8000 Hz with 2-byte frames gives 16000. The product is taken in 64 bits,
  // and PutLe then keeps its low four bytes.
  PutLe(b, static_cast<uint64_t>(rate) * blockAlign, 4);
  PutLe(b, blockAlign, 2);
  PutLe(b, bits, 2);
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// What ParseBytes hands back. When the parse fails, values stays empty and only parse.error has
// meaning.
struct Parsed {
  WavParse parse;
  std::vector<double> values;  ///< every value of every whole frame, decoded
};

// Parses `bytes` from memory and decodes every frame through FrameStream.
Parsed ParseBytes(const Bytes& bytes) {
  MemorySource source(bytes);
  Parsed out;
  out.parse = ParseWav(source);
  // A failed parse has no layout to stream by, so the caller gets the error alone.
  if (!out.parse.ok) return out;
  const WavLayout& layout = out.parse.layout;
  FrameStream stream;
  EXPECT_TRUE(stream.Open(source, layout, 0, layout.frames));
  const unsigned valueBytes = BytesPerValue(layout.encoding);
  size_t frames = 0;
  // Next returns a block of whole frames and puts their number in `frames`, until it returns null
  // at the end. A block may hold any number of frames, hence the inner loop.
  while (const unsigned char* block = stream.Next(&frames)) {
    for (size_t f = 0; f < frames; ++f) {
      for (unsigned c = 0; c < layout.channels; ++c) {
        // Frames lie blockAlign bytes apart and the channels within one valueBytes apart. In
        // 16-bit stereo, channel 1 of frame 3 starts at 3 * 4 + 1 * 2 = 14. The values come out
        // interleaved, in file order.
        out.values.push_back(DecodeValue(layout.encoding, block + f * layout.blockAlign + c * valueBytes));
      }
    }
  }
  return out;
}

// Same value, NaN equal to NaN.
void ExpectSameValues(const std::vector<double>& got, const std::vector<double>& want) {
  // Stops here on a length mismatch, so the loop cannot index past the shorter list. ASSERT leaves
  // only this helper, and the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // NaN compares unequal even to itself, so EXPECT_EQ would fail on a NaN that was read
    // correctly.
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << "value " << i;
    } else {
      EXPECT_EQ(got[i], want[i]) << "value " << i;
    }
  }
}

// Puts a layout's warnings into one text, for the message of a check that expected none.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// ---- formats that parse --------------------------------------------------

struct GoodCase {
  // One format that must parse without a warning: what to write, and what the reader must report.
  // The remaining layout fields are checked against `wave` itself.
  const char* name;
  RiffWave wave;
  Bytes data;                   ///< the data chunk's body
  SampleEncoding encoding;
  uint16_t validBits;
  uint64_t dataOffset;          ///< worked out by hand from the chunk sizes
  std::vector<double> expected; ///< the values as fractions of full scale, by hand
};

// Builds the table in code because several cases adjust a RiffWave first. Between them they cover
// the tag, the sample size, the extensible header, RF64 and the chunks around the samples.
std::vector<GoodCase> GoodCases() {
  std::vector<GoodCase> cases;
  // Full scale is 2^15, 2^23 and 2^31. The lowest integer becomes exactly -1.0, while the highest
  // stays one step below 1.0.
  const double h16 = 32768.0, h24 = 8388608.0, h32 = 2147483648.0;

  // The data begins at 12 + (8 + 16) + 8 = 44 with a plain fmt chunk. Unsigned 8-bit samples are
  // centred on 128, so 64 gives (64 - 128) / 128 = -0.5.
  cases.push_back({"pcm8 mono", WaveOf(1, 8, 1), PackInts({0, 128, 255, 64, 192}, 8), SampleEncoding::kUnsigned8, 8,
                   44, {-1.0, 0.0, 127 / 128.0, -0.5, 0.5}});
  cases.push_back({"pcm16 stereo", WaveOf(1, 16, 2), PackInts({-32768, 32767, 0, -1, 16384, -16384}, 16),
                   SampleEncoding::kSigned16, 16, 44, {-1.0, 32767 / h16, 0.0, -1 / h16, 0.5, -0.5}});
  cases.push_back({"pcm24 mono", WaveOf(1, 24, 1), PackInts({-8388608, 8388607, 4194304, -1, 1, 0}, 24),
                   SampleEncoding::kSigned24, 24, 44, {-1.0, 8388607 / h24, 0.5, -1 / h24, 1 / h24, 0.0}});
  cases.push_back({"pcm32 stereo", WaveOf(1, 32, 2), PackInts({INT32_MIN, INT32_MAX, 1 << 30, -1}, 32),
                   SampleEncoding::kSigned32, 32, 44, {-1.0, INT32_MAX / h32, 0.5, -1 / h32}});
  // The offset of 46 comes from an 18-byte fmt body. The values beyond full scale, NaN and
  // infinity must pass through unchanged, so a reader that clips would fail here.
  cases.push_back({"float32 stereo", WaveOf(3, 32, 2), PackFloats({0.5, -0.25, 1.5, -2.0, kNaN, kInf}, 32),
                   SampleEncoding::kFloat32, 32, 46, {0.5, -0.25, 1.5, -2.0, kNaN, kInf}});
  // Neither 0.1 nor -1e-300 survives a trip through a 32-bit float, so this also shows that no
  // step narrows the value.
  cases.push_back({"float64 mono", WaveOf(3, 64, 1), PackFloats({0.1, -1e-300, -kInf}, 64), SampleEncoding::kFloat64,
                   64, 46, {0.1, -1e-300, -kInf}});
  {
    // Six channels, as ffmpeg writes 5.1.
    RiffWave w = WaveOf(0xFFFE, 16, 6);
    // The extensible fmt body is 40 bytes long, which puts the data at 12 + 48 + 8 = 68.
    cases.push_back({"extensible pcm16 6ch", w, PackInts({1, 2, 3, 4, 5, 6, -1, -2, -3, -4, -5, -6}, 16),
                     SampleEncoding::kSigned16, 16, 68,
                     {1 / h16, 2 / h16, 3 / h16, 4 / h16, 5 / h16, 6 / h16, -1 / h16, -2 / h16, -3 / h16,
                      -4 / h16, -5 / h16, -6 / h16}});
  }
  {
    // 20 valid bits, left-justified in 24: full scale is the container's.
    RiffWave w = WaveOf(0xFFFE, 24, 2);
    w.validBits = 20;
    // 0x10 is one step of 20 bits when they sit at the top of 24. It must decode as 16 / 2^23.
    // Scaling by the valid bits instead would give a value 16 times too large.
    cases.push_back({"extensible pcm24 valid 20", w, PackInts({0x7FFFF0, -0x800000, 0x10, -0x10}, 24),
                     SampleEncoding::kSigned24, 20, 68, {0x7FFFF0 / h24, -1.0, 16 / h24, -16 / h24}});
  }
  {
    RiffWave w = WaveOf(0xFFFE, 32, 1);
    w.validBits = 24;
    cases.push_back({"extensible pcm32 valid 24", w, PackInts({0x40000000, -256}, 32), SampleEncoding::kSigned32, 24,
                     68, {0.5, -256 / h32}});
  }
  {
    RiffWave w = WaveOf(0xFFFE, 8, 3);
    cases.push_back({"extensible pcm8 3ch", w, PackInts({0, 128, 255}, 8), SampleEncoding::kUnsigned8, 8, 68,
                     {-1.0, 0.0, 127 / 128.0}});
  }
  {
    RiffWave w = WaveOf(0xFFFE, 32, 2);
    // The tag 0xFFFE is the same for integers and floats, so only the sub-format separates this
    // case from 32-bit PCM.
    w.floatSubFormat = true;
    cases.push_back({"extensible float32", w, PackFloats({0.75, -0.125}, 32), SampleEncoding::kFloat32, 32, 68,
                     {0.75, -0.125}});
  }
  {
    RiffWave w = WaveOf(0xFFFE, 64, 1);
    w.floatSubFormat = true;
    cases.push_back({"extensible float64", w, PackFloats({1e-9, -3.0}, 64), SampleEncoding::kFloat64, 64, 68,
                     {1e-9, -3.0}});
  }
  {
    // Recorders put these before the samples; an odd-sized one has a pad byte.
    RiffWave w = WaveOf(1, 16, 1);
    w.beforeFmt = {{"JUNK", Bytes(28, 0)}, {"bext", Bytes(602, 'b')}};
    w.beforeData = {{"fact", PackInts({3}, 32)}, {"LIST", Bytes(5, 'i')}};
    w.afterData = {{"cue ", Bytes(4, 0)}};
    // The chunks add 36, 610, 12 and 14 to the usual 44, so the data starts at 716. The 5-byte
    // LIST takes 6 bytes in the file, and forgetting its pad would put the data one byte early.
    cases.push_back({"chunks around fmt and data", w, PackInts({100, -100, 7}, 16), SampleEncoding::kSigned16, 16,
                     44 + (8 + 28) + (8 + 602) + (8 + 4) + (8 + 6), {100 / h16, -100 / h16, 7 / h16}});
  }
  {
    // Odd data: a pad byte follows, and a chunk after it.
    RiffWave w = WaveOf(1, 8, 3);
    w.afterData = {{"LIST", Bytes(4, 'x')}};
    // Three channels of one byte make a single whole frame. The pad after it is neither a sample
    // nor a reason for a warning.
    cases.push_back({"odd data with pad", w, PackInts({1, 2, 3}, 8), SampleEncoding::kUnsigned8, 8, 44,
                     {-127 / 128.0, -126 / 128.0, -125 / 128.0}});
  }
  {
    RiffWave w = WaveOf(1, 16, 2);
    w.rf64 = true;
    // The ds64 chunk takes 8 + 28 = 36 bytes between the RF64 header and fmt, so the data starts
    // at 80.
    cases.push_back({"rf64 sizes from ds64", w, PackInts({1000, -1000, 2, -2}, 16), SampleEncoding::kSigned16, 16,
                     12 + 36 + 24 + 8, {1000 / h16, -1000 / h16, 2 / h16, -2 / h16}});
  }
  {
    RiffWave w = WaveOf(0xFFFE, 24, 1);
    w.rf64 = true;
    w.beforeData = {{"LIST", Bytes(3, 'l')}};
    // The 3-byte LIST fills 12 bytes with its header and pad, and the fmt chunk fills 48. The data
    // starts at 116.
    cases.push_back({"rf64 extensible with LIST", w, PackInts({-4194304}, 24), SampleEncoding::kSigned24, 24,
                     12 + 36 + 48 + 12 + 8, {-0.5}});
  }
  // An empty data chunk that ends the file is valid: zero frames and no warning.
  cases.push_back({"no frames", WaveOf(1, 16, 2), Bytes(), SampleEncoding::kSigned16, 16, 44, {}});
  {
    // Any channel count: 300 channels of 8 bits.
    std::vector<int64_t> raw;
    std::vector<double> expected;
    // 600 values make two frames and run through each of the 256 byte values. A channel count held
    // in one byte would wrap 300 to 44.
    for (int i = 0; i < 600; ++i) {
      raw.push_back(i % 256);
      expected.push_back((i % 256 - 128) / 128.0);
    }
    cases.push_back({"300 channels", WaveOf(1, 8, 300), PackInts(raw, 8), SampleEncoding::kUnsigned8, 8, 44,
                     expected});
  }
  return cases;
}

// Takes each format through both halves, the layout and the decoded samples. Frames are compared
// with the bytes really written, so a wrong size field and a wrong block align both show.
TEST(WavReaderTest, ParsesEachFormatAndDecodesTheValuesWritten) {
  for (const GoodCase& c : GoodCases()) {
    SCOPED_TRACE(c.name);
    const Parsed got = ParseBytes(RiffWaveFile(c.wave, c.data));
    ASSERT_TRUE(got.parse.ok) << got.parse.error;
    const WavLayout& l = got.parse.layout;
    const uint32_t blockAlign = c.wave.channels * (c.wave.containerBits / 8u);
    EXPECT_EQ(l.encoding, c.encoding);
    EXPECT_EQ(l.formatTag, c.wave.formatTag);
    EXPECT_EQ(l.channels, c.wave.channels);
    EXPECT_EQ(l.sampleRate, c.wave.sampleRate);
    EXPECT_EQ(l.containerBits, c.wave.containerBits);
    EXPECT_EQ(l.validBits, c.validBits);
    EXPECT_EQ(l.blockAlign, blockAlign);
    EXPECT_EQ(l.dataOffset, c.dataOffset);
    EXPECT_EQ(l.frames, c.data.size() / blockAlign);
    // A warning on a well-formed file counts as a failure, and its text is printed to say which
    // rule fired.
    EXPECT_TRUE(l.warnings.empty()) << Joined(l.warnings);
    ExpectSameValues(got.values, c.expected);
  }
}

TEST(WavReaderTest, KeepsTheFmtBodyAsStored) {
  const Bytes file = RiffWaveFile(WaveOf(1, 16, 2), Bytes(8, 0));
  const Parsed got = ParseBytes(file);
  ASSERT_TRUE(got.parse.ok) << got.parse.error;
  // The fmt body follows the 12-byte RIFF header and its own 8-byte chunk header, so it fills
  // bytes 20 to 35.
  EXPECT_EQ(got.parse.layout.fmtChunk, Bytes(file.begin() + 20, file.begin() + 36));
}

// Covers orders and sizes that RiffWaveFile is not used for here. Each file holds the same two
// mono samples, -16384 and 8192, so one set of checks, ending in -0.5 and 0.25, serves them all.
TEST(WavReaderTest, HandBuiltLayouts) {
  const Bytes pcm16 = FmtBody(1, 1, 8000, 2, 16);
  const Bytes samples = PackInts({-16384, 8192}, 16);
  struct Case {
    const char* name;
    Bytes file;
    uint64_t dataOffset;
    uint32_t sampleRate;
  };
  // Three 64-bit sizes and the 32-bit table count make 28 bytes, and an entry (id and 64-bit size)
  // adds 12, so the body is 40 bytes long. The entry gives JUNK its true size of 6.
  Bytes ds64;  // RF64 sizes: riff, data, sample count, one table entry for JUNK
  PutLe(ds64, 0, 8);
  PutLe(ds64, samples.size(), 8);
  PutLe(ds64, 2, 8);
  PutLe(ds64, 1, 4);
  ds64.insert(ds64.end(), {'J', 'U', 'N', 'K'});
  PutLe(ds64, 6, 8);
  // Both JUNK and data store 0xFFFFFFFF. The reader has to take one size from the table and the
  // other from the fixed data field, or it would never reach the samples.
  Bytes bw64 = Form("BW64", "WAVE",
                    {Chunk("ds64", ds64), Chunk("fmt ", pcm16), Chunk("JUNK", Bytes(6, 0), 0xFFFFFFFF),
                     Chunk("data", samples, 0xFFFFFFFF)});
  // Form has stored the true size, so the all-ones marker must be written afterwards.
  SetLe(bw64, 4, 0xFFFFFFFF, 4);
  // Guards reading table entries the ds64 body does not hold (caught by the
  // sanitizers): the count claims more than the body's one entry, or a
  // part of a second one.
  auto overClaiming = [&](uint32_t count, size_t extraBytes) {
    Bytes body = ds64;
    // The table count sits at offset 24 of the body, after the three 64-bit sizes.
    SetLe(body, 24, count, 4);
    // Six extra bytes are half of a 12-byte entry: enough to pass a test for bytes left over, but
    // not enough to read an entry from.
    body.insert(body.end(), extraBytes, 0x11);
    Bytes file = Form("RF64", "WAVE",
                      {Chunk("ds64", body), Chunk("fmt ", pcm16), Chunk("JUNK", Bytes(6, 0), 0xFFFFFFFF),
                       Chunk("data", samples, 0xFFFFFFFF)});
    SetLe(file, 4, 0xFFFFFFFF, 4);
    return file;
  };
  // RIFF header 12, ds64 8 + 40, fmt 24, JUNK 8 + 6, and the data chunk's header 8: 106 in all.
  // Extra table bytes push this back by their own number.
  const uint64_t afterOverClaimingDs64 = 12 + 8 + 40 + 24 + 14 + 8;
  // With data before fmt, the frame count has to wait until fmt has been read. A repeated fmt or
  // data chunk changes nothing, so the rate stays at 8000 and not 16000. The fmt body of 16 + 7
  // bytes is odd, so it takes 24 in the file and the samples start at 52.
  const Case cases[] = {
      {"data before fmt", Form("RIFF", "WAVE", {Chunk("data", samples), Chunk("fmt ", pcm16)}), 20, 8000},
      {"second fmt and data ignored",
       Form("RIFF", "WAVE",
            {Chunk("fmt ", pcm16), Chunk("data", samples), Chunk("fmt ", FmtBody(1, 1, 16000, 2, 16)),
             Chunk("data", Bytes(2, 0))}),
       44, 8000},
      {"BW64 with a ds64 table entry", bw64, 12 + 8 + 40 + 24 + 14 + 8, 8000},
      {"ds64 table count 2, one entry", overClaiming(2, 0), afterOverClaimingDs64, 8000},
      {"ds64 table count 2, one entry and 6 bytes", overClaiming(2, 6), afterOverClaimingDs64 + 6, 8000},
      {"ds64 table count 0xFFFFFFFF, one entry", overClaiming(0xFFFFFFFF, 0), afterOverClaimingDs64, 8000},
      {"fmt with extra bytes", Form("RIFF", "WAVE", {Chunk("fmt ", Concat({pcm16, Bytes(7, 1)})), Chunk("data", samples)}),
       12 + 8 + 24 + 8, 8000},
      // Once fmt and data are found, a trailer cut short does not matter.
      {"trailer cut short", Concat({Form("RIFF", "WAVE", {Chunk("fmt ", pcm16), Chunk("data", samples)}),
                                    Chunk("LIST", Bytes(4, 'x'), 1000)}),
       44, 8000},
      {"stray bytes after the last chunk", Concat({Form("RIFF", "WAVE", {Chunk("fmt ", pcm16), Chunk("data", samples)}), Bytes(5, 0)}), 44, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed got = ParseBytes(c.file);
    ASSERT_TRUE(got.parse.ok) << got.parse.error;
    EXPECT_EQ(got.parse.layout.dataOffset, c.dataOffset);
    EXPECT_EQ(got.parse.layout.sampleRate, c.sampleRate);
    EXPECT_EQ(got.parse.layout.frames, 2u);
    EXPECT_TRUE(got.parse.layout.warnings.empty()) << Joined(got.parse.layout.warnings);
    ExpectSameValues(got.values, {-0.5, 0.25});
  }
}

// ---- data sizes that are repaired, with a warning ------------------------

TEST(WavReaderTest, DataPastTheEndUsesTheWholeFramesPresent) {
  // Ten 16-bit values take 20 bytes, the number that the cases and their warnings refer to.
  const std::vector<int64_t> values = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5};  // five stereo frames
  const double h = 32768.0;
  const std::vector<double> decoded = {1 / h, -1 / h, 2 / h, -2 / h, 3 / h, -3 / h, 4 / h, -4 / h, 5 / h, -5 / h};
  struct Case {
    const char* name;
    bool rf64;
    int64_t storedSize;
    size_t cutBytes;          ///< bytes cut off the end of the file
    uint64_t frames;
    std::string warningPart;  ///< what the warning must say
  };
  // The stored size gives way to the bytes really there, rounded down to whole 4-byte frames: 17
  // bytes give 4 frames with one byte over, and 18 give 4 with two over. A size of 0 counts as
  // unfilled when bytes follow it. In the RF64 cases the wrong size stands in ds64.
  const Case cases[] = {
      {"claims more than the file holds", false, 1000, 0, 5, "data chunk claims 1000 bytes, but the file holds 20"},
      {"file cut mid-frame", false, 20, 3, 4, "data chunk claims 20 bytes, but the file holds 17"},
      {"streaming 0xFFFFFFFF", false, 0xFFFFFFFF, 0, 5, "data size 0xFFFFFFFF"},
      {"data size 0 with bytes after it", false, 0, 0, 5, "data size 0 with 20 bytes after it"},
      {"rf64 ds64 claims more", true, 1 << 20, 0, 5, "data chunk claims 1048576 bytes, but the file holds 20"},
      {"rf64 ds64 data size 0", true, 0, 2, 4, "data size 0 with 18 bytes after it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RiffWave w = WaveOf(1, 16, 2);
    w.rf64 = c.rf64;
    w.dataSizeOverride = c.storedSize;
    Bytes file = RiffWaveFile(w, PackInts(values, 16));
    // Cut only after the file is built, so that the header still claims the full size.
    file.resize(file.size() - c.cutBytes);
    const Parsed got = ParseBytes(file);
    ASSERT_TRUE(got.parse.ok) << got.parse.error;
    EXPECT_EQ(got.parse.layout.frames, c.frames);
    // One warning covers the whole repair. A partial frame left by the cut does not add a second
    // one.
    ASSERT_EQ(got.parse.layout.warnings.size(), 1u);
    EXPECT_NE(got.parse.layout.warnings[0].find(c.warningPart), std::string::npos) << got.parse.layout.warnings[0];
    EXPECT_NE(got.parse.layout.warnings[0].find(std::to_string(c.frames) + " whole frames"), std::string::npos)
        << got.parse.layout.warnings[0];
    // Stereo has two values per frame, so 2 * frames of the decoded list must come back, counted
    // from the start.
    ExpectSameValues(got.values, std::vector<double>(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(2 * c.frames)));
  }
}

TEST(WavReaderTest, PartialLastFrameIsDroppedWithAWarning) {
  // Three 16-bit values fill one 4-byte stereo frame and half of another. Unlike the cases above,
  // the stored size of 6 is true here, so the warning is a different one.
  const Parsed got = ParseBytes(RiffWaveFile(WaveOf(1, 16, 2), PackInts({0, 16384, 8192}, 16)));
  ASSERT_TRUE(got.parse.ok) << got.parse.error;
  EXPECT_EQ(got.parse.layout.frames, 1u);
  ASSERT_EQ(got.parse.layout.warnings.size(), 1u);
  EXPECT_EQ(got.parse.layout.warnings[0],
            "data size 6 is not a whole number of 4-byte frames; ignoring the last 2 bytes");
  ExpectSameValues(got.values, {0.0, 0.5});
}

// The counterpart of the size 0 that is repaired above: with no bytes after the header, 0 is
// simply the true size.
TEST(WavReaderTest, EmptyDataAtTheEndIsNoRepair) {
  RiffWave w = WaveOf(1, 16, 1);
  w.dataSizeOverride = 0;
  const Parsed got = ParseBytes(RiffWaveFile(w, Bytes()));
  ASSERT_TRUE(got.parse.ok) << got.parse.error;
  EXPECT_EQ(got.parse.layout.frames, 0u);
  EXPECT_TRUE(got.parse.layout.warnings.empty()) << Joined(got.parse.layout.warnings);
}

// ---- files over 4 GiB, sparse on disk --------------------------------------

// Writes `pieces` (offset, bytes) into a sparse file of `size` bytes.
bool WriteSparse(const std::string& path, uint64_t size, const std::vector<std::pair<uint64_t, Bytes>>& pieces) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  // Sets the length without writing. The gaps read as zeros and, where the file system supports
  // holes, take up no room, so files of several GiB stay cheap.
  bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
  for (const auto& piece : pieces) {
    // A short write counts as a failure, and once ok is false the && skips the remaining writes.
    ok = ok && pwrite(fd, piece.second.data(), piece.second.size(), static_cast<off_t>(piece.first)) ==
                   static_cast<ssize_t>(piece.second.size());
  }
  // close stands first so that it runs even after a failed write. The other order would leave the
  // descriptor open.
  return close(fd) == 0 && ok;
}

// The values of the last frame, read through FrameStream.
std::vector<double> LastFrame(const std::string& path, const WavLayout& layout) {
  std::vector<double> values;
  FrameStream stream;
  // Asks for the single frame from frames - 1 up to frames, so nothing before it has to be read.
  // The layout must have at least one frame, or the unsigned subtraction wraps.
  EXPECT_TRUE(stream.Open(path, layout, layout.frames - 1, layout.frames));
  size_t frames = 0;
  const unsigned char* block = stream.Next(&frames);
  EXPECT_EQ(frames, 1u);
  EXPECT_EQ(stream.BlockStart(), layout.frames - 1);
  // The null check is in the loop condition because the EXPECTs above let the function go on after
  // a failed read. The list then comes back empty and fails the caller's comparison.
  for (unsigned c = 0; block != nullptr && c < layout.channels; ++c) {
    values.push_back(DecodeValue(layout.encoding, block + c * BytesPerValue(layout.encoding)));
  }
  return values;
}

// Both sizes exceed 32 bits, and dropping their high halves would show: the JUNK would shrink from
// 5 GiB to 1 GiB and the data to 8 bytes, which is 2 frames. The RIFF size of 0 in ds64 must do no
// harm.
TEST(WavReaderTest, Rf64OverFourGiBTakesEverySizeFromDs64) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  const uint64_t junkSize = 5 * kGiB;      // before fmt, so the walk must seek past 4 GiB
  const uint64_t dataSize = 4 * kGiB + 8;  // 2^30 + 2 stereo 16-bit frames
  Bytes ds64;
  PutLe(ds64, 0, 8);  // riff size: not needed by the reader
  PutLe(ds64, dataSize, 8);
  PutLe(ds64, dataSize / 4, 8);
  PutLe(ds64, 1, 4);
  ds64.insert(ds64.end(), {'J', 'U', 'N', 'K'});
  PutLe(ds64, junkSize, 8);
  Bytes head = {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'};
  // Only the JUNK header is built in memory. Its 5 GiB body is the hole that WriteSparse leaves
  // between this head and fmtAt.
  head = Concat({head, Chunk("ds64", ds64), Bytes{'J', 'U', 'N', 'K', 0xFF, 0xFF, 0xFF, 0xFF}});
  const uint64_t fmtAt = head.size() + junkSize;
  const Bytes fmtAndData =
      Concat({Chunk("fmt ", FmtBody(1, 2, 48000, 4, 16)), Bytes{'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF}});
  const uint64_t dataAt = fmtAt + fmtAndData.size();
  const Bytes lastFrame = PackInts({-16384, 8192}, 16);

  TempDir dir;
  const std::string path = dir / "long.wav";
  // Three small pieces are written: the head, the fmt chunk with the data header, and the last
  // four bytes. That last frame differs from the zeros around it, so reading it back proves that
  // the offset arithmetic holds beyond 4 GiB.
  ASSERT_TRUE(WriteSparse(path, dataAt + dataSize,
                          {{0, head}, {fmtAt, fmtAndData}, {dataAt + dataSize - 4, lastFrame}}));
  const WavParse parse = ParseWavFile(path);
  ASSERT_TRUE(parse.ok) << parse.error;
  EXPECT_EQ(parse.layout.dataOffset, 12 + 8 + 40 + 8 + junkSize + 24 + 8);
  EXPECT_EQ(parse.layout.frames, kGiB + 2);
  EXPECT_TRUE(parse.layout.warnings.empty()) << Joined(parse.layout.warnings);
  ExpectSameValues(LastFrame(path, parse.layout), {-0.5, 0.25});
}

TEST(WavReaderTest, StreamedRiffOverFourGiBRunsToTheEnd) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  RiffWave w = WaveOf(1, 24, 1);
  w.dataSizeOverride = 0xFFFFFFFF;
  // Made with no samples, this gives just the 44 header bytes with the unfilled data size. The
  // samples come from the sparse file.
  const Bytes head = RiffWaveFile(w, Bytes());
  // Frames are three bytes long, so this is 6 GiB plus 16 bytes. The frame count of 2147483653
  // lies just above what a signed 32-bit integer holds.
  const uint64_t dataBytes = 3 * (2 * kGiB) + 3 * 5 + 1;  // 2^31 + 5 frames and a stray byte
  TempDir dir;
  const std::string path = dir / "streamed.wav";
  // The last whole frame starts four bytes before the end: three bytes of sample and the stray
  // one. 4194304 is half of 2^23, hence the 0.5 below.
  ASSERT_TRUE(WriteSparse(path, head.size() + dataBytes, {{0, head}, {head.size() + dataBytes - 4, PackInts({4194304}, 24)}}));
  const WavParse parse = ParseWavFile(path);
  ASSERT_TRUE(parse.ok) << parse.error;
  EXPECT_EQ(parse.layout.dataOffset, 44u);
  EXPECT_EQ(parse.layout.frames, 2 * kGiB + 5);
  ASSERT_EQ(parse.layout.warnings.size(), 1u);
  EXPECT_NE(parse.layout.warnings[0].find("2147483653 whole frames"), std::string::npos) << parse.layout.warnings[0];
  ExpectSameValues(LastFrame(path, parse.layout), {0.5});
}

// ---- errors --------------------------------------------------------------

struct BadCase {
  // A file that must be refused, with the complete text of its error. Rewording a message in the
  // reader means changing it here as well.
  const char* name;
  Bytes file;
  std::string error;
};

// Takes the file by value and returns the changed copy, so a case can damage a file inside the
// table without touching the one it came from.
Bytes Patched(Bytes file, size_t at, uint64_t v, unsigned bytes) {
  SetLe(file, at, v, bytes);
  return file;
}

// `size` must not exceed the file's length: resize would then append zeros instead of cutting.
Bytes Truncated(Bytes file, size_t size) {
  file.resize(size);
  return file;
}

std::vector<BadCase> BadCases() {
  const Bytes samples = PackInts({1, 2}, 16);
  const Bytes pcm16 = FmtBody(1, 1, 8000, 2, 16);
  auto file = [&](RiffWave w) { return RiffWaveFile(w, samples); };
  auto withRate = [&](uint32_t rate) {
    RiffWave w = WaveOf(1, 16, 1);
    w.sampleRate = rate;
    return file(w);
  };
  auto withBlockAlign = [&](uint16_t channels, uint16_t bits, int32_t blockAlign) {
    RiffWave w = WaveOf(1, bits, channels);
    // Sets the stored block align apart from the one that channels and bits imply. A 0 is written
    // as such, which the mono 8-bit case relies on.
    w.blockAlignOverride = blockAlign;
    return file(w);
  };
  // The container is 16 bits wide and claims 24 valid ones, a contradiction that only the
  // extensible header can express.
  RiffWave valid24in16 = WaveOf(0xFFFE, 16, 1);
  valid24in16.validBits = 24;
  RiffWave extFloat16 = WaveOf(0xFFFE, 16, 1);
  extFloat16.floatSubFormat = true;
  RiffWave rf64 = WaveOf(1, 16, 1);
  rf64.rf64 = true;
  // A ds64 body needs 28 bytes for its three sizes and the table count, so 20 is too short.
  Bytes shortDs64 = Form("RF64", "WAVE", {Chunk("ds64", Bytes(20, 0)), Chunk("fmt ", pcm16), Chunk("data", samples)});
  // The ds64 body is all zeros, so its table has no entry for LIST. The LIST's 0xFFFFFFFF is then
  // taken literally and reaches past the end.
  Bytes ffListInRf64 =
      Form("RF64", "WAVE", {Chunk("ds64", Bytes(28, 0)), Chunk("LIST", Bytes(4, 0), 0xFFFFFFFF), Chunk("fmt ", pcm16),
                            Chunk("data", samples)});

  // Each entry breaks one rule in a file that is otherwise as good as the case allows. In an
  // extensible file the sub-format GUID fills bytes 44 to 59, so patching 44 changes its format
  // number and 59 its last byte. A patch at 12 renames the first chunk, and 0x4B4E554A in
  // little-endian order spells JUNK. A data chunk that claims 0xFFFFFFFF takes in all that
  // follows, so a fmt chunk behind it is never found.
  return {
      {"empty file", Bytes(), "not a RIFF/WAVE file (empty)"},
      {"Ogg", Concat({Bytes{'O', 'g', 'g', 'S'}, Bytes(40, 0)}), "not a RIFF/WAVE file (starts with \"OggS\")"},
      {"binary start", Bytes{0, 1, 0xFF, '"', 9, 9, 9, 9, 9, 9, 9, 9},
       "not a RIFF/WAVE file (starts with \"\\x00\\x01\\xFF\\x22\")"},
      {"two bytes", Bytes{'R', 'I'}, "not a RIFF/WAVE file (starts with \"RI\")"},
      {"RIFF cut in the header", Truncated(file(WaveOf(1, 16, 1)), 10), "not a RIFF/WAVE file (only 10 bytes)"},
      {"RIFF of another form", Form("RIFF", "AVI ", {Chunk("data", samples)}),
       "not a RIFF/WAVE file (RIFF form \"AVI \")"},
      {"big-endian RIFX", Patched(file(WaveOf(1, 16, 1)), 3, 'X', 1), "not a RIFF/WAVE file (starts with \"RIFX\")"},
      {"header only", Form("RIFF", "WAVE", {}), "no fmt chunk"},
      {"no fmt", Form("RIFF", "WAVE", {Chunk("LIST", Bytes(4, 0)), Chunk("data", samples)}), "no fmt chunk"},
      {"no data", Form("RIFF", "WAVE", {Chunk("fmt ", pcm16), Chunk("LIST", Bytes(4, 0))}), "no data chunk"},
      {"fmt after data that runs to the end",
       Form("RIFF", "WAVE", {Chunk("data", samples, 0xFFFFFFFF), Chunk("fmt ", pcm16)}),
       "no fmt chunk before the data, which runs to the end of the file"},
      {"MPEG layer 3", file(WaveOf(0x0055, 16, 1)), "unsupported format tag 0x0055"},
      {"IMA ADPCM", file(WaveOf(0x0011, 4, 1)), "unsupported format tag 0x0011"},
      {"mu-law of 16 bits", file(WaveOf(0x0007, 16, 1)), "unsupported bit depth 16 for mu-law"},
      {"A-law of 16 bits", file(WaveOf(0x0006, 16, 1)), "unsupported bit depth 16 for A-law"},
      {"MS ADPCM", file(WaveOf(0x0002, 4, 1)), "unsupported format tag 0x0002"},
      {"extensible ADPCM", Patched(file(WaveOf(0xFFFE, 16, 1)), 44, 0x0002, 2),
       "unsupported extensible sub-format 00000002-0000-0010-8000-00AA00389B71"},
      {"extensible foreign GUID", Patched(file(WaveOf(0xFFFE, 16, 1)), 59, 0x00, 1),
       "unsupported extensible sub-format 00000001-0000-0010-8000-00AA00389B00"},
      {"pcm 12 bits", withBlockAlign(1, 12, 2), "unsupported bit depth 12 for PCM"},
      {"pcm 64 bits", file(WaveOf(1, 64, 1)), "unsupported bit depth 64 for PCM"},
      {"pcm 0 bits", withBlockAlign(1, 0, 2), "unsupported bit depth 0 for PCM"},
      {"float 16 bits", file(WaveOf(3, 16, 1)), "unsupported bit depth 16 for float"},
      {"float 24 bits", file(WaveOf(3, 24, 1)), "unsupported bit depth 24 for float"},
      {"extensible float 16 bits", file(extFloat16), "unsupported bit depth 16 for float"},
      {"valid bits above the container", file(valid24in16), "valid bits 24 exceed the container's 16"},
      {"zero channels", file(WaveOf(1, 16, 0)), "zero channels"},
      {"sample rate 0", withRate(0), "sample rate 0"},
      {"block align 3 for stereo 16", withBlockAlign(2, 16, 3), "block align 3 disagrees with 2 channels of 16 bits"},
      {"block align 0 for mono 8", withBlockAlign(1, 8, 0), "block align 0 disagrees with 1 channel of 8 bits"},
      {"block align 4 for mono 24 (padded)", withBlockAlign(1, 24, 4),
       "block align 4 disagrees with 1 channel of 24 bits"},
      {"fmt too short", Form("RIFF", "WAVE", {Chunk("fmt ", Bytes(pcm16.begin(), pcm16.begin() + 14)), Chunk("data", samples)}),
       "fmt chunk of 14 bytes is too short"},
      // Once read through a null buffer (found by the fuzzer).
      {"empty fmt", Form("RIFF", "WAVE", {Chunk("fmt ", Bytes()), Chunk("data", samples)}),
       "fmt chunk of 0 bytes is too short"},
      {"extensible fmt too short",
       Form("RIFF", "WAVE", {Chunk("fmt ", Concat({FmtBody(0xFFFE, 1, 8000, 2, 16), Bytes(2, 0)})), Chunk("data", samples)}),
       "extensible fmt chunk of 18 bytes is too short"},
      {"fmt too large", Form("RIFF", "WAVE", {Chunk("fmt ", Concat({pcm16, Bytes(5000 - 16, 0)})), Chunk("data", samples)}),
       "fmt chunk of 5000 bytes is too large (at most 4096)"},
      {"LIST before fmt runs past the end",
       Truncated(Form("RIFF", "WAVE", {Chunk("LIST", Bytes(100, 0)), Chunk("fmt ", pcm16), Chunk("data", samples)}), 50),
       "chunk \"LIST\" runs past the end of the file"},
      {"LIST between fmt and data runs past the end",
       Form("RIFF", "WAVE", {Chunk("fmt ", pcm16), Chunk("LIST", Bytes(4, 0), 0xFFFFFFF0), Chunk("data", samples)}),
       "chunk \"LIST\" runs past the end of the file"},
      {"fmt cut short", Truncated(file(WaveOf(1, 16, 1)), 30), "chunk \"fmt \" runs past the end of the file"},
      {"rf64 without ds64", Patched(file(rf64), 12, 0x4B4E554A, 4),  // ds64 renamed JUNK
       "chunk \"data\" takes its size from ds64, but there is no ds64 chunk before it"},
      {"rf64 chunk missing from the ds64 table", ffListInRf64, "chunk \"LIST\" runs past the end of the file"},
      {"ds64 too short", shortDs64, "ds64 chunk of 20 bytes is too short"},
  };
}

// Compares the whole message, since it must name the value that was found and not just the kind of
// error.
TEST(WavReaderTest, MalformedFilesNameWhatWasFound) {
  for (const BadCase& c : BadCases()) {
    SCOPED_TRACE(c.name);
    const Parsed got = ParseBytes(c.file);
    EXPECT_FALSE(got.parse.ok);
    EXPECT_EQ(got.parse.error, c.error);
  }
}

// An empty chunk moves the walk on by only eight bytes, so a file of under 1 MB can hold a great
// many. The test uses 100001, one more than the limit, and has no fmt or data, so the count is
// what ends the walk.
TEST(WavReaderTest, ManyEmptyChunksAreRefused) {
  Bytes body = {'W', 'A', 'V', 'E'};
  for (int i = 0; i < 100001; ++i) {
    const Bytes junk = Chunk("JUNK", Bytes());
    body.insert(body.end(), junk.begin(), junk.end());
  }
  Bytes file = {'R', 'I', 'F', 'F'};
  PutLe(file, body.size(), 4);
  file.insert(file.end(), body.begin(), body.end());
  const Parsed got = ParseBytes(file);
  EXPECT_FALSE(got.parse.ok);
  EXPECT_EQ(got.parse.error, "more than 100000 chunks before the samples");
}

TEST(WavReaderTest, MissingFileCannotBeOpened) {
  TempDir dir;
  const WavParse parse = ParseWavFile(dir / "missing.wav");
  // A file that cannot be opened is reported through the same ok and error pair as a malformed
  // one.
  EXPECT_FALSE(parse.ok);
  EXPECT_EQ(parse.error, "cannot open: no such file or directory");
}

// ---- DecodeValue, from tests/support -----------------------------------

TEST(WavReaderTest, DecodeValueAtTheEdgesOfEachEncoding) {
  struct Case {
    SampleEncoding encoding;
    Bytes bytes;
    double value;
  };
  // Bytes stand in file order, lowest first: {0x00, 0x80} is 0x8000, which is -32768 as a signed
  // 16-bit number and so -1.0. {0x00, 0x00, 0x80, 0x3F} is 0x3F800000, the 32-bit float 1.0.
  const Case cases[] = {
      {SampleEncoding::kUnsigned8, {0x00}, -1.0},
      {SampleEncoding::kUnsigned8, {0x80}, 0.0},
      {SampleEncoding::kUnsigned8, {0x7F}, -1 / 128.0},
      {SampleEncoding::kUnsigned8, {0xFF}, 127 / 128.0},
      {SampleEncoding::kSigned16, {0x00, 0x80}, -1.0},
      {SampleEncoding::kSigned16, {0xFF, 0x7F}, 32767 / 32768.0},
      {SampleEncoding::kSigned16, {0xFF, 0xFF}, -1 / 32768.0},
      {SampleEncoding::kSigned24, {0x00, 0x00, 0x80}, -1.0},
      {SampleEncoding::kSigned24, {0xFF, 0xFF, 0x7F}, 8388607 / 8388608.0},
      {SampleEncoding::kSigned24, {0xFF, 0xFF, 0xFF}, -1 / 8388608.0},
      {SampleEncoding::kSigned24, {0x00, 0x00, 0x40}, 0.5},
      {SampleEncoding::kSigned32, {0x00, 0x00, 0x00, 0x80}, -1.0},
      {SampleEncoding::kSigned32, {0x01, 0x00, 0x00, 0x00}, 1 / 2147483648.0},
      {SampleEncoding::kSigned32, {0x00, 0x00, 0x00, 0xC0}, -0.5},
      {SampleEncoding::kFloat32, {0x00, 0x00, 0x80, 0x3F}, 1.0},
      {SampleEncoding::kFloat32, {0x00, 0x00, 0x00, 0xBF}, -0.5},
      {SampleEncoding::kFloat32, {0x00, 0x00, 0x80, 0x7F}, kInf},
      {SampleEncoding::kFloat32, {0x01, 0x00, 0x00, 0x00}, std::ldexp(1.0, -149)},  // smallest subnormal
      {SampleEncoding::kFloat64, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 1.0},
      {SampleEncoding::kFloat64, {0, 0, 0, 0, 0, 0, 0xF0, 0xFF}, -kInf},
      {SampleEncoding::kFloat64, {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.encoding));
    // Wrapped in one-element lists so that the NaN case can use the comparison that accepts NaN.
    ExpectSameValues({DecodeValue(c.encoding, c.bytes.data())}, {c.value});
  }
}

// ---- files written by real programs --------------------------------------

bool Have(const std::string& program) {
  // The shell's `command -v` exits with 0 when it finds the program. Tests call this first and
  // skip themselves, so a machine without the tool does not report a failure.
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Standard output of a shell command; `ok` tells whether it exited with 0.
std::string Capture(const std::string& command, bool* ok = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // No pipe means no exit status either, so this path sets `ok` to false itself.
  if (pipe == nullptr) {
    if (ok) *ok = false;
    return out;
  }
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  // The exit status is known only once the pipe is closed. The output read so far is returned even
  // when the command failed.
  const int status = pclose(pipe);
  if (ok) *ok = status == 0;
  return out;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// key=value lines of ffprobe's first audio stream.
std::map<std::string, std::string> Probe(const std::string& path) {
  // Runs ffprobe and splits each line at its first '='. A field that ffprobe did not print is
  // missing from the map and reads back as an empty string, so the comparison fails instead of
  // passing unnoticed.
  std::map<std::string, std::string> fields;
  std::istringstream lines(Capture("ffprobe -v error -select_streams a:0 -show_entries "
                                   "stream=codec_name,channels,sample_rate,duration_ts -of default=nw=1 " +
                                   Quoted(path)));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// Every value as ffmpeg decodes it to doubles; exact for every format read here.
std::vector<double> FfmpegValues(const std::string& path) {
  const std::string raw = Capture("ffmpeg -v error -i " + Quoted(path) + " -f f64le -c:a pcm_f64le -");
  // Eight bytes per double; a shorter remainder is dropped. If ffmpeg fails, the list is empty and
  // the length check in ExpectSameValues reports it.
  std::vector<double> values(raw.size() / 8);
  // Copies the bytes as they are, which relies on a host that stores doubles little-endian, as
  // f64le does.
  std::memcpy(values.data(), raw.data(), values.size() * 8);
  return values;
}

// Gives the name that ffprobe prints for the same encoding, so the two can be compared as text.
// The final "?" matches no codec and makes the comparison fail.
std::string CodecOf(const WavLayout& layout) {
  switch (layout.encoding) {
    case SampleEncoding::kUnsigned8: return "pcm_u8";
    case SampleEncoding::kSigned16: return "pcm_s16le";
    case SampleEncoding::kSigned24: return "pcm_s24le";
    case SampleEncoding::kSigned32: return "pcm_s32le";
    case SampleEncoding::kFloat32: return "pcm_f32le";
    case SampleEncoding::kFloat64: return "pcm_f64le";
    case SampleEncoding::kMuLaw8: return "pcm_mulaw";
    case SampleEncoding::kALaw8: return "pcm_alaw";
  }
  return "?";
}

// Compares the reader with two independent views of one file: ffprobe for the header fields and
// ffmpeg's own decoding for the samples.
TEST(WavReaderRealFilesTest, FilesWrittenByFfmpegMatchFfprobe) {
  if (!Have("ffmpeg") || !Have("ffprobe")) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
  struct Case {
    const char* name;
    std::string options;  ///< output options of ffmpeg
    bool toPipe;          ///< written through a pipe, so the sizes stay unfilled
    uint16_t formatTag;   ///< the tag ffmpeg is known to write; 0 where it may choose
  };
  const Case cases[] = {
      {"s16 stereo", "-ac 2 -c:a pcm_s16le", false, 1},
      {"u8", "-c:a pcm_u8", false, 1},
      {"s24", "-c:a pcm_s24le", false, 0},
      {"s32 at 96 kHz", "-ar 96000 -c:a pcm_s32le", false, 0},
      {"f32", "-c:a pcm_f32le", false, 0},
      {"f64 stereo", "-ac 2 -c:a pcm_f64le", false, 0},
      {"rf64", "-rf64 always -c:a pcm_s16le", false, 0},
      {"rf64 s24 stereo", "-rf64 always -ac 2 -c:a pcm_s24le", false, 0},
      {"six channels", "-ac 6 -c:a pcm_s16le", false, 0xFFFE},
      {"mu-law", "-ar 8000 -c:a pcm_mulaw", false, 7},
      {"A-law stereo", "-ar 8000 -ac 2 -c:a pcm_alaw", false, 6},
      {"LIST from metadata", "-metadata title=take -metadata artist=someone -c:a pcm_s16le", false, 0},
      {"bext", "-write_bext 1 -metadata description=recorder -metadata originator=hushkit -c:a pcm_s24le", false,
       0},
      {"through a pipe", "-c:a pcm_s16le", true, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases write to this one path, and -y lets ffmpeg replace the file left by the case
    // before.
    const std::string path = dir / "ff.wav";
    const std::string input = "ffmpeg -v error -y -f lavfi -i 'sine=f=440:d=0.37:r=44100' ";
    bool ok = false;
    if (c.toPipe) {
      // ffmpeg cannot seek back in a pipe, so the sizes it would normally fill in at the end keep
      // their placeholder.
      Capture(input + c.options + " -f wav - | cat > " + Quoted(path), &ok);
    } else {
      Capture(input + c.options + " " + Quoted(path), &ok);
    }
    ASSERT_TRUE(ok);
    const Parsed got = ParseBytes(ReadBytes(path));
    ASSERT_TRUE(got.parse.ok) << got.parse.error;
    const WavLayout& l = got.parse.layout;
    std::map<std::string, std::string> probe = Probe(path);
    // Checked only where the tag is fixed. For the other cases, the codec name below still settles
    // how the samples are stored.
    if (c.formatTag != 0) {
      EXPECT_EQ(l.formatTag, c.formatTag);
    }
    EXPECT_EQ(CodecOf(l), probe["codec_name"]);
    EXPECT_EQ(std::to_string(l.channels), probe["channels"]);
    EXPECT_EQ(std::to_string(l.sampleRate), probe["sample_rate"]);
    const std::vector<double> values = FfmpegValues(path);
    // ffmpeg's list is interleaved over the channels, so its length is frames times channels.
    EXPECT_EQ(l.frames * l.channels, values.size());
    if (c.toPipe) {
      // ffprobe's count comes from the unfilled size; the data runs to the end.
      ASSERT_EQ(l.warnings.size(), 1u);
      EXPECT_NE(l.warnings[0].find("0xFFFFFFFF"), std::string::npos) << l.warnings[0];
    } else {
      // For these files duration_ts counts in units of one sample per channel, so it equals the
      // number of frames.
      EXPECT_EQ(std::to_string(l.frames), probe["duration_ts"]);
      EXPECT_TRUE(l.warnings.empty()) << Joined(l.warnings);
    }
    ExpectSameValues(got.values, values);
  }
}

TEST(WavReaderRealFilesTest, FilesWrittenBySoxMatchSoxi) {
  if (!Have("sox") || !Have("soxi")) GTEST_SKIP() << "sox/soxi not installed";
  struct Case {
    const char* name;
    std::string options;  ///< output format options of sox
    SampleEncoding encoding;
  };
  const Case cases[] = {
      {"s16 mono 22.05 kHz", "-r 22050 -c 1 -b 16 -e signed-integer", SampleEncoding::kSigned16},
      {"u8 stereo 8 kHz", "-r 8000 -c 2 -b 8 -e unsigned-integer", SampleEncoding::kUnsigned8},
      {"s24 three channels", "-r 48000 -c 3 -b 24 -e signed-integer", SampleEncoding::kSigned24},
      {"s32 stereo", "-r 44100 -c 2 -b 32 -e signed-integer", SampleEncoding::kSigned32},
      {"float32 stereo", "-r 44100 -c 2 -b 32 -e floating-point", SampleEncoding::kFloat32},
      {"float64 mono", "-r 32000 -c 1 -b 64 -e floating-point", SampleEncoding::kFloat64},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "sox.wav";
    bool ok = false;
    // `-n` stands for no input file, and synth generates the tone. Sending stderr to stdout lets
    // Capture collect sox's messages too.
    Capture("sox -n " + c.options + " " + Quoted(path) + " synth 0.29 sine 300 2>&1", &ok);
    ASSERT_TRUE(ok);
    const Parsed got = ParseBytes(ReadBytes(path));
    ASSERT_TRUE(got.parse.ok) << got.parse.error;
    const WavLayout& l = got.parse.layout;
    // Asks soxi for one property at a time and strips the line end, so the answer can be compared
    // directly with a number turned into text.
    auto soxi = [&](const char* flag) {
      std::string out = Capture(std::string("soxi ") + flag + " " + Quoted(path));
      while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
      return out;
    };
    EXPECT_EQ(l.encoding, c.encoding);
    EXPECT_EQ(std::to_string(l.sampleRate), soxi("-r"));
    EXPECT_EQ(std::to_string(l.channels), soxi("-c"));
    EXPECT_EQ(std::to_string(l.frames), soxi("-s"));
    EXPECT_EQ(std::to_string(l.validBits), soxi("-b"));
    // soxi names the kind of number but not its width. Of the encodings in this table, the 8-bit
    // one is unsigned and the other integers are signed.
    EXPECT_EQ(IsFloat(l.encoding) ? "Floating Point PCM" : l.encoding == SampleEncoding::kUnsigned8
                                                               ? "Unsigned Integer PCM"
                                                               : "Signed Integer PCM",
              soxi("-e"));
    EXPECT_TRUE(l.warnings.empty()) << Joined(l.warnings);
    if (Have("ffmpeg")) ExpectSameValues(got.values, FfmpegValues(path));
  }
}

// Streaming writers leave a data size that claims far more than they wrote.
TEST(WavReaderRealFilesTest, SpeechStreamedByEspeakAndSoxUsesWhatIsThere) {
  if (!Have("espeak-ng") || !Have("sox")) GTEST_SKIP() << "espeak-ng/sox not installed";
  TempDir dir;
  struct Case {
    const char* name;
    std::string command;  ///< writes the WAV file to stdout
  };
  const Case cases[] = {
      {"espeak-ng --stdout", "espeak-ng --stdout 'Silence, please.'"},
      {"sox to a pipe", "espeak-ng --stdout 'Silence, please.' | sox -t wav - -b 24 -t wav - 2>/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "speech.wav";
    bool ok = false;
    Capture(c.command + " | cat > " + Quoted(path), &ok);
    ASSERT_TRUE(ok);
    const Bytes bytes = ReadBytes(path);
    const Parsed got = ParseBytes(bytes);
    ASSERT_TRUE(got.parse.ok) << got.parse.error;
    const WavLayout& l = got.parse.layout;
    // With the stored size known to be wrong, the expected count comes from the file's own length
    // after the header, rounded down to whole frames.
    EXPECT_EQ(l.frames, (bytes.size() - l.dataOffset) / l.blockAlign);
    // An almost empty file would satisfy the equation above, so this makes sure that speech was
    // really produced.
    EXPECT_GT(l.frames, 1000u);
    ASSERT_EQ(l.warnings.size(), 1u);
    // These writers leave a large but ordinary number, not 0xFFFFFFFF, so the warning must be the
    // one about a claim beyond the end of the file.
    EXPECT_NE(l.warnings[0].find("data chunk claims"), std::string::npos) << l.warnings[0];
    if (Have("ffmpeg")) ExpectSameValues(got.values, FfmpegValues(path));
  }
}

}  // namespace

}  // namespace hush

// ---- µ-law and A-law -------------------------------------------------------

namespace hush {
namespace {

// The fmt body of an extensible file whose sub-format GUID begins with `format`.
Bytes ExtensibleFmt(uint16_t format, uint16_t channels, uint32_t rate) {
  // Starts with the 16 common bytes. Samples are one byte wide, so the block align equals the
  // number of channels.
  Bytes body = FmtBody(0xFFFE, channels, rate, channels, 8);
  // An extension size of 22, 8 valid bits and a channel mask of zero. With the 16-byte GUID the
  // body comes to 40 bytes.
  body.insert(body.end(), {22, 0, 8, 0, 0, 0, 0, 0});
  // The part of the GUID shared by the standard sub-formats. The two bytes before it hold the
  // plain format tag, 6 or 7 here, so the reader can treat both headers alike.
  const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  body.push_back(static_cast<unsigned char>(format));
  body.push_back(static_cast<unsigned char>(format >> 8));
  body.insert(body.end(), tail, tail + 14);
  return body;
}

Bytes G711File(const Bytes& fmt, const Bytes& data) {
  // The RIFF size stays 0, although chunks follow. The tests still expect these files to parse, so
  // the walk must not be bounded by this field.
  const Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  return Concat({riff, Chunk("fmt ", fmt), Chunk("data", data)});
}

// For example, µ-law 0xEF inverts to 0x10, segment 1 and step 0: (132 << 1) - 132 = 132. A-law
// 0xA5 XOR 0x55 is 0xF0, positive, segment 7 and step 0: 264 << 6 = 16896. µ-law has two codes for
// zero, while A-law has none and comes no nearer than 8 or -8.
TEST(G711Test, DecodesTheValuesWorkedByHand) {
  // µ-law: the byte inverted; value = ((step << 3) + 132) << segment, less 132.
  // A-law: the byte XOR 0x55; segment 0 is (step << 4) + 8, segment s
  // ((step << 4) + 264) << (s - 1); a set top bit is positive.
  const struct {
    SampleEncoding encoding;
    unsigned char stored;
    int linear;
  } cases[] = {
      {SampleEncoding::kMuLaw8, 0xFF, 0},      {SampleEncoding::kMuLaw8, 0x7F, 0},
      {SampleEncoding::kMuLaw8, 0xFE, 8},      {SampleEncoding::kMuLaw8, 0x7E, -8},
      {SampleEncoding::kMuLaw8, 0xF0, 120},    {SampleEncoding::kMuLaw8, 0xEF, 132},
      {SampleEncoding::kMuLaw8, 0x80, 32124},  {SampleEncoding::kMuLaw8, 0x00, -32124},
      {SampleEncoding::kMuLaw8, 0x8F, 16764},  {SampleEncoding::kALaw8, 0xD5, 8},
      {SampleEncoding::kALaw8, 0x55, -8},      {SampleEncoding::kALaw8, 0xD4, 24},
      {SampleEncoding::kALaw8, 0xC5, 264},     {SampleEncoding::kALaw8, 0xAA, 32256},
      {SampleEncoding::kALaw8, 0x2A, -32256},  {SampleEncoding::kALaw8, 0xA5, 16896},
  };
  for (const auto& c : cases) {
    const bool mu = c.encoding == SampleEncoding::kMuLaw8;
    // The engine's tables, and the tests' own decoder.
    EXPECT_EQ((mu ? g711::kMuLaw : g711::kALaw)[c.stored], c.linear) << (mu ? "mu-law " : "A-law ") << int(c.stored);
    // The tables hold 16-bit integers, so dividing by 32768 gives the fraction of full scale that
    // DecodeValue returns.
    EXPECT_EQ(DecodeValue(c.encoding, &c.stored), c.linear / 32768.0) << (mu ? "mu-law " : "A-law ") << int(c.stored);
  }
}

// The same data is read once under a plain tag and once under the extensible header, and both must
// lead to the same encoding and values.
TEST(G711Test, ParsesTagsAndExtensibleSubFormats) {
  const Bytes muLaw = {0xFF, 0x80, 0x00, 0x7F}, aLaw = {0xD5, 0xAA, 0x2A, 0x55};
  const std::vector<double> muValues = {0, 32124 / 32768.0, -32124 / 32768.0, 0};
  const std::vector<double> aValues = {8 / 32768.0, 32256 / 32768.0, -32256 / 32768.0, -8 / 32768.0};
  const struct {
    const char* name;
    Bytes fmt;
    // A reference to one of the lists above, as is `values` below. The lists are locals of the
    // test and outlive the table.
    const Bytes& data;
    SampleEncoding encoding;
    uint16_t channels;
    const std::vector<double>& values;
  } cases[] = {
      {"mu-law tag 7", FmtBody(7, 1, 8000, 1, 8), muLaw, SampleEncoding::kMuLaw8, 1, muValues},
      {"A-law tag 6, stereo", FmtBody(6, 2, 8000, 2, 8), aLaw, SampleEncoding::kALaw8, 2, aValues},
      {"extensible mu-law", ExtensibleFmt(7, 1, 8000), muLaw, SampleEncoding::kMuLaw8, 1, muValues},
      {"extensible A-law", ExtensibleFmt(6, 1, 8000), aLaw, SampleEncoding::kALaw8, 1, aValues},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed got = ParseBytes(G711File(c.fmt, c.data));
    ASSERT_TRUE(got.parse.ok) << got.parse.error;
    EXPECT_EQ(got.parse.layout.encoding, c.encoding);
    EXPECT_EQ(got.parse.layout.channels, c.channels);
    // The four data bytes are four mono frames or two stereo ones.
    EXPECT_EQ(got.parse.layout.frames, 4u / c.channels);
    EXPECT_EQ(std::string(SampleFormatName(got.parse.layout)), c.encoding == SampleEncoding::kMuLaw8 ? "mulaw" : "alaw");
    // Plain equality is enough, as G.711 has no NaN and the division by 32768 is exact.
    EXPECT_EQ(got.values, c.values);
  }
  const Bytes muLawData = muLaw;
  // G.711 stores one byte per sample, so the reader must refuse a µ-law tag with 16 bits and not
  // guess at the layout.
  const Parsed wide = ParseBytes(G711File(FmtBody(7, 1, 8000, 2, 16), muLawData));
  EXPECT_FALSE(wide.parse.ok);
  EXPECT_EQ(wide.parse.error, "unsupported bit depth 16 for mu-law");
}

// Every byte, decoded by ffmpeg: the tables agree with a peer's.
TEST(G711Test, EveryByteDecodesAsFfmpegDecodesIt) {
  if (!Have("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  Bytes every(256);
  // Byte i stands at position i, so sample i of any decoding must equal entry i of the table.
  for (int i = 0; i < 256; ++i) every[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
  TempDir dir;
  for (uint16_t tag : {uint16_t{6}, uint16_t{7}}) {
    SCOPED_TRACE(tag);
    const std::string path = dir / "every.wav";
    WriteBytes(path, G711File(FmtBody(tag, 1, 8000, 1, 8), every));
    const std::array<int16_t, 256>& table = tag == 7 ? g711::kMuLaw : g711::kALaw;
    std::vector<double> engine;
    for (int16_t v : table) engine.push_back(v / 32768.0);
    // Checks the engine's table against ffmpeg first. The reader's values are then compared with
    // that same table, so a failure shows which of the two is at fault.
    ExpectSameValues(engine, FfmpegValues(path));
    const Parsed got = ParseBytes(ReadBytes(path));
    ASSERT_TRUE(got.parse.ok) << got.parse.error;
    ExpectSameValues(got.values, engine);
  }
}

}  // namespace
}  // namespace hush
