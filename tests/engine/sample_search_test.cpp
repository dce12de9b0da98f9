#include "sample_search.h"

#include <gtest/gtest.h>

#include <random>

#include "wav_fixture.h"

namespace {

int ValueAt(const Bytes& bytes, bool wide, size_t i) {
  return wide ? static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8)) : bytes[i];
}

// The obvious loop: every index in [from, count) where the state flips.
std::vector<size_t> NaiveTransitions(const Bytes& bytes, bool wide, size_t from, size_t count, const GapBounds& b,
                                     bool inGap) {
  std::vector<size_t> out;
  for (size_t i = from; i < count; ++i) {
    const int x = ValueAt(bytes, wide, i);
    const bool quiet = x >= b.quiet.lo && x <= b.quiet.hi;
    const bool loud = x < b.notLoud.lo || x > b.notLoud.hi;
    if (inGap ? loud : quiet) {
      out.push_back(i);
      inGap = !inGap;
    }
  }
  return out;
}

// All transitions through repeated calls with room for `room` events each.
std::vector<size_t> Collect(const SampleSearch& s, const Bytes& bytes, bool wide, size_t from, size_t count,
                            const GapBounds& b, bool inGap, size_t room) {
  std::vector<size_t> out;
  std::vector<size_t> events(room);
  while (from < count) {
    size_t resume = 0;
    const size_t n = (wide ? s.find16 : s.find8)(bytes.data(), from, count, b, inGap, events.data(), room, &resume);
    EXPECT_LE(n, room);
    EXPECT_GT(resume, from);
    out.insert(out.end(), events.begin(), events.begin() + static_cast<std::ptrdiff_t>(n));
    if (n % 2 == 1) inGap = !inGap;
    from = resume;
  }
  return out;
}

TEST(SampleSearchTest, EveryImplementationAgreesWithTheObviousLoop) {
  std::mt19937 random(12345);
  for (const SampleSearch* search : AvailableSampleSearches()) {
    for (int round = 0; round < 600; ++round) {
      const bool wide = round % 2 == 0;
      const int typeMin = wide ? -32768 : 0, typeMax = wide ? 32767 : 255;
      std::uniform_int_distribution<int> pick(typeMin, typeMax);
      // A quiet range inside a not-loud one, now and then reaching the ends of the type.
      int qlo = pick(random), qhi = pick(random);
      if (qlo > qhi) std::swap(qlo, qhi);
      int nlo = std::max(typeMin, qlo - std::uniform_int_distribution<int>(0, 2)(random));
      int nhi = std::min(typeMax, qhi + std::uniform_int_distribution<int>(0, 2)(random));
      if (round % 7 == 0) qlo = nlo = typeMin;
      if (round % 11 == 0) qhi = nhi = typeMax;
      const GapBounds bounds{{qlo, qhi}, {nlo, nhi}};

      const size_t count = std::uniform_int_distribution<size_t>(0, 400)(random);
      const int spread = round % 3 == 0 ? 1 : 40;  // short or long stretches between flips
      Bytes bytes(count * (wide ? 2 : 1));
      bool inside = false;
      for (size_t i = 0; i < count; ++i) {
        if (std::uniform_int_distribution<int>(0, spread)(random) == 0) inside = !inside;
        int x = inside ? std::uniform_int_distribution<int>(nlo, nhi)(random) : pick(random);
        if (round % 5 == 0 && i % 3 == 0) x = std::uniform_int_distribution<int>(0, 1)(random) ? nlo : qhi;  // edges
        if (wide) {
          bytes[2 * i] = static_cast<unsigned char>(x & 0xFF);
          bytes[2 * i + 1] = static_cast<unsigned char>((x >> 8) & 0xFF);
        } else {
          bytes[i] = static_cast<unsigned char>(x);
        }
      }
      const size_t from = count == 0 ? 0 : std::uniform_int_distribution<size_t>(0, count)(random);
      for (bool inGap : {false, true}) {
        const auto expected = NaiveTransitions(bytes, wide, from, count, bounds, inGap);
        for (size_t room : {size_t{1}, size_t{2}, size_t{5}, size_t{1000}}) {
          ASSERT_EQ(Collect(*search, bytes, wide, from, count, bounds, inGap, room), expected)
              << search->name << " wide=" << wide << " from=" << from << " count=" << count << " inGap=" << inGap
              << " room=" << room;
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
