#include "hushkit/tighten/crossfade.h"

#include <algorithm>

#include "engine/sample_encoding.h"

namespace hush {

int64_t MixInteger(int64_t left, int64_t right, uint64_t fadeFrames, uint64_t j, int64_t low, int64_t high) {
  // (K - j)·l + j·r = K·l + j·(r - l); with K < 2^31 and |r - l| < 2^32
  // the product fits 64 bits, and the sum's K·l is taken out whole.
  const int64_t k = static_cast<int64_t>(fadeFrames);
  const int64_t m = static_cast<int64_t>(j) * (right - left);
  int64_t q = m / k, rem = m % k;
  if (rem < 0) {  // floor division
    q -= 1;
    rem += k;
  }
  const int64_t v = left + q + (2 * rem >= k ? 1 : 0);
  return std::min(high, std::max(low, v));
}

double MixDouble(double left, double right, uint64_t fadeFrames, uint64_t j) {
  if (j == 0) return left;
  // Each step is stored as a double, so that x87 builds round as SSE does.
  volatile double leftPart = static_cast<double>(fadeFrames - j) * left;
  volatile double rightPart = static_cast<double>(j) * right;
  volatile double sum = leftPart + rightPart;
  return sum / static_cast<double>(fadeFrames);
}

void MixFrames(SampleEncoding encoding, uint16_t channels, const unsigned char* left, const unsigned char* right,
               uint64_t fadeFrames, uint64_t firstJ, size_t count, unsigned char* out) {
  WithEncoding(encoding, [&](auto traits) {
    using T = decltype(traits);
    const size_t values = count * channels;
    for (size_t i = 0; i < values; ++i) {
      const uint64_t j = firstJ + i / channels;
      const size_t at = i * T::kBytes;
      // Integers mix as their linear values (so 8-bit PCM around 128, and
      // µ-law and A-law as their 16-bit values, encoded again).
      if constexpr (T::kKind == encoding::Kind::kFloat) {
        T::Store(out + at, static_cast<typename T::Raw>(MixDouble(T::Load(left + at), T::Load(right + at), fadeFrames, j)));
      } else {
        T::Store(out + at, MixInteger(T::Load(left + at), T::Load(right + at), fadeFrames, j, T::kLinearMin, T::kLinearMax));
      }
    }
  });
}

}  // namespace hush
