/*
 * The portable search, one sample at a time; the vector search also hands it the samples left over
 * after its last whole vector.
 */
#include "sample_search.h"

namespace {

int16_t Sample16(const unsigned char* samples, size_t i) {
  // Joining bytes works at any alignment and host byte order: 0x18, 0xFC give 0xFC18, which is
  // -1000.
  return static_cast<int16_t>(static_cast<uint16_t>(samples[2 * i] | (samples[2 * i + 1] << 8)));
}

template <bool kWantInside>
size_t Find8(const unsigned char* samples, size_t from, size_t count, uint8_t lo, uint8_t hi) {
  for (size_t i = from; i < count; ++i) {
    if ((samples[i] >= lo && samples[i] <= hi) == kWantInside) return i;
  }
  return count;
}

template <bool kWantInside>
size_t Find16(const unsigned char* samples, size_t from, size_t count, int16_t lo, int16_t hi) {
  for (size_t i = from; i < count; ++i) {
    const int16_t x = Sample16(samples, i);
    if ((x >= lo && x <= hi) == kWantInside) return i;
  }
  return count;
}

}  // namespace

const SampleSearch kScalarSampleSearch = {"scalar", Find8<true>, Find8<false>, Find16<true>,
                                          Find16<false>};
