// The vector search, written once over a small traits type per instruction
// set. Included only by the file compiled for that instruction set; all of it
// stays internal to that file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/sample_search_scalar.h"

namespace hush {

namespace {

// Samples are taken 64 bytes at a time, as a 64-bit mask with one bit per
// byte (two per 16-bit sample).
constexpr size_t kChunkBytes = 64;

template <class V, bool kWide>
class RangeMask {
 public:
  explicit RangeMask(const SampleRange& range) {
    if constexpr (kWide) {
      lo_ = V::Splat16(static_cast<int16_t>(range.lo));
      hi_ = V::Splat16(static_cast<int16_t>(range.hi));
    } else {
      lo_ = V::Splat8(static_cast<uint8_t>(range.lo));
      hi_ = V::Splat8(static_cast<uint8_t>(range.hi));
    }
  }
  // Bits set for the bytes of the samples inside the range.
  uint64_t Inside(const unsigned char* chunk) const {
    uint64_t mask = 0;
    for (size_t k = 0; k < kChunkBytes / V::kBytes; ++k) {
      const typename V::Vector x = V::Load(chunk + k * V::kBytes);
      typename V::Vector inside;
      if constexpr (kWide) {
        inside = V::Equal16(x, V::Clamp16(x, lo_, hi_));
      } else {
        inside = V::Equal8(x, V::Clamp8(x, lo_, hi_));
      }
      mask |= static_cast<uint64_t>(V::Mask(inside)) << (k * V::kBytes);
    }
    return mask;
  }

