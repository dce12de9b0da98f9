// Writes the seed corpus of the libsndfile fuzzer: small files of every
// format and depth the library writes, through the library itself, each
// after two setting bytes.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "seed_corpus.h"
#include "support/wav_fixture.h"

using namespace hush;

namespace {

// libsndfile writes into memory through these.
struct Memory {
  std::vector<unsigned char> bytes;
  // May stand past the end after a seek: Read then returns 0, and Write fills the space between
  // with zeros.
  sf_count_t at = 0;
};
sf_count_t Length(void* m) { return static_cast<sf_count_t>(static_cast<Memory*>(m)->bytes.size()); }
sf_count_t Seek(sf_count_t offset, int whence, void* m) {
  Memory& memory = *static_cast<Memory*>(m);
  // Any whence other than SEEK_SET and SEEK_CUR counts from the end.
  memory.at = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? memory.at : Length(m)) + offset;
  return memory.at;
}
sf_count_t Read(void* into, sf_count_t count, void* m) {
  Memory& memory = *static_cast<Memory*>(m);
  sf_count_t n = 0;
  for (; n < count && memory.at < Length(m); ++n) static_cast<unsigned char*>(into)[n] = memory.bytes[static_cast<size_t>(memory.at++)];
  return n;
}
sf_count_t Write(const void* from, sf_count_t count, void* m) {
  Memory& memory = *static_cast<Memory*>(m);
  for (sf_count_t n = 0; n < count; ++n) {
    // Grows only at or past the end; earlier positions are overwritten, so the library can go back
    // and update a header.
    if (memory.at >= Length(m)) memory.bytes.resize(static_cast<size_t>(memory.at) + 1);
    memory.bytes[static_cast<size_t>(memory.at++)] = static_cast<const unsigned char*>(from)[n];
  }
  return count;
}
sf_count_t Tell(void* m) { return static_cast<Memory*>(m)->at; }
std::vector<Bytes> MakeSeeds() {
  const int formats[] = {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                         SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                         SF_FORMAT_AIFF | SF_FORMAT_FLOAT,  SF_FORMAT_CAF | SF_FORMAT_PCM_24,
                         SF_FORMAT_W64 | SF_FORMAT_PCM_32,  SF_FORMAT_AU | SF_FORMAT_ULAW,
                         SF_FORMAT_OGG | SF_FORMAT_VORBIS};
  std::vector<Bytes> seeds;
  for (int format : formats) {
    for (int channels = 1; channels <= 2; ++channels) {
      SF_INFO info{};
      info.samplerate = 8000;
      info.channels = channels;
      info.format = format;
      Memory memory;
      // The order is fixed by the struct: length, seek, read, write, tell. Each callback gets
      // &memory as its last argument, so memory must outlive the open file.
      SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
      SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
      // A format the library refuses is skipped and takes up no seed number.
      if (file == nullptr) continue;
      std::vector<float> samples;
      // Counts interleaved values, not frames: 100 zeros in every 400 make silences of 100 frames
      // in mono but 50 in stereo.
      for (int i = 0; i < 800 * channels; ++i) samples.push_back(i % 400 < 100 ? 0.0f : 0.5f * std::sin(0.3f * static_cast<float>(i)));
      sf_writef_float(file, samples.data(), 800);
      // Closing completes the encoded file, so the bytes are copied only after it.
      sf_close(file);
      const size_t n = seeds.size();
      Bytes seed(memory.bytes.size() + 2);
      // The target reads this as -0.5 dB per unit, so seed 0 gets -40 dB and seed 17 gets -48.5
      // dB; the next byte gives 1 + n % 4 jobs.
      seed[0] = static_cast<unsigned char>(80 + n);
      seed[1] = static_cast<unsigned char>(n);
      std::copy(memory.bytes.begin(), memory.bytes.end(), seed.begin() + 2);
      seeds.push_back(seed);
    }
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) { return WriteSeedCorpus(argc, argv, "seed-", MakeSeeds); }
