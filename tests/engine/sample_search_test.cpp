/*
 * Compares each sample search the processor can run with plain loops over seeded random data, in
 * 8, 16 and 24 bits, with one range for all values or a band per channel. A round draws bounds and
 * values, stores the values as bytes, works out the answer one value at a time and expects the
 * same index or flag from the search. Indices count values from the start of the whole buffer,
 * also where a search sees a copy of just its own range. The last two tests cover the order of the
 * available searches and the choice of one by name.
 */
#include "engine/sample_search.h"

#include <gtest/gtest.h>

#include <random>

#include "support/wav_fixture.h"

namespace hush {

namespace {

// The two bytes are joined as an unsigned 16-bit number and then read as signed, so FF FF gives -1
// and 18 FC gives -1000. 8-bit values stay 0 to 255, with no offset taken off.
int ValueAt(const Bytes& bytes, bool wide, size_t i) {
  return wide ? static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8)) : bytes[i];
}

// A value as stored: 8-bit in one byte, 16-bit in two, little-endian.
void PutValue(Bytes& out, bool wide, int v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  if (wide) out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// The values [from, to) of a buffer copied to an allocation of their own, so
// that a read outside them is caught by the sanitizers.
struct RangeCopy {
  // Copies the bytes of the values asked for: from 10 to 14 in 16-bit takes bytes 20 to 27. Both
  // ends may be equal, which leaves the copy empty.
  RangeCopy(const Bytes& all, bool wide, size_t from, size_t to)
      : width(wide ? 2 : 1),
        first(from),
        whole(all.data()),
        copy(all.begin() + static_cast<std::ptrdiff_t>(from * width),
             all.begin() + static_cast<std::ptrdiff_t>(to * width)) {}
  // Indices stay those of the whole buffer: the copy's data pointer is shifted back.
  const unsigned char* Base() const { return copy.empty() ? whole : copy.data() - first * width; }

  // Has to be declared before the copy: members are initialised in the order of their declaration,
  // and the copy's initialiser multiplies by this.
  size_t width;                ///< bytes a value
  size_t first;                ///< index of the first value copied
  // Borrowed, so the buffer must outlive this object.
  const unsigned char* whole;  ///< the whole buffer, for an empty range
  Bytes copy;                  ///< the values copied
};

// The obvious loop: every index in [from, count) where the state flips.
std::vector<size_t> NaiveTransitions(const Bytes& bytes, bool wide, size_t from, size_t count, const GapBounds& b,
                                     bool inGap) {
  // A value between the two ranges flips neither state. With quiet [-2, 2] and not loud [-4, 4],
  // the values 0, 3, 5, 3, 1 started outside a gap flip at index 0 (quiet), 2 (loud) and 4 (quiet
  // again); both 3s leave the state as it was.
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
  // Picks up where the last call stopped, so a small room splits the work over many calls and the
  // joined events must still equal those of one pass. An empty range makes no call.
  while (from < count) {
    size_t resume = 0;
    const size_t n = (wide ? s.find16 : s.find8)(bytes.data(), from, count, b, inGap, events.data(), room, &resume);
    EXPECT_LE(n, room);
    // The loop ends because resume moves past from on each call, also on one that reports no
    // event.
    EXPECT_GT(resume, from);
    // Entries past n are left over from earlier calls and must not be copied.
    out.insert(out.end(), events.begin(), events.begin() + static_cast<std::ptrdiff_t>(n));
    // Each event flips the state, so an odd number leaves it changed: 3 events from outside a gap
    // end inside one, 2 end outside.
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
      // Widens the quiet range by 0 to 2 on either side and stops at the type's ends, so quiet
      // stays inside not loud. A widening of 0 on both sides leaves no values between the two.
      int nlo = std::max(typeMin, qlo - std::uniform_int_distribution<int>(0, 2)(random));
      int nhi = std::min(typeMax, qhi + std::uniform_int_distribution<int>(0, 2)(random));
      // Together with the next line, rounds such as 0 and 77, divisible by both 7 and 11, make the
      // whole type quiet, so no value can end a gap.
      if (round % 7 == 0) qlo = nlo = typeMin;
      if (round % 11 == 0) qhi = nhi = typeMax;
      const GapBounds bounds{{qlo, qhi}, {nlo, nhi}};

      const size_t count = std::uniform_int_distribution<size_t>(0, 400)(random);
      const int spread = round % 3 == 0 ? 1 : 40;  // short or long stretches between flips
      Bytes bytes;
      bool inside = false;
      for (size_t i = 0; i < count; ++i) {
        // A spread of 1 flips at about every second value, one of 40 at about every 41st, which
        // gives stretches shorter and longer than a block of values handled at once.
        if (std::uniform_int_distribution<int>(0, spread)(random) == 0) inside = !inside;
        int x = inside ? std::uniform_int_distribution<int>(nlo, nhi)(random) : pick(random);
        // Puts each third value on the lowest value that is not loud or the highest that is quiet,
        // where a comparison off by one changes the answer.
        if (round % 5 == 0 && i % 3 == 0) x = std::uniform_int_distribution<int>(0, 1)(random) ? nlo : qhi;  // edges
        PutValue(bytes, wide, x);
      }
      const size_t from = count == 0 ? 0 : std::uniform_int_distribution<size_t>(0, count)(random);
      for (bool inGap : {false, true}) {
        const auto expected = NaiveTransitions(bytes, wide, from, count, bounds, inGap);
        // No round has more than 400 values and each gives at most one event, so 1000 holds them
        // all, while 1 fills up at the first.
        for (size_t room : {size_t{1}, size_t{2}, size_t{5}, size_t{1000}}) {
          ASSERT_EQ(Collect(*search, bytes, wide, from, count, bounds, inGap, room), expected)
              << search->name << " wide=" << wide << " from=" << from << " count=" << count << " inGap=" << inGap
              << " room=" << room;
        }
      }
    }
  }
}

