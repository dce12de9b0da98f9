// The SSE2 sample search: the vector search of sample_search_simd.h over
// 128-bit registers. Compiled with -msse2, run only where the processor has it.
#include <emmintrin.h>

#include "engine/sample_search_simd.h"

namespace hush {

namespace {

struct Sse2 {
  using Vector = __m128i;
  static constexpr size_t kBytes = 16;
  static Vector Load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static Vector Splat8(uint8_t v) { return _mm_set1_epi8(static_cast<char>(v)); }
  static Vector Splat16(int16_t v) { return _mm_set1_epi16(v); }
  static Vector Clamp8(Vector x, Vector lo, Vector hi) { return _mm_max_epu8(_mm_min_epu8(x, hi), lo); }
  static Vector Clamp16(Vector x, Vector lo, Vector hi) { return _mm_max_epi16(_mm_min_epi16(x, hi), lo); }
  static Vector Equal8(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
  static Vector Equal16(Vector a, Vector b) { return _mm_cmpeq_epi16(a, b); }
  static uint32_t Mask(Vector v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
  // Without a byte shuffle, 24-bit values are taken one by one.
  static bool Outside24(const unsigned char* values, int32_t lo, int32_t hi) {
    return ScalarAnyOutside24(values, lo, hi);
  }
  static bool Outside24Banded(const unsigned char* values, const int32_t* lo, const int32_t* hi) {
    return ScalarAnyOutside24Banded(values, lo, hi);
  }
};

}  // namespace

extern const SampleSearch kSse2SampleSearch;
const SampleSearch kSse2SampleSearch = MakeVectorSampleSearch<Sse2>("sse2");

}  // namespace hush
