// The searches that find quiet and loud samples in a block, with one
// implementation per instruction set (scalar, SSE2, AVX2) behind one table
// of function pointers:
// - transitions: starting in a state, the next quiet sample (outside a gap)
//   and the next loud one (inside a gap), alternately, for hushfind's scan;
// - value searches: the first sample inside or outside a range, and the last
//   outside it, for the loud-run search of both scans;
// - 24-bit groups: whether any value of a group lies outside a range.
// 16-bit samples are given as their little-endian bytes. Which table the
// scans use is chosen once: the best this processor runs, unless
// HUSH_SAMPLE_SEARCH pins one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hush {

// An inclusive range of raw sample values; empty when lo > hi.
struct SampleRange {
  int32_t lo;  ///< smallest raw value in the range
  int32_t hi;  ///< largest raw value in the range
};

struct GapBounds {
  SampleRange quiet;    ///< raw values that open a gap
  SampleRange notLoud;  ///< raw values that do not close one: the quiet ones and the band's edges
};

// Writes to `events` (room for `maxEvents`, at least 1) the indices in
// [from, count) where the state flips, starting inside a gap when `inGap`.
// bounds.quiet must not be empty (it lies within bounds.notLoud).
// Returns how many it wrote; `*resume` is where a next call carries on: count
// when the block is done, else the index after the last event.
using FindTransitions = size_t (*)(const unsigned char* samples, size_t from, size_t count,
                                   const GapBounds& bounds, bool inGap, size_t* events,
                                   size_t maxEvents, size_t* resume);

// Returned by the value searches when no value qualifies.
constexpr size_t kNoValue = SIZE_MAX;

// Index of the first (or last) sample in [from, to) whose value lies inside
// (or outside) `range`, or kNoValue. Reads nothing outside [from, to).
using FindValue = size_t (*)(const unsigned char* samples, size_t from, size_t to, const SampleRange& range);

struct ValueSearches {
  FindValue firstInside;   ///< where a gap can open
  FindValue firstOutside;  ///< where a run of not-loud samples ends
  FindValue lastOutside;   ///< the last loud sample before a point, searched backwards
};

// Values in a group of kGroup24 signed 24-bit little-endian values that lie
// outside [lo, hi] (lo <= hi): true when there is one. Reads exactly the
// group's bytes.
constexpr size_t kGroup24 = 32;
using AnyOutside24 = bool (*)(const unsigned char* values, int32_t lo, int32_t hi);

// A band per channel: value k of a frame-aligned run lies inside when
// lo[k mod channels] <= it <= hi[k mod channels]. `lo` and `hi` hold the
// raw values in stored width and byte order, repeated so that entries
// [p, p + 64) exist for every phase p < channels: a chunk of values starting
// anywhere loads its bounds in one go.
constexpr size_t kPatternSpan = 64;
struct BandPattern {
  const unsigned char* lo;  ///< lowest raw value inside, per value after a frame start
  const unsigned char* hi;  ///< highest raw value inside, the same way
  uint32_t channels;        ///< the period of both, at least 1
};

// As FindValue, with the band of each value taken from `band` by its index
// counted from a frame start (from and to index the same values).
using FindBandValue = size_t (*)(const unsigned char* samples, size_t from, size_t to, const BandPattern& band);

struct BandSearches {
  FindBandValue firstInside;   ///< the first value inside its channel's band
  FindBandValue firstOutside;  ///< the first value outside it
  FindBandValue lastOutside;   ///< the last value outside it, searched backwards
};

// As AnyOutside24, each value against its own bounds lo[k], hi[k]
// (k < kGroup24, lo[k] <= hi[k]).
using AnyOutside24Banded = bool (*)(const unsigned char* values, const int32_t* lo, const int32_t* hi);

struct SampleSearch {
  const char* name;         ///< instruction set, for tests and the benchmark
  FindTransitions find8;    ///< unsigned 8-bit samples
  FindTransitions find16;   ///< signed 16-bit little-endian samples
  ValueSearches values8;    ///< unsigned 8-bit samples
  ValueSearches values16;   ///< signed 16-bit little-endian samples
  AnyOutside24 anyOutside24;  ///< groups of signed 24-bit values
  BandSearches banded8;       ///< unsigned 8-bit samples, a band per channel
  BandSearches banded16;      ///< signed 16-bit little-endian samples, a band per channel
  AnyOutside24Banded anyOutside24Banded;  ///< groups of signed 24-bit values, a band per value
};

extern const SampleSearch kScalarSampleSearch;

// Every implementation this processor can run, the portable one first.
std::vector<const SampleSearch*> AvailableSampleSearches();

// The fastest of AvailableSampleSearches(), chosen once.
const SampleSearch& BestSampleSearch();

// The environment variable that pins the implementation every scan uses, so
// that the benchmark and the end-to-end tests can cover each one.
constexpr const char kSampleSearchVariable[] = "HUSH_SAMPLE_SEARCH";

struct SampleSearchChoice {
  const SampleSearch* search;  ///< the implementation the scans use; never null
  std::string problem;         ///< why the value asked for is not used; empty when it is, or when none was asked for
};

// What a value of kSampleSearchVariable chooses. Null, empty or "auto":
// BestSampleSearch(). "scalar", "sse2" or "avx2": that one, when this
// processor runs it. Anything else: BestSampleSearch(), with the problem.
SampleSearchChoice ChooseSampleSearch(const char* value);

// ChooseSampleSearch of the environment's value, read at the first call.
const SampleSearchChoice& ChosenSampleSearch();

}  // namespace hush