// The obvious loops for the single-value searches.
size_t NaiveFirst(const Bytes& bytes, bool wide, size_t from, size_t to, const SampleRange& r, bool inside) {
  for (size_t i = from; i < to; ++i) {
    const int x = ValueAt(bytes, wide, i);
    // Comparing the range test with the flag serves both searches: true looks for a value in the
    // range, false for one out of it. An empty range falls through to kNoValue.
    if ((x >= r.lo && x <= r.hi) == inside) return i;
  }
  return kNoValue;
}

// Walks forwards through the whole range and keeps the latest hit, which avoids counting an
// unsigned index down past 0.
size_t NaiveLastOutside(const Bytes& bytes, bool wide, size_t from, size_t to, const SampleRange& r) {
  size_t found = kNoValue;
  for (size_t i = from; i < to; ++i) {
    const int x = ValueAt(bytes, wide, i);
    if (x < r.lo || x > r.hi) found = i;
  }
  return found;
}

// Ranges of every length and alignment, with the values that qualify sparse,
// dense or only at the ends; each range copied to its own allocation so a
// read outside it is caught by the sanitizers.
TEST(SampleSearchTest, ValueSearchesAgreeWithTheObviousLoops) {
  std::mt19937 random(4242);
  // The argument must be at least 1, since n - 1 wraps around for 0. The calls below add 1 to a
  // count or a length for that reason.
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  for (const SampleSearch* search : AvailableSampleSearches()) {
    for (int round = 0; round < 3000; ++round) {
      const bool wide = round % 2 == 0;
      const SampleRange range = wide ? SampleRange{-1000, 999} : SampleRange{120, 135};
      const int inLo = range.lo, inHi = range.hi;
      const int outLo = wide ? -32768 : 0, outHi = wide ? 32767 : 255;
      const size_t count = below(round % 4 == 0 ? 300 : 140);
      // Odds of 1 put all values outside the range; odds near 200 often leave none outside, so
      // kNoValue is tested as well.
      const size_t odds = 1 + below(round % 3 == 0 ? 2 : 200);
      std::vector<int> values(count);
      for (size_t i = 0; i < count; ++i) {
        const bool outside = below(odds) == 0;
        if (outside) {
          // Half of the outside values sit one past an edge, such as 1000 or -1001 in 16-bit, and
          // half at the ends of the type. Both ranges lie far enough from those ends that one past
          // an edge still fits.
          values[i] = below(2) ? (below(2) ? inHi + 1 : inLo - 1) : (below(2) ? outLo : outHi);
        } else {
          values[i] = below(2) ? (below(2) ? inLo : inHi) : static_cast<int>(std::uniform_int_distribution<int>(inLo, inHi)(random));
        }
      }
      Bytes bytes;
      for (int v : values) PutValue(bytes, wide, v);
      const size_t from = below(count + 1);
      // Lies between from and count, so empty ranges occur, also at the very end of the buffer.
      const size_t to = from + below(count - from + 1);
      // Has to live as long as the base pointer taken from it. The loops read the full buffer at
      // the same indices, so the results compare directly.
      const RangeCopy window(bytes, wide, from, to);
      const unsigned char* base = window.Base();
      const ValueSearches& s = wide ? search->values16 : search->values8;
      const std::string where = std::string(search->name) + (wide ? " 16-bit" : " 8-bit") + " from " +
                                std::to_string(from) + " to " + std::to_string(to);
      // The outside searches see the range; the inside search sees it as a quiet band.
      ASSERT_EQ(s.firstOutside(base, from, to, range), NaiveFirst(bytes, wide, from, to, range, false)) << where;
      ASSERT_EQ(s.lastOutside(base, from, to, range), NaiveLastOutside(bytes, wide, from, to, range)) << where;
      ASSERT_EQ(s.firstInside(base, from, to, range), NaiveFirst(bytes, wide, from, to, range, true)) << where;
    }
  }
}

