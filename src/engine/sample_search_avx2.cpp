// The AVX2 sample search: the vector search of sample_search_simd.h over
// 256-bit registers. Compiled with -mavx2, run only where the processor has it.
#include <immintrin.h>

#include "engine/sample_search_simd.h"

namespace hush {

namespace {

struct Avx2 {
  using Vector = __m256i;
  static constexpr size_t kBytes = 32;
  static Vector Load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static Vector Splat8(uint8_t v) { return _mm256_set1_epi8(static_cast<char>(v)); }
  static Vector Splat16(int16_t v) { return _mm256_set1_epi16(v); }
  static Vector Clamp8(Vector x, Vector lo, Vector hi) { return _mm256_max_epu8(_mm256_min_epu8(x, hi), lo); }
  static Vector Clamp16(Vector x, Vector lo, Vector hi) { return _mm256_max_epi16(_mm256_min_epi16(x, hi), lo); }
  static Vector Equal8(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
  static Vector Equal16(Vector a, Vector b) { return _mm256_cmpeq_epi16(a, b); }
  static uint32_t Mask(Vector v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }

  // Whether a value of the group lies outside [lo, hi].
  static bool Outside24(const unsigned char* values, int32_t lo, int32_t hi) {
    const __m256i low = _mm256_set1_epi32(lo), high = _mm256_set1_epi32(hi);
    return AnyOutside24(values, [&](size_t, __m256i& l, __m256i& h) {
      l = low;
      h = high;
    });
  }

  // The same, with each value's own bounds.
  static bool Outside24Banded(const unsigned char* values, const int32_t* lo, const int32_t* hi) {
    return AnyOutside24(values, [&](size_t step, __m256i& l, __m256i& h) {
      l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + 8 * step));
      h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + 8 * step));
    });
  }

  // Whether a value of the group lies outside the bounds that `bounds(step,
  // low, high)` gives for the eight values of each step.
  // Eight values a step: bytes 0-11 and 12-23 go to the two lanes (the
  // second load starts at byte 8, so nothing past the group is read), each
  // value into the top three bytes of a 32-bit element, then shifted down
  // with its sign.
  template <class Bounds>
  static bool AnyOutside24(const unsigned char* values, const Bounds& bounds) {
    const __m256i spread = _mm256_setr_epi8(
        -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,
        -1, 4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15);
    __m256i outside = _mm256_setzero_si256();
    for (size_t step = 0; step < kGroup24 / 8; ++step) {
      const unsigned char* p = values + 24 * step;
      const __m256i bytes = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      const __m256i v = _mm256_srai_epi32(_mm256_shuffle_epi8(bytes, spread), 8);
      __m256i low, high;
      bounds(step, low, high);
      outside = _mm256_or_si256(outside, _mm256_or_si256(_mm256_cmpgt_epi32(v, high), _mm256_cmpgt_epi32(low, v)));
    }
    return _mm256_testz_si256(outside, outside) == 0;
  }
};

}  // namespace

extern const SampleSearch kAvx2SampleSearch;
const SampleSearch kAvx2SampleSearch = MakeVectorSampleSearch<Avx2>("avx2");

}  // namespace hush
