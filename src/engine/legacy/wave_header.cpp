/*
 * Copies the input into a zeroed local buffer first, so the fixed-offset field reads stay in
 * bounds whatever the length.
 */
#include "engine/legacy/wave_header.h"

#include <cstring>

#include "engine/little_endian.h"

namespace hush {

WaveHeader DecodeWaveHeader(const unsigned char* bytes, size_t length) {
  unsigned char b[kWaveHeaderSize] = {};
  // Bytes past the header are ignored; given 36 bytes, b[36] to b[43] stay zero, so dataId and
  // dataSize are 0.
  std::memcpy(b, bytes, length < kWaveHeaderSize ? length : kWaveHeaderSize);
  WaveHeader h;
  h.riffId = Le32(b + 0);
  h.riffSize = Le32(b + 4);
  h.waveId = Le32(b + 8);
  h.fmtId = Le32(b + 12);
  h.fmtSize = Le32(b + 16);
  h.audioFormat = Le16(b + 20);
  h.channels = Le16(b + 22);
  h.sampleRate = Le32(b + 24);
  h.byteRate = Le32(b + 28);
  h.blockAlign = Le16(b + 32);
  h.bitsPerSample = Le16(b + 34);
  h.dataId = Le32(b + 36);
  h.dataSize = Le32(b + 40);
  return h;
}

}  // namespace hush
