// hushfind's fixed behaviour: the 44-byte canonical header, decoded field by
// field from fixed offsets. No chunk is looked for and nothing is checked;
// only the sample rate and bits per sample are used. hushkit's reader, which
// walks the RIFF chunks, is engine/wav_reader.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hush {

constexpr size_t kWaveHeaderSize = 44;

// The canonical RIFF WAVE header, decoded from its little-endian bytes.
// Only sampleRate and bitsPerSample are consulted; nothing is checked.
struct WaveHeader {
  uint32_t riffId;
  uint32_t riffSize;
  uint32_t waveId;
  uint32_t fmtId;
  uint32_t fmtSize;
  uint16_t audioFormat;
  uint16_t channels;
  uint32_t sampleRate;  ///< samples per second
  uint32_t byteRate;
  uint16_t blockAlign;
  uint16_t bitsPerSample;  ///< 8 means unsigned 8-bit samples, anything else signed 16-bit
  uint32_t dataId;
  uint32_t dataSize;
};

// Bytes that a shorter file does not supply decode as zero.
WaveHeader DecodeWaveHeader(const unsigned char* bytes, size_t length);

// Reads the first kWaveHeaderSize bytes of `file`, leaving it at the samples;
// `Input` reads on from where it is, as for ScanSampleStream.
template <class Input>
WaveHeader ReadWaveHeader(Input& file) {
  unsigned char bytes[kWaveHeaderSize];
  const size_t got = file.Read(bytes, sizeof bytes);
  return DecodeWaveHeader(bytes, got);
}

}  // namespace hush