// Groups of 24-bit values, one of them now and then just outside the range
// or at the extremes of the type, each group in its own allocation.
TEST(SampleSearchTest, Groups24AgreeWithTheObviousLoop) {
  std::mt19937 random(24);
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (const SampleSearch* search : AvailableSampleSearches()) {
    for (int round = 0; round < 4000; ++round) {
      const int32_t limit = round % 5 == 0 ? 0 : std::uniform_int_distribution<int32_t>(0, (1 << 23) - 1)(random);
      // In each seventh round the range reaches one further below 0 than above it, so a search
      // that tests the magnitude alone would give a wrong answer.
      const int32_t lo = -limit, hi = round % 7 == 0 && limit > 0 ? limit - 1 : limit;
      std::vector<int32_t> values(kGroup24);
      for (int32_t& v : values) v = std::uniform_int_distribution<int32_t>(lo, std::max(lo, hi))(random);
      if (below(2)) {
        // At the largest limit, 8388607, hi + 1 is 8388608, which 24 bits store as 80 00 00 and
        // read back as -8388608. That is below lo, -8388607, so the value is outside either way.
        const int32_t outside[] = {hi + 1, lo - 1, -(1 << 23), (1 << 23) - 1};
        values[static_cast<size_t>(below(static_cast<int>(kGroup24)))] = outside[below(4)];
      }
      bool expected = false;
      Bytes bytes;
      for (int32_t v : values) {
        // Worked out from the values and not from the draw above, because the type's highest value
        // can equal hi and then lies inside.
        expected = expected || v < lo || v > hi;
        // Low byte first. The shift works on the unsigned form, so -2 is stored as FE FF FF and
        // its fourth byte is dropped.
        for (int i = 0; i < 3; ++i) bytes.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i)));
      }
      ASSERT_EQ(search->anyOutside24(bytes.data(), lo, hi), expected) << search->name << " round " << round;
    }
  }
}

