/*
 * Checks each available sample search against a plain loop on random blocks of unsigned 8-bit and
 * little-endian signed 16-bit samples. Find() chooses among four entry points, by sample width and
 * by whether a value inside or outside the inclusive range lo to hi is wanted, and NaiveFind()
 * answers the same question one sample at a time. Positions count samples, not bytes, and a result
 * equal to count means nothing matched.
 */
#include "sample_search.h"

#include <gtest/gtest.h>

#include <random>

#include "wav_fixture.h"

namespace {

// The obvious loop, for comparison.
size_t NaiveFind(const Bytes& bytes, bool wide, size_t from, size_t count, int lo, int hi, bool wantInside) {
  for (size_t i = from; i < count; ++i) {
    // The low byte comes first, and the cast to int16_t restores the sign: bytes 00 80 give
    // 0x8000, which is -32768.
    const int x = wide ? static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8))
                       : bytes[i];
    if ((x >= lo && x <= hi) == wantInside) return i;
  }
  return count;
}

size_t Find(const SampleSearch& s, const Bytes& bytes, bool wide, size_t from, size_t count, int lo, int hi,
            bool wantInside) {
  if (wide) {
    const auto l = static_cast<int16_t>(lo), h = static_cast<int16_t>(hi);
    return wantInside ? s.findInside16(bytes.data(), from, count, l, h) : s.findOutside16(bytes.data(), from, count, l, h);
  }
  const auto l = static_cast<uint8_t>(lo), h = static_cast<uint8_t>(hi);
  return wantInside ? s.findInside8(bytes.data(), from, count, l, h) : s.findOutside8(bytes.data(), from, count, l, h);
}

TEST(SampleSearchTest, EveryImplementationAgreesWithTheObviousLoop) {
  std::mt19937 random(12345);
  for (const SampleSearch* search : AvailableSampleSearches()) {
    for (int round = 0; round < 400; ++round) {
      const bool wide = round % 2 == 0;
      const int typeMin = wide ? -32768 : 0, typeMax = wide ? 32767 : 255;
      // Ranges that hug the ends of the type as well as ordinary ones.
      std::uniform_int_distribution<int> pick(typeMin, typeMax);
      int lo = pick(random), hi = pick(random);
      if (round % 7 == 0) lo = typeMin;
      if (round % 11 == 0) hi = typeMax;
      if (lo > hi) std::swap(lo, hi);
      // Zero gives an empty block, and the odd lengths leave a remainder for a search that works
      // on several samples at once.
      const size_t count = std::uniform_int_distribution<size_t>(0, 300)(random);
      // Mostly one side of the range, so the answer lies deep in the block.
      const bool mostlyInside = round % 4 < 2;
      Bytes bytes(count * (wide ? 2 : 1));
      for (size_t i = 0; i < count; ++i) {
        int x = pick(random);
        if (std::uniform_int_distribution<int>(0, 60)(random) != 0) {
          // About one sample in 61 keeps its raw value; the rest are moved to the chosen side. For
          // the outside, a value in the range becomes hi + 1, or typeMin when hi is already the
          // top: with 8-bit 10 to 255, 40 becomes 0. If the range covers the whole type, no
          // outside value exists and typeMin is still inside.
          x = mostlyInside ? std::uniform_int_distribution<int>(lo, hi)(random) : (x >= lo && x <= hi ? (hi < typeMax ? hi + 1 : typeMin) : x);
        }
        if (round % 5 == 0) x = std::uniform_int_distribution<int>(0, 1)(random) ? lo : hi;  // the edges themselves
        if (wide) {
          bytes[2 * i] = static_cast<unsigned char>(x & 0xFF);
          bytes[2 * i + 1] = static_cast<unsigned char>((x >> 8) & 0xFF);
        } else {
          bytes[i] = static_cast<unsigned char>(x);
        }
      }
      // Tries each start, so the search begins at many alignments; from == count leaves nothing to
      // look at and must return count.
      for (size_t from = 0; from <= count; ++from) {
        for (bool wantInside : {true, false}) {
          ASSERT_EQ(Find(*search, bytes, wide, from, count, lo, hi, wantInside),
                    NaiveFind(bytes, wide, from, count, lo, hi, wantInside))
              << search->name << " wide=" << wide << " from=" << from << " count=" << count << " range=[" << lo
              << "," << hi << "] inside=" << wantInside;
        }
      }
    }
  }
}

TEST(SampleSearchTest, TheBestIsOneOfTheAvailable) {
  const auto all = AvailableSampleSearches();
  EXPECT_EQ(all.front(), &kScalarSampleSearch);
  EXPECT_EQ(all.back(), &BestSampleSearch());
}

}  // namespace
