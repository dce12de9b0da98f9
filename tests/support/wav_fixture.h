// Builds WAV files byte by byte, so tests never depend on the code under test
// to write their inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hush {

using Bytes = std::vector<unsigned char>;

struct WaveFormat {
  uint16_t bitsPerSample = 16;
  uint32_t sampleRate = 44100;
  uint16_t channels = 1;
};

// The canonical 44-byte header for `dataBytes` bytes of samples.
Bytes WaveHeaderBytes(const WaveFormat& format, uint32_t dataBytes);

// Header and samples; 8-bit values are stored as one byte, all others as two
// little-endian bytes.
Bytes WaveFile(const WaveFormat& format, const std::vector<int>& samples);

// `count` copies of `value`.
std::vector<int> Repeat(int value, size_t count);
// The concatenation of the given runs.
std::vector<int> Join(std::initializer_list<std::vector<int>> runs);

void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);
bool FileExists(const std::string& path);

// Little-endian records, as a gap list holds them.
Bytes GapListBytes(std::initializer_list<std::pair<uint32_t, uint32_t>> records);

}  // namespace hush