// A band per channel: 1 to 7 channels, each with its own band (a narrow
// one, a wide one, one off centre, the whole range), values at and just
// past each edge, searched from any index.
TEST(SampleSearchTest, BandSearchesAgreeWithTheObviousLoops) {
  std::mt19937 random(1616);
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (const SampleSearch* search : AvailableSampleSearches()) {
    for (int round = 0; round < 3000; ++round) {
      const bool wide = round % 2 == 0;
      const int typeLo = wide ? -32768 : 0, typeHi = wide ? 32767 : 255;
      const uint32_t channels = static_cast<uint32_t>(1 + below(7));
      std::vector<int> lo(channels), hi(channels);
      for (uint32_t c = 0; c < channels; ++c) {
        const int kind = below(4);
        const int centre = wide ? below(2001) - 1000 : 100 + below(56);
        // Kind 0 is a band of one value, or two with the extra step on hi; kind 1 reaches 3 either
        // way; kind 2 is up to thousands wide in 16-bit; kind 3 takes the whole type, so its
        // channel has no outside value.
        const int half = kind == 0 ? 0 : kind == 1 ? 3 : below(wide ? 5000 : 60);
        lo[c] = kind == 3 ? typeLo : std::max(typeLo, centre - half);
        hi[c] = kind == 3 ? typeHi : std::min(typeHi, centre + half + below(2));
      }
      const size_t count = static_cast<size_t>(below(round % 4 == 0 ? 400 : 160));
      const int odds = 1 + below(round % 3 == 0 ? 2 : 150);
      std::vector<int> values(count);
      for (size_t i = 0; i < count; ++i) {
        const size_t c = i % channels;
        if (below(odds) == 0) {
          const int outside[] = {hi[c] + 1, lo[c] - 1, typeLo, typeHi};
          // Held within the type: for a channel whose band is the whole type, hi + 1 is 32768 and
          // comes back as 32767, which is inside. The expected indices are therefore taken from
          // the values themselves.
          values[i] = std::max(typeLo, std::min(typeHi, outside[below(4)]));
        } else {
          values[i] = below(2) ? (below(2) ? lo[c] : hi[c]) : std::uniform_int_distribution<int>(lo[c], hi[c])(random);
        }
      }
      Bytes bytes, loBytes, hiBytes;
      for (int v : values) PutValue(bytes, wide, v);
      // The bounds follow the order of the values, channel after channel, and go on for
      // kPatternSpan values beyond one round of the channels. That many can then be read from any
      // channel's place without leaving the buffers.
      for (size_t k = 0; k < channels + kPatternSpan; ++k) {
        PutValue(loBytes, wide, lo[k % channels]);
        PutValue(hiBytes, wide, hi[k % channels]);
      }
      // Holds pointers into the two byte buffers, which have to stay unchanged and alive while the
      // searches run.
      const BandPattern band{loBytes.data(), hiBytes.data(), channels};
      // The channel comes from the index in the whole buffer, not from the place in the range:
      // with 3 channels, a search from index 5 starts on channel 2.
      auto inside = [&](size_t i) { return values[i] >= lo[i % channels] && values[i] <= hi[i % channels]; };
      const size_t from = static_cast<size_t>(below(static_cast<int>(count) + 1));
      const size_t to = from + static_cast<size_t>(below(static_cast<int>(count - from) + 1));
      size_t firstIn = kNoValue, firstOut = kNoValue, lastOut = kNoValue;
      for (size_t i = from; i < to; ++i) {
        if (inside(i) && firstIn == kNoValue) firstIn = i;
        if (!inside(i) && firstOut == kNoValue) firstOut = i;
        if (!inside(i)) lastOut = i;
      }
      const RangeCopy window(bytes, wide, from, to);
      const unsigned char* base = window.Base();
      const BandSearches& s = wide ? search->banded16 : search->banded8;
      const std::string where = std::string(search->name) + (wide ? " 16-bit" : " 8-bit") + ", " +
                                std::to_string(channels) + " ch, from " + std::to_string(from) + " to " +
                                std::to_string(to);
      ASSERT_EQ(s.firstInside(base, from, to, band), firstIn) << where;
      ASSERT_EQ(s.firstOutside(base, from, to, band), firstOut) << where;
      ASSERT_EQ(s.lastOutside(base, from, to, band), lastOut) << where;
    }
  }
}

