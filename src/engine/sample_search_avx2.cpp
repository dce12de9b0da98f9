#include <immintrin.h>

#include "sample_search_simd.h"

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
};

}  // namespace

extern const SampleSearch kAvx2SampleSearch;
const SampleSearch kAvx2SampleSearch = MakeVectorSampleSearch<Avx2>("avx2");
