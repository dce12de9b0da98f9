// Builds RIFF WAV files of any layout byte by byte: PCM, float and
// extensible formats, extra chunks anywhere, RF64 with ds64, and sizes that
// lie. Tests use it so they never depend on the reader to write their inputs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/wav_fixture.h"

namespace hush {

struct RiffChunk {
  std::string id;  ///< four characters
  Bytes body;      ///< written as is, then a pad byte when odd
};

struct RiffWave {
  uint16_t formatTag = 1;         ///< 1 PCM, 3 float, 0xFFFE extensible
  uint16_t channels = 1;
  uint32_t sampleRate = 44100;
  uint16_t containerBits = 16;    ///< bits per stored value
  uint16_t validBits = 0;         ///< extensible only; 0 means containerBits
  bool floatSubFormat = false;    ///< extensible only: float GUID instead of PCM
  int32_t blockAlignOverride = -1;  ///< >= 0 writes this block align instead of the right one
  std::vector<RiffChunk> beforeFmt;   ///< chunks between WAVE and fmt
  std::vector<RiffChunk> beforeData;  ///< chunks between fmt and data
  std::vector<RiffChunk> afterData;   ///< chunks after data
  bool rf64 = false;              ///< RF64 with a ds64 chunk first; RIFF and data sizes 0xFFFFFFFF
  int64_t dataSizeOverride = -1;  ///< >= 0 stores this data size (in ds64 too for RF64) instead of the right one
                                  ///< (for RF64 it goes into ds64; the data chunk's own field stays 0xFFFFFFFF)
};

// A layout with these fields, the others at their defaults.
RiffWave WaveOf(uint16_t formatTag, uint16_t containerBits, uint16_t channels, uint32_t sampleRate = 44100);

// The layout of a row of the end-to-end format tables: 1000 Hz, with the
// extensible fields too (validBits 0 means all the container's bits).
RiffWave TableWaveOf(uint16_t formatTag, uint16_t containerBits, uint16_t channels, uint16_t validBits = 0,
                     bool floatSubFormat = false);

// The whole file for `data` (the data chunk's body).
Bytes RiffWaveFile(const RiffWave& wave, const Bytes& data);

// Values given as raw integers (PCM, 8-bit as stored 0..255) packed little-endian
// in `containerBits` bits each.
Bytes PackInts(const std::vector<int64_t>& values, uint16_t containerBits);
// Float values packed as 32-bit or 64-bit IEEE little-endian.
Bytes PackFloats(const std::vector<double>& values, uint16_t containerBits);

}  // namespace hush
