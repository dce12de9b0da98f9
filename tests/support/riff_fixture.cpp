/*
 * Builds WAVE file images in memory from a RiffWave description and a data body. RiffWaveFile
 * first lays out everything after the form type, because the sizes in the RIFF or RF64 header
 * depend on its length, then writes the header and appends it. PackInts and PackFloats make data
 * bodies, and WaveOf and TableWaveOf make descriptions.
 */
#include "support/riff_fixture.h"

#include <cstring>

namespace hush {

namespace {

// Writes the low `bytes` bytes, lowest first, and drops the rest of the value.
void PutLittle(Bytes& out, uint64_t v, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

// Exactly four characters: a shorter id is filled with spaces, a longer one cut.
void PutId(Bytes& out, const std::string& id) {
  for (size_t i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(i < id.size() ? id[i] : ' '));
}

// The stored size leaves out the pad byte.
void PutChunk(Bytes& out, const std::string& id, const Bytes& body) {
  PutId(out, id);
  PutLittle(out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) out.push_back(0);
}

void PutChunks(Bytes& out, const std::vector<RiffChunk>& chunks) {
  for (const RiffChunk& chunk : chunks) PutChunk(out, chunk.id, chunk.body);
}

// KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: the format tag, then the fixed tail.
void PutSubFormat(Bytes& out, uint16_t tag) {
  static const unsigned char kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  PutLittle(out, tag, 2);
  out.insert(out.end(), kTail, kTail + sizeof kTail);
}

Bytes FmtBody(const RiffWave& wave) {
  // An override also changes the byte rate below. Without one, values take whole bytes: 12 bits
  // count as 2.
  const uint32_t blockAlign = wave.blockAlignOverride >= 0
                                  ? static_cast<uint32_t>(wave.blockAlignOverride)
                                  : wave.channels * ((wave.containerBits + 7u) / 8u);
  Bytes body;
  PutLittle(body, wave.formatTag, 2);
  PutLittle(body, wave.channels, 2);
  PutLittle(body, wave.sampleRate, 4);
  PutLittle(body, static_cast<uint64_t>(wave.sampleRate) * blockAlign, 4);
  PutLittle(body, blockAlign, 2);
  PutLittle(body, wave.containerBits, 2);
  if (wave.formatTag == 3) {
    PutLittle(body, 0, 2);  // cbSize, as most float writers store it
  } else if (wave.formatTag == 0xFFFE) {
    PutLittle(body, 22, 2);
    PutLittle(body, wave.validBits != 0 ? wave.validBits : wave.containerBits, 2);
    // One bit per channel from the lowest, so 2 channels give 0x3; from 18 channels on the mask is
    // 0, which assigns no speakers.
    const uint32_t mask = wave.channels < 18 ? (1u << wave.channels) - 1u : 0u;
    PutLittle(body, mask, 4);
    PutSubFormat(body, wave.floatSubFormat ? 3 : 1);
  }
  return body;
}

}  // namespace

Bytes RiffWaveFile(const RiffWave& wave, const Bytes& data) {
  // An override changes only the sizes declared; the bytes written and their pad follow the real
  // data.
  const uint64_t dataSize =
      wave.dataSizeOverride >= 0 ? static_cast<uint64_t>(wave.dataSizeOverride) : data.size();

  Bytes chunks;  // everything after the form type, ds64 excepted
  PutChunks(chunks, wave.beforeFmt);
  PutChunk(chunks, "fmt ", FmtBody(wave));
  PutChunks(chunks, wave.beforeData);
  PutId(chunks, "data");
  // RF64 holds the marker here and the 64-bit size in ds64.
  PutLittle(chunks, wave.rf64 ? 0xFFFFFFFFu : dataSize & 0xFFFFFFFFu, 4);
  chunks.insert(chunks.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) chunks.push_back(0);
  PutChunks(chunks, wave.afterData);

  Bytes out;
  if (wave.rf64) {
    // Header of 8 bytes, then three 8-byte sizes and a 4-byte table length.
    const uint64_t ds64Chunk = 8 + 28;
    const uint32_t blockBytes = wave.channels * ((wave.containerBits + 7u) / 8u);
    PutId(out, "RF64");
    PutLittle(out, 0xFFFFFFFFu, 4);
    PutId(out, "WAVE");
    PutId(out, "ds64");
    PutLittle(out, 28, 4);
    // The leading 4 is for "WAVE"; the id and size fields of the form itself are not counted.
    PutLittle(out, 4 + ds64Chunk + chunks.size(), 8);  // RIFF size
    PutLittle(out, dataSize, 8);
    // Uses the frame size from channels and container, even when the block align is overridden.
    PutLittle(out, blockBytes != 0 ? dataSize / blockBytes : 0, 8);  // sample count
    PutLittle(out, 0, 4);                                           // no table
  } else {
    PutId(out, "RIFF");
    PutLittle(out, (4 + chunks.size()) & 0xFFFFFFFFu, 4);
    PutId(out, "WAVE");
  }
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

Bytes PackInts(const std::vector<int64_t>& values, uint16_t containerBits) {
  const unsigned bytes = containerBits / 8u;
  Bytes out;
  out.reserve(values.size() * bytes);
  // The conversion wraps modulo 2^64, so the low bytes are two's complement: -2 in 16 bits is
  // stored as FE FF. Values for 8 bits need their offset of 128 already added.
  for (int64_t v : values) PutLittle(out, static_cast<uint64_t>(v), bytes);
  return out;
}

Bytes PackFloats(const std::vector<double>& values, uint16_t containerBits) {
  Bytes out;
  for (double v : values) {
    if (containerBits == 64) {
      uint64_t bits = 0;
      std::memcpy(&bits, &v, sizeof bits);
      PutLittle(out, bits, 8);
    } else {
      // Any width other than 64 is written as a 32-bit float.
      const float f = static_cast<float>(v);
      uint32_t bits = 0;
      std::memcpy(&bits, &f, sizeof bits);
      PutLittle(out, bits, 4);
    }
  }
  return out;
}

RiffWave WaveOf(uint16_t formatTag, uint16_t containerBits, uint16_t channels, uint32_t sampleRate) {
  RiffWave wave;
  wave.formatTag = formatTag;
  wave.containerBits = containerBits;
  wave.channels = channels;
  wave.sampleRate = sampleRate;
  return wave;
}

// The rate is fixed at 1000 Hz, so one frame lasts one millisecond.
RiffWave TableWaveOf(uint16_t formatTag, uint16_t containerBits, uint16_t channels, uint16_t validBits,
                     bool floatSubFormat) {
  RiffWave wave = WaveOf(formatTag, containerBits, channels, 1000);
  wave.validBits = validBits;
  wave.floatSubFormat = floatSubFormat;
  return wave;
}

}  // namespace hush
