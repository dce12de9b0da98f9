/*
 * Pins the gap scanner to answers worked out by hand. Each case is built into a wave file in
 * memory and scanned with every available sample search at several block sizes, and the slower
 * reference scan must give the same list. A gap opens at the first value strictly inside the band
 * around silence, stays open on the band's edges and closes at the first value outside it. The
 * other tests cover the two limits that end a scan early, a full table and a time too large for 32
 * bits, and the conversion from positions to milliseconds.
 */
#include "engine/legacy/gap_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scan_helpers.h"

namespace hush {

namespace {

struct DetectionCase {
  const char* what;
  WaveFormat format;
  std::vector<int> samples;
  // For 16-bit data this is the band's edge itself; for 8-bit data it is divided by 128 and
  // rounded down, so 1000 gives 7 and the edges 121 and 135 around 128.
  int32_t tolerance;
  // A gap is recorded only if twice its length in samples is greater than this: 5 samples test as
  // 10, which passes 9 and fails 10. With -1 every closed gap passes.
  int32_t minSamples;
  // Start and end in milliseconds; the end is the time of the loud sample that closes the gap, not
  // of the last quiet one.
  GapList expected;
};

// At 1000 samples per second one sample lasts 1 ms, so expected times in these cases are simply
// sample positions.
const WaveFormat k8Bit1k{8, 1000, 1};
const WaveFormat k16Bit1k{16, 1000, 1};
// 44100 is no whole number of samples per millisecond; times divide by 44, so position 4100
// becomes 93.
const WaveFormat k16Bit44k{16, 44100, 1};

std::vector<DetectionCase> DetectionCases() {
  return {
      {"worked example, tested value 10 passes 9", k8Bit1k, Join({{200}, Repeat(128, 5), {200}}), 1000, 9, {{1, 6}}},
      {"worked example, tested value 10 fails 10", k8Bit1k, Join({{200}, Repeat(128, 5), {200}}), 1000, 10, {}},
      {"8-bit band edges 121 and 135 keep a gap open", k8Bit1k, {200, 122, 121, 135, 134, 136}, 1000, -1, {{1, 5}}},
      {"8-bit band edges do not open a gap", k8Bit1k, {200, 121, 135, 121, 200}, 1000, -1, {}},
      {"8-bit 120 is loud below the band", k8Bit1k, {200, 134, 120}, 1000, -1, {{1, 2}}},
      {"8-bit run of one sample tests as 2", k8Bit1k, {200, 128, 200}, 1000, 1, {{1, 2}}},
      {"8-bit run of one sample fails 2", k8Bit1k, {200, 128, 200}, 1000, 2, {}},
      {"8-bit tolerance below 128 has an empty band", k8Bit1k, {200, 128, 128, 200}, 127, -1, {}},
      {"8-bit tolerance 128 gives a band of 1", k8Bit1k, {200, 128, 129, 130, 128, 200}, 128, -1, {{1, 3}, {4, 5}}},
      {"8-bit negative tolerance", k8Bit1k, {200, 128, 128, 200}, -1, -1, {}},
      {"8-bit band of 128 has no loud value", k8Bit1k, {0, 128, 255, 0}, 128 * 128, -1, {}},
      {"8-bit band of 127: 0 alone is loud", k8Bit1k, {255, 2, 254, 1, 255, 0}, 127 * 128, -1, {{1, 5}}},
      {"16-bit band edges", k16Bit1k, {5000, 999, -999, 1000, -1000, 0, 1001}, 1000, -1, {{1, 6}}},
      {"16-bit -1001 is loud", k16Bit1k, {5000, 0, -1001}, 1000, -1, {{1, 2}}},
      {"16-bit tolerance 0", k16Bit1k, {5000, 0, 0, 5000}, 0, -1, {}},
      {"16-bit negative tolerance", k16Bit1k, {5000, 0, 0, 5000}, -5, -1, {}},
      {"16-bit tolerance 32767: only -32768 is loud", k16Bit1k, {0, 32767, -32767, -32768}, 32767, -1, {{0, 3}}},
      {"16-bit tolerance 32768 has no loud value", k16Bit1k, {0, 32767, -32768}, 32768, -1, {}},
      {"16-bit extreme tolerance", k16Bit1k, {0, 32767, -32768}, INT32_MAX, INT32_MIN, {}},
      {"16-bit most negative tolerance", k16Bit1k, {0, 32767, -32768, 0}, INT32_MIN, INT32_MIN, {}},
      {"negative minimum records every closed gap", k16Bit1k, {0, 5000, 0, 5000}, 1000, INT32_MIN, {{0, 1}, {2, 3}}},
      {"largest minimum records nothing", k16Bit1k, {0, 5000, 0, 5000}, 1000, INT32_MAX, {}},
      {"data that starts quiet opens at 0", k16Bit1k, {0, 0, 0, 9000}, 1000, -1, {{0, 3}}},
      {"a gap still open at the end is dropped", k8Bit1k, {200, 128, 200, 128, 128}, 1000, -1, {{1, 2}}},
      {"the closing loud sample does not open the next gap", k8Bit1k, {128, 200, 200, 128, 200}, 1000, -1, {{0, 1}, {3, 4}}},
      {"doubled run of exactly 2000 fails the default", k16Bit1k, Join({{9000}, Repeat(0, 1000), {9000}}), 1000, 2000, {}},
      {"doubled run of 2002 passes the default", k16Bit1k, Join({{9000}, Repeat(0, 1001), {9000}}), 1000, 2000, {{1, 1002}}},
      // A 16-bit counter wraps 2 * 33000 to 464 and drops this gap.
      {"a long gap is not lost to counter wrap", k16Bit44k, Join({Repeat(9000, 10), Repeat(0, 33000), {9000}}), 1000, 2000, {{0, 750}}},
      {"44.1 kHz uses 44 samples per ms", k16Bit44k, Join({Repeat(9000, 100), Repeat(0, 4000), {-9000}}), 1000, 2000, {{2, 93}}},
      {"22.05 kHz uses 22 samples per ms", WaveFormat{16, 22050, 1}, Join({Repeat(9000, 100), Repeat(0, 4000), {-9000}}), 1000, 2000, {{4, 186}}},
      {"stereo values are taken in stored order", WaveFormat{16, 1000, 2}, {0, 9000, 0, 0, 0, -9000}, 1000, -1, {{0, 1}, {2, 5}}},
      {"a rate of 999 scales by 1000 / 999", WaveFormat{8, 999, 1}, Join({{200}, Repeat(128, 998), {200}}), 1000, -1, {{1, 1000}}},
      {"a rate of 1 gives 1000 ms per sample", WaveFormat{8, 1, 1}, {200, 128, 200}, 1000, -1, {{1000, 2000}}},
      {"a rate of 0 records nothing", WaveFormat{8, 0, 1}, {200, 128, 200}, 1000, -1, {}},
      {"the largest rate", WaveFormat{16, 4294967295u, 1}, Join({Repeat(9000, 5), Repeat(0, 4294967), {9000}}), 1000, -1, {{0, 1}}},
      {"bitsPerSample 24 reads 16-bit values", WaveFormat{24, 1000, 1}, {9000, 0, 9000}, 1000, -1, {{1, 2}}},
      // With -s200 a gap needs 101 samples from its first quiet one: long enough to jump.
      {"jumping: 101 quiet samples pass 200", k8Bit1k, Join({{200}, Repeat(128, 101), {200}}), 1000, 200, {{1, 102}}},
      {"jumping: 100 quiet samples fail 200", k8Bit1k, Join({{200}, Repeat(128, 100), {200}}), 1000, 200, {}},
      {"jumping: edge values before the first quiet one do not count", k8Bit1k,
       Join({{200}, Repeat(121, 5), Repeat(128, 100), {200}}), 1000, 200, {}},
      {"jumping: the gap opens after the edge values", k8Bit1k, Join({{200}, Repeat(121, 5), Repeat(128, 101), {200}}),
       1000, 200, {{6, 107}}},
      {"jumping: edge values after the first quiet one count", k8Bit1k, Join({{200}, {128}, Repeat(135, 200), {0}}),
       1000, 200, {{1, 202}}},
      {"jumping: a run of edge values alone is no gap", k8Bit1k, Join({{200}, Repeat(121, 300), {200}}), 1000, 200, {}},
      {"jumping: a pause after a passage of single quiet samples", k8Bit1k,
       Join({[] { std::vector<int> v; for (int i = 0; i < 300; ++i) v.insert(v.end(), {200, 128}); return v; }(),
             Repeat(128, 150), {200}}),
       1000, 200, {{599, 750}}},
      {"jumping: data that starts quiet", k16Bit1k, Join({Repeat(0, 150), {9000}}), 1000, 200, {{0, 150}}},
      {"jumping: a gap open at the end is dropped", k16Bit1k, Join({{9000}, Repeat(0, 300)}), 1000, 200, {}},
  };
}

TEST(GapScanTest, HandWorkedCasesOnEverySearch) {
  for (const SampleSearch* search : AvailableSampleSearches()) {
    for (const DetectionCase& c : DetectionCases()) {
      const Bytes file = WaveFile(c.format, c.samples);
      // Blocks of 7 and 64 are shorter than the 101-sample pauses, so an open gap and its start
      // must carry over from one block to the next.
      for (size_t block : {size_t{0}, size_t{7}, size_t{64}}) {
        EXPECT_EQ(ScanWithBlocks(file, c.tolerance, c.minSamples, *search, block), c.expected)
            << c.what << " [" << search->name << ", block " << block << "]";
      }
      // The hand-worked answers also pin the reference the differential tests trust.
      EXPECT_EQ(ReferenceScan(file, c.tolerance, c.minSamples), c.expected) << c.what << " [reference]";
    }
  }
}

TEST(GapScanTest, StopsAtTheTableCapacity) {
  std::vector<int> samples;
  // Two quiet samples and a loud one make gap i run from 3i to 3i + 2. 1100 such gaps are more
  // than the table's 1024 entries, so the last one kept is number 1023, from 3069 to 3071.
  for (int i = 0; i < 1100; ++i) samples.insert(samples.end(), {128, 128, 200});
  const Bytes file = WaveFile(k8Bit1k, samples);
  const GapList gaps = ScanWithBlocks(file, 1000, -1, BestSampleSearch());
  ASSERT_EQ(gaps.size(), 1024u);
  EXPECT_EQ(gaps.front(), std::make_pair(0u, 2u));
  EXPECT_EQ(gaps.back(), std::make_pair(3u * 1023, 3u * 1023 + 2));
}

// A time beyond 32 bits cannot be stored; the gaps before it stay.
TEST(GapScanTest, StopsWhereTimesNoLongerFitARecord) {
  // At one sample per second position p is p * 1000 ms. The filler puts the second gap at
  // positions 4294966 to 4294967, whose end 4294967000 is still below 2^32; the third would start
  // at 4294968000, which is above it.
  std::vector<int> samples = Join({{200, 128, 200}, Repeat(200, 4294966 - 3), {128, 200, 128, 200}});
  // The expected times depend on the exact length of the filler, so a wrong count stops the test
  // here.
  ASSERT_EQ(samples.size(), 4294970u);
  const Bytes file = WaveFile(WaveFormat{8, 1, 1}, samples);
  const GapList expected{{1000, 2000}, {4294966000u, 4294967000u}};
  EXPECT_EQ(ScanWithBlocks(file, 1000, -1, BestSampleSearch()), expected);
  EXPECT_EQ(ReferenceScan(file, 1000, -1), expected);
}

// Rates from 1000 up divide the position by the whole samples per millisecond, 44099 / 44 = 1002;
// lower rates scale it by 1000 / rate. Both round down.
TEST(SampleTimeTest, ConvertsPositions) {
  EXPECT_EQ(SampleTimeMs(44099, 44100), 1002u);
  // 8 samples make a millisecond here, so position 7 still falls in the first one, at 0.
  EXPECT_EQ(SampleTimeMs(7, 8000), 0u);
  EXPECT_EQ(SampleTimeMs(999, 999), 1000u);
  EXPECT_EQ(SampleTimeMs(1, 1), 1000u);
  // 2^60 samples at 999 per second: position * 1000 would overflow 64 bits.
  EXPECT_EQ(SampleTimeMs(uint64_t{1} << 60, 999), 1154075580187034010u);
}

}  // namespace

}  // namespace hush
