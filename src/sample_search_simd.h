// The vector search, written once over a small traits type per instruction
// set. Included only by the file that compiles for that instruction set, so
// everything stays internal to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sample_search.h"

namespace {

// Lanes of one vector whose value lies in [lo, hi] give set bits in the
// returned mask (one bit per byte, as movemask gives them).
template <class V, bool kWide>
struct RangeTest {
  typename V::Vector lo, hi;
  RangeTest(int lowValue, int highValue) {
    if constexpr (kWide) {
      lo = V::Splat16(static_cast<int16_t>(lowValue));
      hi = V::Splat16(static_cast<int16_t>(highValue));
    } else {
      lo = V::Splat8(static_cast<uint8_t>(lowValue));
      hi = V::Splat8(static_cast<uint8_t>(highValue));
    }
  }
  typename V::Vector Inside(typename V::Vector x) const {
    if constexpr (kWide) return V::Equal16(x, V::Clamp16(x, lo, hi));
    return V::Equal8(x, V::Clamp8(x, lo, hi));
  }
};

template <class V, bool kWide, bool kWantInside>
size_t FindVector(const unsigned char* samples, size_t from, size_t count, int lowValue, int highValue) {
  constexpr size_t kBytesPerSample = kWide ? 2 : 1;
  constexpr size_t kLanes = V::kBytes / kBytesPerSample;
  const RangeTest<V, kWide> test(lowValue, highValue);
  const uint32_t all = V::kAllLanes;
  // One hit mask per vector: a set bit marks a byte of a sample we look for.
  auto hits = [&](const unsigned char* at) -> uint32_t {
    const uint32_t inside = V::Mask(test.Inside(V::Load(at)));
    return kWantInside ? inside : (~inside & all);
  };

  size_t i = from;
  // Four vectors per step, so the loop's test is taken once per 4 loads.
  for (; i + 4 * kLanes <= count; i += 4 * kLanes) {
    const unsigned char* at = samples + i * kBytesPerSample;
    const typename V::Vector a = test.Inside(V::Load(at));
    const typename V::Vector b = test.Inside(V::Load(at + V::kBytes));
    const typename V::Vector c = test.Inside(V::Load(at + 2 * V::kBytes));
    const typename V::Vector d = test.Inside(V::Load(at + 3 * V::kBytes));
    const bool found = kWantInside ? V::Mask(V::Or(V::Or(a, b), V::Or(c, d))) != 0
                                   : V::Mask(V::And(V::And(a, b), V::And(c, d))) != all;
    if (found) break;
  }
  for (; i + kLanes <= count; i += kLanes) {
    const uint32_t mask = hits(samples + i * kBytesPerSample);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask)) / kBytesPerSample;
  }
  const SampleSearch& scalar = kScalarSampleSearch;
  if constexpr (kWide) {
    const int16_t lo = static_cast<int16_t>(lowValue), hi = static_cast<int16_t>(highValue);
    return kWantInside ? scalar.findInside16(samples, i, count, lo, hi)
                       : scalar.findOutside16(samples, i, count, lo, hi);
  } else {
    const uint8_t lo = static_cast<uint8_t>(lowValue), hi = static_cast<uint8_t>(highValue);
    return kWantInside ? scalar.findInside8(samples, i, count, lo, hi)
                       : scalar.findOutside8(samples, i, count, lo, hi);
  }
}

// constexpr, so the table is constant-initialised: no code compiled for the
// wider instruction set runs before the processor has been checked.
template <class V>
constexpr SampleSearch MakeVectorSampleSearch(const char* name) {
  return SampleSearch{
      name,
      [](const unsigned char* s, size_t f, size_t n, uint8_t lo, uint8_t hi) {
        return FindVector<V, false, true>(s, f, n, lo, hi);
      },
      [](const unsigned char* s, size_t f, size_t n, uint8_t lo, uint8_t hi) {
        return FindVector<V, false, false>(s, f, n, lo, hi);
      },
      [](const unsigned char* s, size_t f, size_t n, int16_t lo, int16_t hi) {
        return FindVector<V, true, true>(s, f, n, lo, hi);
      },
      [](const unsigned char* s, size_t f, size_t n, int16_t lo, int16_t hi) {
        return FindVector<V, true, false>(s, f, n, lo, hi);
      },
  };
}

}  // namespace
