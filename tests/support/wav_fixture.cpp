/*
 * Assembles RIFF/WAVE images and gap lists in memory as byte vectors, and moves such vectors to
 * and from disk. Integers go through Put32 and Put16, whose shifts fix little-endian order
 * whatever the host's. WaveFile encodes the samples first, because the header has to state their
 * size in bytes.
 */
#include "support/wav_fixture.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace hush {

namespace {

void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void Put32(Bytes& out, uint32_t v) {
  // Low half first: 0x00010002 becomes 02 00 01 00.
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void PutTag(Bytes& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(tag[i]));
}

}  // namespace

Bytes WaveHeaderBytes(const WaveFormat& format, uint32_t dataBytes) {
  // Bits round up to whole bytes: 12 bits in 2 channels give 2 * (19 / 8) = 4.
  const uint32_t blockAlign = format.channels * ((format.bitsPerSample + 7u) / 8u);
  Bytes out;
  PutTag(out, "RIFF");
  // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the data
  // chunk's header make 36.
  Put32(out, 36 + dataBytes);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, format.channels);
  Put32(out, format.sampleRate);
  Put32(out, format.sampleRate * blockAlign);
  Put16(out, blockAlign);
  Put16(out, format.bitsPerSample);
  PutTag(out, "data");
  Put32(out, dataBytes);
  return out;
}

Bytes WaveFile(const WaveFormat& format, const std::vector<int>& samples) {
  Bytes data;
  for (int s : samples) {
    if (format.bitsPerSample == 8) {
      data.push_back(static_cast<unsigned char>(s));
    } else {
      // Negative samples keep their two's complement low half: -2 is stored as FE FF.
      Put16(data, static_cast<uint32_t>(s) & 0xFFFF);
    }
  }
  Bytes out = WaveHeaderBytes(format, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<int> Repeat(int value, size_t count) { return std::vector<int>(count, value); }

std::vector<int> Join(std::initializer_list<std::vector<int>> runs) {
  std::vector<int> out;
  for (const auto& run : runs) out.insert(out.end(), run.begin(), run.end());
  return out;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators skip no whitespace bytes; a file that cannot be opened yields an empty
  // vector.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a dangling symlink counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

Bytes GapListBytes(std::initializer_list<std::pair<uint32_t, uint32_t>> records) {
  Bytes out;
  for (const auto& r : records) {
    Put32(out, r.first);
    Put32(out, r.second);
  }
  return out;
}

}  // namespace hush
