// The floor a scan of a decoded format is measured against: decode each
// file through libsndfile, 64 Ki frames at a time, into 16-bit values (32-bit
// for sources deeper than 16 bits) and OR every value into an accumulator.
//   decode_floor FILE...
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  uint32_t accumulator = 0;
  bool ok = true;
  std::vector<int32_t> wide;
  std::vector<int16_t> narrow;
  for (int i = 1; i < argc; ++i) {
    SF_INFO info{};
    SNDFILE* file = sf_open(argv[i], SFM_READ, &info);
    if (file == nullptr) {
      std::fprintf(stderr, "%s: %s\n", argv[i], sf_strerror(nullptr));
      ok = false;
      continue;
    }
    const sf_count_t frames = 65536;
    const int sub = info.format & SF_FORMAT_SUBMASK;
    const bool deep = sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32;
    sf_count_t got;
    if (deep) {
      wide.resize(static_cast<size_t>(frames * info.channels));
      while ((got = sf_readf_int(file, wide.data(), frames)) > 0) {
        for (sf_count_t v = 0; v < got * info.channels; ++v) accumulator |= static_cast<uint32_t>(wide[static_cast<size_t>(v)]);
      }
    } else {
      narrow.resize(static_cast<size_t>(frames * info.channels));
      while ((got = sf_readf_short(file, narrow.data(), frames)) > 0) {
        for (sf_count_t v = 0; v < got * info.channels; ++v) accumulator |= static_cast<uint16_t>(narrow[static_cast<size_t>(v)]);
      }
    }
    sf_close(file);
  }
  // Printed so that the loop cannot be dropped.
  std::printf("%08x\n", accumulator);
  return ok ? 0 : 1;
}
