// The sample-by-sample transition search: the portable implementation, and
// the tail of the vector ones. Internal to each file that includes it, so a
// copy compiled for a wider instruction set never stands in for this one.
#pragma once

#include "engine/little_endian.h"
#include "engine/sample_search.h"

namespace hush {

namespace {

// `i` counts samples, not bytes. Both widths widen to int32_t, so one set of comparisons serves
// them.
template <bool kWide>
int32_t SampleAt(const unsigned char* samples, size_t i) {
  if constexpr (kWide) {
    // The casts cut the value to 16 bits before the sign is extended: bytes FF FF make 65535, then
    // -1.
    return static_cast<int16_t>(static_cast<uint16_t>(samples[2 * i] | (samples[2 * i + 1] << 8)));
  } else {
    return samples[i];
  }
}

// With lo > hi nothing is inside, so a search for an inside value finds none and a search for an
// outside one stops at its first sample.
bool InRange(int32_t x, const SampleRange& r) { return x >= r.lo && x <= r.hi; }

template <bool kWide>
size_t ScalarTransitions(const unsigned char* samples, size_t from, size_t count, const GapBounds& bounds,
                         bool inGap, size_t* events, size_t maxEvents, size_t* resume) {
  size_t n = 0;
  for (size_t i = from; i < count; ++i) {
    const int32_t x = SampleAt<kWide>(samples, i);
    // Values in notLoud but not in quiet flip neither state. With quiet -10…10 and notLoud -20…20,
    // a 15 neither opens nor closes a gap; a 21 closes one.
    const bool flips = inGap ? !InRange(x, bounds.notLoud) : InRange(x, bounds.quiet);
    if (!flips) continue;
    events[n++] = i;
    inGap = !inGap;
    // Tested after the write, hence the need for room for one event; the vector search's tail
    // passes maxEvents - n, still at least 1. The final state is not returned: an odd count means
    // it flipped.
    if (n == maxEvents) {
      *resume = i + 1;
      return n;
    }
  }
  *resume = count;
  return n;
}

template <bool kWide>
size_t ScalarFirstInside(const unsigned char* samples, size_t from, size_t to, const SampleRange& range) {
  for (size_t i = from; i < to; ++i) {
    if (InRange(SampleAt<kWide>(samples, i), range)) return i;
  }
  return kNoValue;
}

template <bool kWide>
size_t ScalarFirstOutside(const unsigned char* samples, size_t from, size_t to, const SampleRange& range) {
  for (size_t i = from; i < to; ++i) {
    if (!InRange(SampleAt<kWide>(samples, i), range)) return i;
  }
  return kNoValue;
}

template <bool kWide>
size_t ScalarLastOutside(const unsigned char* samples, size_t from, size_t to, const SampleRange& range) {
  // `i` stays one above the index read, so the unsigned counter cannot wrap below 0 when `from` is
  // 0.
  for (size_t i = to; i > from; --i) {
    if (!InRange(SampleAt<kWide>(samples, i - 1), range)) return i - 1;
  }
  return kNoValue;
}

[[maybe_unused]] bool ScalarAnyOutside24(const unsigned char* values, int32_t lo, int32_t hi) {
  // v outside [lo, hi] exactly when v - lo, taken unsigned, exceeds hi - lo.
  const uint32_t span = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo);
  uint32_t any = 0;
  for (size_t k = 0; k < kGroup24; ++k) {
    const int32_t v = LeSigned24(values + 3 * k);
    // For -5…5 the span is 10: v = 5 gives 10 and passes, while v = -6 wraps to 4294967295 and
    // counts as outside.
    any |= static_cast<uint32_t>(v) - static_cast<uint32_t>(lo) > span ? 1u : 0u;
  }
  return any != 0;
}

// Only the first `channels` entries are read here; with two channels, index 5 takes entry 1.
template <bool kWide>
int32_t BandLo(const BandPattern& band, size_t i) {
  return SampleAt<kWide>(band.lo, i % band.channels);
}
template <bool kWide>
int32_t BandHi(const BandPattern& band, size_t i) {
  return SampleAt<kWide>(band.hi, i % band.channels);
}
template <bool kWide>
bool InBand(const unsigned char* samples, size_t i, const BandPattern& band) {
  const int32_t x = SampleAt<kWide>(samples, i);
  return x >= BandLo<kWide>(band, i) && x <= BandHi<kWide>(band, i);
}

template <bool kWide>
size_t ScalarBandFirstInside(const unsigned char* samples, size_t from, size_t to, const BandPattern& band) {
  for (size_t i = from; i < to; ++i) {
    if (InBand<kWide>(samples, i, band)) return i;
  }
  return kNoValue;
}

template <bool kWide>
size_t ScalarBandFirstOutside(const unsigned char* samples, size_t from, size_t to, const BandPattern& band) {
  for (size_t i = from; i < to; ++i) {
    if (!InBand<kWide>(samples, i, band)) return i;
  }
  return kNoValue;
}

template <bool kWide>
size_t ScalarBandLastOutside(const unsigned char* samples, size_t from, size_t to, const BandPattern& band) {
  // The band follows from the absolute index i - 1, so searching backwards keeps each value with
  // its channel.
  for (size_t i = to; i > from; --i) {
    if (!InBand<kWide>(samples, i - 1, band)) return i - 1;
  }
  return kNoValue;
}

[[maybe_unused]] bool ScalarAnyOutside24Banded(const unsigned char* values, const int32_t* lo, const int32_t* hi) {
  uint32_t any = 0;
  for (size_t k = 0; k < kGroup24; ++k) {
    const int32_t v = LeSigned24(values + 3 * k);
    // Needs lo[k] <= hi[k]: bounds 1 and 0 would wrap the span to 4294967295, which no value
    // exceeds.
    any |= static_cast<uint32_t>(v) - static_cast<uint32_t>(lo[k]) >
                   static_cast<uint32_t>(hi[k]) - static_cast<uint32_t>(lo[k])
               ? 1u
               : 0u;
  }
  return any != 0;
}

// The three pointers share one type, so a swapped order would still compile.
template <bool kWide>
constexpr BandSearches ScalarBandSearches() {
  return BandSearches{ScalarBandFirstInside<kWide>, ScalarBandFirstOutside<kWide>, ScalarBandLastOutside<kWide>};
}

template <bool kWide>
constexpr ValueSearches ScalarValueSearches() {
  return ValueSearches{ScalarFirstInside<kWide>, ScalarFirstOutside<kWide>, ScalarLastOutside<kWide>};
}

}  // namespace

}  // namespace hush
