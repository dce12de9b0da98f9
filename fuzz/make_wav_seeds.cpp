// Writes the WAV fuzzer's seed corpus: every format the reader decodes, with
// silences, values at the thresholds, NaN and infinities; extra chunks, RF64,
// repaired data sizes, and one file of each kind the reader refuses. Each
// seed is behind the four bytes that pick thresholds, minimum and jobs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "support/riff_fixture.h"
#include "seed_corpus.h"
#include "support/wav_fixture.h"

using namespace hush;

namespace {

Bytes Seed(uint8_t threshold1, uint8_t threshold2, uint8_t minFrames, uint8_t jobs, const Bytes& file) {
  Bytes out(4 + file.size());
  out[0] = threshold1;
  out[1] = threshold2;
  out[2] = minFrames;
  out[3] = jobs;
  std::copy(file.begin(), file.end(), out.begin() + 4);
  return out;
}

// A small deterministic generator, so the corpus is the same on every run.
struct Lcg {
  uint32_t state = 12345;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// Loud stretches, quiet ones and values just either side of a step, as
// fractions of full scale.
std::vector<double> Signal(size_t values, Lcg& random) {
  std::vector<double> out;
  while (out.size() < values) {
    const uint32_t kind = random.Next() % 4;
    const size_t length = 1 + random.Next() % 40;
    for (size_t i = 0; i < length && out.size() < values; ++i) {
      const double noise = static_cast<double>(random.Next() % 2001) / 1000.0 - 1.0;
      switch (kind) {
        case 0: out.push_back(0.8 * noise); break;                    // loud
        case 1: out.push_back(0.0); break;                            // digital silence
        case 2: out.push_back(std::ldexp(noise, -8)); break;          // about -48 dB
        default: out.push_back(std::ldexp(noise, -15)); break;        // about -90 dB
      }
    }
  }
  return out;
}

Bytes Pack(const RiffWave& wave, const std::vector<double>& values) {
  const bool isFloat = wave.formatTag == 3 || (wave.formatTag == 0xFFFE && wave.floatSubFormat);
  if (isFloat) return PackFloats(values, wave.containerBits);
  std::vector<int64_t> ints;
  const double half = std::ldexp(1.0, wave.containerBits - 1);
  for (double v : values) {
    int64_t i = static_cast<int64_t>(std::floor(v * half));
    if (i >= static_cast<int64_t>(half)) i = static_cast<int64_t>(half) - 1;
    ints.push_back(wave.containerBits == 8 ? i + 128 : i);
  }
  return PackInts(ints, wave.containerBits);
}

RiffWave Wave(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t rate = 8000) {
  return WaveOf(tag, bits, channels, rate);
}

std::vector<Bytes> MakeSeeds() {
  std::vector<Bytes> seeds;
  Lcg random;

  // Each format with one to three channels.
  struct Format {
    uint16_t tag;
    uint16_t bits;
    bool floatSubFormat;
  };
  const Format formats[] = {{1, 8, false},      {1, 16, false},     {1, 24, false},     {1, 32, false},
                            {3, 32, false},     {3, 64, false},     {0xFFFE, 16, false}, {0xFFFE, 24, false},
                            {0xFFFE, 32, true}, {0xFFFE, 64, true}, {0xFFFE, 8, false}, {7, 8, false},
                            {6, 8, false}};
  uint8_t pick = 0;
  for (const Format& f : formats) {
    for (uint16_t channels = 1; channels <= 3; ++channels) {
      RiffWave w = Wave(f.tag, channels, f.bits);
      w.floatSubFormat = f.floatSubFormat;
      const Bytes data = Pack(w, Signal(600u * channels, random));
      seeds.push_back(Seed(pick, static_cast<uint8_t>(pick + 19), static_cast<uint8_t>(pick * 7), pick, RiffWaveFile(w, data)));
      pick = static_cast<uint8_t>(pick + 1);
    }
  }

  // Values exactly at and around one step, NaN and infinities in float.
  {
    RiffWave w = Wave(3, 2, 32);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    std::vector<double> values;
    for (double v : {0.0, std::ldexp(1.0, -15), -std::ldexp(1.0, -15), std::nextafter(std::ldexp(1.0, -15), 0.0), nan,
                     inf, -inf, 1e-40, -0.0, 0.5}) {
      for (int i = 0; i < 8; ++i) values.push_back(i % 2 ? v : 0.0);
    }
    seeds.push_back(Seed(4, 0, 2, 3, RiffWaveFile(w, PackFloats(values, 32))));
    seeds.push_back(Seed(4, 13, 1, 2, RiffWaveFile(Wave(3, 1, 64), PackFloats(values, 64))));
  }
  {
    // 16-bit values around one step: x = v / 2^15 against a = 2^-15 and 2^-14.
    std::vector<int64_t> values;
    for (int64_t v : {0, 1, -1, 2, -2, 3, 0, 0, 0, 1, 32767, -32768}) {
      for (int i = 0; i < 5; ++i) values.push_back(v);
    }
    seeds.push_back(Seed(4, 3, 3, 1, RiffWaveFile(Wave(1, 1, 16), PackInts(values, 16))));
  }

  // Extra chunks, odd sizes with pads, RF64 and BW64.
  {
    RiffWave w = Wave(1, 2, 16, 44100);
    w.beforeFmt = {{"JUNK", Bytes(12, 0)}, {"bext", Bytes(21, 'b')}};
    w.beforeData = {{"LIST", Bytes(9, 'i')}, {"fact", Bytes(4, 1)}};
    w.afterData = {{"cue ", Bytes(3, 0)}};
    seeds.push_back(Seed(30, 40, 5, 4, RiffWaveFile(w, Pack(w, Signal(800, random)))));
    RiffWave odd = Wave(1, 3, 8);
    seeds.push_back(Seed(30, 40, 5, 4, RiffWaveFile(odd, Pack(odd, Signal(333, random)))));
    RiffWave rf64 = Wave(0xFFFE, 2, 24);
    rf64.rf64 = true;
    rf64.beforeData = {{"LIST", Bytes(5, 'l')}};
    Bytes file = RiffWaveFile(rf64, Pack(rf64, Signal(400, random)));
    seeds.push_back(Seed(25, 60, 9, 2, file));
    file[0] = 'B', file[1] = 'W';
    seeds.push_back(Seed(26, 61, 9, 3, file));
  }

  // Data sizes that are repaired: past the end, 0xFFFFFFFF, 0, half a frame.
  for (int64_t claimed : {int64_t{100000}, int64_t{0xFFFFFFFF}, int64_t{0}, int64_t{402}}) {
    for (bool rf64 : {false, true}) {
      RiffWave w = Wave(1, 2, 16);
      w.rf64 = rf64;
      w.dataSizeOverride = claimed;
      Bytes file = RiffWaveFile(w, Pack(w, Signal(200, random)));
      file.resize(file.size() - 1);
      seeds.push_back(Seed(31, 35, 4, 5, file));
    }
  }

  // One of each kind the reader refuses.
  {
    const Bytes data = PackInts({1, 2, 3, 4}, 16);
    RiffWave mp3 = Wave(0x0055, 1, 16);
    RiffWave noChannels = Wave(1, 0, 16);
    RiffWave noRate = Wave(1, 1, 16, 0);
    RiffWave badAlign = Wave(1, 2, 16);
    badAlign.blockAlignOverride = 3;
    RiffWave float16 = Wave(3, 1, 16);
    RiffWave validTooMany = Wave(0xFFFE, 1, 16);
    validTooMany.validBits = 24;
    RiffWave listPastEnd = Wave(1, 1, 16);
    listPastEnd.beforeData = {{"LIST", Bytes(40, 0)}};
    for (const RiffWave& w : {mp3, noChannels, noRate, badAlign, float16, validTooMany}) {
      seeds.push_back(Seed(0, 0, 0, 0, RiffWaveFile(w, data)));
    }
    Bytes cut = RiffWaveFile(listPastEnd, data);
    cut.resize(60);
    seeds.push_back(Seed(0, 0, 0, 0, cut));
    Bytes header = RiffWaveFile(Wave(1, 1, 16), data);
    for (size_t length : {size_t{0}, size_t{4}, size_t{11}, size_t{12}, size_t{20}, size_t{36}, size_t{43}}) {
      seeds.push_back(Seed(0, 0, 0, 0, Bytes(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(length))));
    }
  }

  return seeds;
}

}  // namespace

int main(int argc, char** argv) { return WriteSeedCorpus(argc, argv, "wav_seed", MakeSeeds); }
