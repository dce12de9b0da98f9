// Writes the fuzzer's seed corpus: small files with gaps, edges, odd rates
// and sizes, each behind the ten bytes that pick thresholds and block size.
#include <cstdio>
#include <string>
#include <vector>

#include "seed_corpus.h"
#include "support/wav_fixture.h"

using namespace hush;

namespace {

// Packs the settings at the offsets the scan fuzz target reads back: tolerance in bytes 0-3,
// minSamples in 4-7, block in 8-9, low byte first, then the file. Changing this order means
// changing the target too.
Bytes Seed(int32_t tolerance, int32_t minSamples, uint16_t block, const Bytes& file) {
  Bytes out;
  // Unsigned so that the shifts are well defined for negatives; -1 goes out as four 0xFF bytes.
  for (uint32_t v : {static_cast<uint32_t>(tolerance), static_cast<uint32_t>(minSamples)}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  out.push_back(static_cast<unsigned char>(block));
  out.push_back(static_cast<unsigned char>(block >> 8));
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

std::vector<Bytes> MakeSeeds() {
  std::vector<Bytes> seeds;
  std::vector<int> gaps8, gaps16;
  for (int i = 0; i < 40; ++i) {
    gaps8.insert(gaps8.end(), {128, 130, 121, 135, 200, 0, 255});
    // 999 to 1001 straddle the tolerance of 1000 used below.
    gaps16.insert(gaps16.end(), {0, 999, -1000, 1000, 1001, -32768, 32767});
  }
  for (uint32_t rate : {0u, 1u, 999u, 1000u, 44100u, 4294967295u}) {
    seeds.push_back(Seed(1000, -1, 3, WaveFile(WaveFormat{8, rate, 1}, gaps8)));
    // The target turns block 64 into 2 * (1 + 64) = 130 bytes, no multiple of the 4-byte stereo
    // frame, so a block can end inside a frame.
    seeds.push_back(Seed(1000, 2, 64, WaveFile(WaveFormat{16, rate, 2}, gaps16)));
  }
  for (uint16_t bits : {uint16_t{0}, uint16_t{8}, uint16_t{16}, uint16_t{24}, uint16_t{65535}}) seeds.push_back(Seed(1000, -1, 5, WaveFile(WaveFormat{bits, 1000, 1}, gaps16)));
  for (int32_t t : {INT32_MIN, -1, 0, 127, 128, 32767, 32768, INT32_MAX}) {
    seeds.push_back(Seed(t, INT32_MIN, 7, WaveFile(WaveFormat{16, 8000, 1}, gaps16)));
    seeds.push_back(Seed(t, INT32_MAX, 7, WaveFile(WaveFormat{8, 8000, 1}, gaps8)));
  }
  // Pauses around the shortest that can pass, between loud stretches with
  // single quiet samples: the jumps, with blocks that cut runs and probes.
  std::vector<int> speech8, speech16;
  for (int pause : {150, 200, 201, 202, 400}) {
    for (int i = 0; i < 300; ++i) {
      // Sample 0 of a stretch is quiet, so each pause but the last runs one sample longer than
      // written: 200 becomes 201.
      speech8.push_back(i % 5 == 0 ? 128 : 200);
      speech16.push_back(i % 5 == 0 ? 0 : (i % 2 ? 9000 : -9000));
    }
    for (int i = 0; i < pause; ++i) {
      speech8.push_back(i < 3 ? 121 : 128);
      speech16.push_back(i < 3 ? 1000 : 3);
    }
  }
  for (int32_t minSamples : {130, 400, 401, 402, 1000}) {
    for (uint16_t block : {uint16_t{31}, uint16_t{100}, uint16_t{2047}}) {
      seeds.push_back(Seed(1000, minSamples, block, WaveFile(WaveFormat{8, 8000, 1}, speech8)));
      seeds.push_back(Seed(1000, minSamples, block, WaveFile(WaveFormat{16, 8000, 1}, speech16)));
    }
  }
  const Bytes header = WaveHeaderBytes(WaveFormat{16, 44100, 1}, 100);
  for (size_t cut : {size_t{0}, size_t{1}, size_t{24}, size_t{35}, size_t{43}, size_t{44}, size_t{45}}) {
    // A cut of 0 leaves just the ten setting bytes, which the target still accepts as an empty
    // file. The min keeps a cut beyond the header from running past its end.
    seeds.push_back(Seed(1000, 0, 1, Bytes(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(std::min(cut, header.size())))));
  }
  return seeds;
}

}  // namespace

// Seeds are named by position, so a case added in the middle renames the later ones.
int main(int argc, char** argv) { return WriteSeedCorpus(argc, argv, "seed", MakeSeeds); }