// 24-bit groups with a bound pair per value.
TEST(SampleSearchTest, BandGroups24AgreeWithTheObviousLoop) {
  std::mt19937 random(2416);
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (const SampleSearch* search : AvailableSampleSearches()) {
    for (int round = 0; round < 4000; ++round) {
      std::vector<int32_t> lo(kGroup24), hi(kGroup24), values(kGroup24);
      for (size_t k = 0; k < kGroup24; ++k) {
        // The widest band ends at 2^22 + 2^20 = 5242880, so one step past either bound still fits
        // in 24 bits and needs no clamp.
        const int32_t centre = std::uniform_int_distribution<int32_t>(-(1 << 22), 1 << 22)(random);
        const int32_t half = round % 5 == 0 ? 0 : std::uniform_int_distribution<int32_t>(0, 1 << 20)(random);
        lo[k] = centre - half;
        hi[k] = centre + half;
        values[k] = std::uniform_int_distribution<int32_t>(lo[k], hi[k])(random);
      }
      if (below(2)) {
        const size_t k = static_cast<size_t>(below(static_cast<int>(kGroup24)));
        // One past its own bound, yet possibly within a neighbour's, which catches a search that
        // pairs a value with the wrong bounds.
        values[k] = below(2) ? hi[k] + 1 : lo[k] - 1;
      }
      bool expected = false;
      Bytes bytes;
      for (size_t k = 0; k < kGroup24; ++k) {
        expected = expected || values[k] < lo[k] || values[k] > hi[k];
        for (int i = 0; i < 3; ++i)
          bytes.push_back(static_cast<unsigned char>(static_cast<uint32_t>(values[k]) >> (8 * i)));
      }
      ASSERT_EQ(search->anyOutside24Banded(bytes.data(), lo.data(), hi.data()), expected)
          << search->name << " round " << round;
    }
  }
}

TEST(SampleSearchTest, TheBestIsOneOfTheAvailable) {
  const auto all = AvailableSampleSearches();
  // The order is part of the contract: the scalar search comes first and the best one last.
  EXPECT_EQ(all.front(), &kScalarSampleSearch);
  EXPECT_EQ(all.back(), &BestSampleSearch());
}

// HUSH_SAMPLE_SEARCH's values: each name pins its implementation where the
// processor runs it; anything else falls back to the best, saying why.
TEST(SampleSearchTest, TheVariablePinsAnImplementationOrFallsBackToTheBest) {
  const std::vector<const SampleSearch*> available = AvailableSampleSearches();
  const auto runs = [&available](const std::string& name) {
    for (const SampleSearch* search : available) {
      if (search->name == name) return true;
    }
    return false;
  };
  // Null stands for a variable that is not set; it gives the best search and no problem text, as
  // do an empty value and "auto".
  const SampleSearchChoice unset = ChooseSampleSearch(nullptr);
  EXPECT_EQ(unset.search, &BestSampleSearch());
  EXPECT_EQ(unset.problem, "");
  for (const char* automatic : {"", "auto"}) {
    const SampleSearchChoice choice = ChooseSampleSearch(automatic);
    EXPECT_EQ(choice.search, &BestSampleSearch()) << automatic;
    EXPECT_EQ(choice.problem, "") << automatic;
  }
  for (const char* name : {"scalar", "sse2", "avx2"}) {
    const SampleSearchChoice choice = ChooseSampleSearch(name);
    // Which branch runs depends on the processor, so both outcomes are described: the named
    // search, or the best one with a reason.
    if (runs(name)) {
      EXPECT_EQ(std::string(choice.search->name), name);
      EXPECT_EQ(choice.problem, "") << name;
    } else {
      EXPECT_EQ(choice.search, &BestSampleSearch()) << name;
      // A result of 0 from rfind at position 0 means that the text starts with this. What follows
      // differs between processors and is left open.
      EXPECT_EQ(choice.problem.rfind("this processor cannot run it; it runs scalar", 0), 0u) << choice.problem;
    }
  }
  EXPECT_EQ(ChooseSampleSearch("scalar").search, &kScalarSampleSearch);
  // Names must match exactly: capitals, a trailing blank or a plausible word such as "best" are
  // refused, and the best search is used with the list of choices as the reason.
  for (const char* unknown : {"AVX2", "avx512", "sse2 ", "best", "0"}) {
    const SampleSearchChoice choice = ChooseSampleSearch(unknown);
    EXPECT_EQ(choice.search, &BestSampleSearch()) << unknown;
    EXPECT_EQ(choice.problem, "no such sample search; the choices are scalar, sse2, avx2 and auto") << unknown;
  }
}

}  // namespace

}  // namespace hush