 private:
  typename V::Vector lo_, hi_;
};

template <class V, bool kWide>
size_t VectorTransitions(const unsigned char* samples, size_t from, size_t count, const GapBounds& bounds,
                         bool inGap, size_t* events, size_t maxEvents, size_t* resume) {
  constexpr unsigned kBytesPerSample = kWide ? 2 : 1;
  constexpr size_t kChunkSamples = kChunkBytes / kBytesPerSample;
  const RangeMask<V, kWide> quiet(bounds.quiet), notLoud(bounds.notLoud);
  size_t n = 0;
  size_t i = from;
  for (; i + kChunkSamples <= count; i += kChunkSamples) {
    const unsigned char* chunk = samples + i * kBytesPerSample;
    // Each mask is worked out only once the state needs it.
    uint64_t quietBits = 0, loudBits = 0;
    bool haveQuiet = false, haveLoud = false;
    unsigned bit = 0;  // first byte of the chunk not yet looked at
    while (bit < kChunkBytes) {
      uint64_t wanted;
      if (inGap) {
        if (!haveLoud) {
          loudBits = ~notLoud.Inside(chunk);
          haveLoud = true;
        }
        wanted = loudBits;
      } else {
        if (!haveQuiet) {
          quietBits = quiet.Inside(chunk);
          haveQuiet = true;
        }
        wanted = quietBits;
      }
      wanted &= ~uint64_t{0} << bit;
      if (wanted == 0) break;
      const unsigned sampleInChunk = static_cast<unsigned>(__builtin_ctzll(wanted)) / kBytesPerSample;
      events[n++] = i + sampleInChunk;
      inGap = !inGap;
      if (n == maxEvents) {
        *resume = i + sampleInChunk + 1;
        return n;
      }
      bit = (sampleInChunk + 1) * kBytesPerSample;
    }
  }
  return n + ScalarTransitions<kWide>(samples, i, count, bounds, inGap, events + n, maxEvents - n, resume);
}

// Bits of the bytes of the samples inside (kInside) or outside the range.
template <class V, bool kWide, bool kInside>
uint64_t ChunkBits(const RangeMask<V, kWide>& mask, const unsigned char* chunk) {
  const uint64_t inside = mask.Inside(chunk);
  return kInside ? inside : ~inside;
}

// Chunks start anywhere: the loads are unaligned. A tail shorter than a
// chunk is taken as the chunk that ends at `to`, with the bits already seen
// masked off, so nothing outside [from, to) is read.
template <class V, bool kWide, bool kInside>
size_t VectorFirst(const unsigned char* samples, size_t from, size_t to, const SampleRange& range) {
  constexpr unsigned kBytesPerSample = kWide ? 2 : 1;
  constexpr size_t kChunkSamples = kChunkBytes / kBytesPerSample;
  const RangeMask<V, kWide> mask(range);
  size_t i = from;
  for (; i + kChunkSamples <= to; i += kChunkSamples) {
    const uint64_t bits = ChunkBits<V, kWide, kInside>(mask, samples + i * kBytesPerSample);
    if (bits != 0) return i + static_cast<size_t>(__builtin_ctzll(bits)) / kBytesPerSample;
  }
  if (i >= to) return kNoValue;
  if (to - from < kChunkSamples) {
    return kInside ? ScalarFirstInside<kWide>(samples, i, to, range) : ScalarFirstOutside<kWide>(samples, i, to, range);
  }
  const size_t start = to - kChunkSamples;
  const uint64_t bits = ChunkBits<V, kWide, kInside>(mask, samples + start * kBytesPerSample) &
                        (~uint64_t{0} << ((i - start) * kBytesPerSample));
  return bits != 0 ? start + static_cast<size_t>(__builtin_ctzll(bits)) / kBytesPerSample : kNoValue;
}

template <class V, bool kWide>
size_t VectorLastOutside(const unsigned char* samples, size_t from, size_t to, const SampleRange& range) {
  constexpr unsigned kBytesPerSample = kWide ? 2 : 1;
  constexpr size_t kChunkSamples = kChunkBytes / kBytesPerSample;
  const RangeMask<V, kWide> mask(range);
  size_t j = to;
  for (; j >= from + kChunkSamples; j -= kChunkSamples) {
    const uint64_t bits = ChunkBits<V, kWide, false>(mask, samples + (j - kChunkSamples) * kBytesPerSample);
    if (bits != 0) return j - kChunkSamples + static_cast<size_t>(63 - __builtin_clzll(bits)) / kBytesPerSample;
  }
  if (j <= from) return kNoValue;
  if (to - from < kChunkSamples) return ScalarLastOutside<kWide>(samples, from, j, range);
  // The chunk that starts at `from`, up to j.
  const uint64_t bits = ChunkBits<V, kWide, false>(mask, samples + from * kBytesPerSample) &
                        ((uint64_t{1} << ((j - from) * kBytesPerSample)) - 1);
  return bits != 0 ? from + static_cast<size_t>(63 - __builtin_clzll(bits)) / kBytesPerSample : kNoValue;
}

template <class V, bool kWide>
constexpr ValueSearches VectorValueSearches() {
  return ValueSearches{VectorFirst<V, kWide, true>, VectorFirst<V, kWide, false>, VectorLastOutside<V, kWide>};
}

// Bits set for the bytes of the samples inside each one's own band; the
// bounds for a chunk are loaded from the pattern at the chunk's phase.
template <class V, bool kWide>
uint64_t BandInside(const unsigned char* chunk, const unsigned char* lo, const unsigned char* hi) {
  uint64_t mask = 0;
  for (size_t k = 0; k < kChunkBytes / V::kBytes; ++k) {
    const typename V::Vector x = V::Load(chunk + k * V::kBytes);
    const typename V::Vector l = V::Load(lo + k * V::kBytes), h = V::Load(hi + k * V::kBytes);
    typename V::Vector inside;
    if constexpr (kWide) {
      inside = V::Equal16(x, V::Clamp16(x, l, h));
    } else {
      inside = V::Equal8(x, V::Clamp8(x, l, h));
    }
    mask |= static_cast<uint64_t>(V::Mask(inside)) << (k * V::kBytes);
  }
  return mask;
}

template <class V, bool kWide, bool kInside>
uint64_t BandChunkBits(const unsigned char* samples, size_t i, const BandPattern& band) {
  constexpr unsigned kBytesPerSample = kWide ? 2 : 1;
  const size_t phase = (i % band.channels) * kBytesPerSample;
  const uint64_t inside = BandInside<V, kWide>(samples + i * kBytesPerSample, band.lo + phase, band.hi + phase);
  return kInside ? inside : ~inside;
}

template <class V, bool kWide, bool kInside>
size_t VectorBandFirst(const unsigned char* samples, size_t from, size_t to, const BandPattern& band) {
  constexpr unsigned kBytesPerSample = kWide ? 2 : 1;
  constexpr size_t kChunkSamples = kChunkBytes / kBytesPerSample;
  size_t i = from;
  for (; i + kChunkSamples <= to; i += kChunkSamples) {
    const uint64_t bits = BandChunkBits<V, kWide, kInside>(samples, i, band);
    if (bits != 0) return i + static_cast<size_t>(__builtin_ctzll(bits)) / kBytesPerSample;
  }
  if (i >= to) return kNoValue;
  if (to - from < kChunkSamples) {
    return kInside ? ScalarBandFirstInside<kWide>(samples, i, to, band)
                   : ScalarBandFirstOutside<kWide>(samples, i, to, band);
  }
  const size_t start = to - kChunkSamples;
  const uint64_t bits =
      BandChunkBits<V, kWide, kInside>(samples, start, band) & (~uint64_t{0} << ((i - start) * kBytesPerSample));
  return bits != 0 ? start + static_cast<size_t>(__builtin_ctzll(bits)) / kBytesPerSample : kNoValue;
}

template <class V, bool kWide>
size_t VectorBandLastOutside(const unsigned char* samples, size_t from, size_t to, const BandPattern& band) {
  constexpr unsigned kBytesPerSample = kWide ? 2 : 1;
  constexpr size_t kChunkSamples = kChunkBytes / kBytesPerSample;
  size_t j = to;
  for (; j >= from + kChunkSamples; j -= kChunkSamples) {
    const uint64_t bits = BandChunkBits<V, kWide, false>(samples, j - kChunkSamples, band);
    if (bits != 0) return j - kChunkSamples + static_cast<size_t>(63 - __builtin_clzll(bits)) / kBytesPerSample;
  }
  if (j <= from) return kNoValue;
  if (to - from < kChunkSamples) return ScalarBandLastOutside<kWide>(samples, from, j, band);
  const uint64_t bits = BandChunkBits<V, kWide, false>(samples, from, band) &
                        ((uint64_t{1} << ((j - from) * kBytesPerSample)) - 1);
  return bits != 0 ? from + static_cast<size_t>(63 - __builtin_clzll(bits)) / kBytesPerSample : kNoValue;
}

template <class V, bool kWide>
constexpr BandSearches VectorBandSearches() {
  return BandSearches{VectorBandFirst<V, kWide, true>, VectorBandFirst<V, kWide, false>,
                      VectorBandLastOutside<V, kWide>};
}

// constexpr, so the table is constant-initialised: no code compiled for the
// wider instruction set runs before the processor has been checked.
template <class V>
constexpr SampleSearch MakeVectorSampleSearch(const char* name) {
  return SampleSearch{name, VectorTransitions<V, false>, VectorTransitions<V, true>,
                      VectorValueSearches<V, false>(), VectorValueSearches<V, true>(), V::Outside24,
                      VectorBandSearches<V, false>(), VectorBandSearches<V, true>(), V::Outside24Banded};
}

}  // namespace

}  // namespace hush
