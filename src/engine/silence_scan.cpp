// Silences through the shared loud-run search: the threshold becomes a range
// of raw values once, a frame is loud when any of its values lies outside
// that range, and only runs of values long enough to hold the minimum count
// of frames are walked. Segments scanned on their own threads report the
// runs that touch their edges, and those are joined before the frame test.
#include "engine/silence_scan.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <type_traits>

#include "engine/little_endian.h"
#include "engine/loud_runs.h"
#include "engine/recording.h"
#include "engine/sample_encoding.h"
#include "engine/sample_search.h"
#include "engine/segmented_pass.h"
#include "engine/window_rms.h"

namespace hush {

namespace {

// A run of values [start, end), indices counted over the interleaved data.
struct ValueRun {
  uint64_t start;  ///< first value of the run
  uint64_t end;    ///< value after its last one
};

// What one segment of the data holds, in value indices.
struct SegmentScan {
  bool sawLoud = false;          ///< the segment holds a loud value
  uint64_t firstLoud = 0;        ///< its first loud value, when sawLoud
  LoudRunState runs{};           ///< the jumps from firstLoud on; runs.lastLoud is the segment's last loud value
  std::vector<ValueRun> closed;  ///< runs long enough to pass, closed by loud values after firstLoud
};

// Integer PCM: not loud means |v| < a × 2^(bits-1), i.e. v within [-limit, limit].
template <class Range>
bool IntegerRange(double amplitude, int bits, int64_t typeMin, int64_t typeMax, int64_t centre, Range& range) {
  const double scaled = std::ldexp(amplitude, bits - 1);
  if (!(scaled > 0)) return false;
  // The largest integer strictly below `scaled`, capped where every value fits.
  const double cap = std::ldexp(1.0, bits);
  const int64_t limit = scaled > cap ? static_cast<int64_t>(cap) : static_cast<int64_t>(std::ceil(scaled)) - 1;
  range.lo = static_cast<decltype(range.lo)>(std::max(typeMin, centre - limit));
  range.hi = static_cast<decltype(range.hi)>(std::min(typeMax, centre + limit));
  return true;
}

// The largest float strictly below `amplitude`, as the bits of its magnitude.
int32_t FloatLimitBits(double amplitude) {
  float below = amplitude > FLT_MAX ? FLT_MAX : static_cast<float>(amplitude);
  if (static_cast<double>(below) >= amplitude) below = std::nextafter(below, 0.0f);
  int32_t bits;
  std::memcpy(&bits, &below, sizeof bits);
  return bits;
}

int64_t DoubleLimitBits(double amplitude) {
  const double below = std::nextafter(amplitude, 0.0);
  int64_t bits;
  std::memcpy(&bits, &below, sizeof bits);
  return bits;
}

// Raw values of the wider encodings, with the sign bit dropped for floats so
// that a magnitude compares as an integer (NaN and infinities lie above every
// finite limit).
struct Float32Magnitude {
  using Raw = int32_t;
  static constexpr size_t kBytes = 4;
  static Raw At(const unsigned char* p) { return static_cast<int32_t>(LoadLe<uint32_t>(p) & 0x7FFFFFFFu); }
};
struct Float64Magnitude {
  using Raw = int64_t;
  static constexpr size_t kBytes = 8;
  static Raw At(const unsigned char* p) {
    return static_cast<int64_t>(LoadLe<uint64_t>(p) & 0x7FFFFFFFFFFFFFFFu);
  }
};

// 24-bit values, a group at a time through the vector search.
struct Signed24Finder {
  const unsigned char* values;
  int32_t lo, hi;
  AnyOutside24 anyOutside;

  bool Loud(size_t i) const {
    const int32_t v = LeSigned24(values + 3 * i);
    return v < lo || v > hi;
  }
  size_t FirstLoud(size_t from, size_t to) const {
    size_t i = from;
    while (i + kGroup24 <= to && !anyOutside(values + 3 * i, lo, hi)) i += kGroup24;
    for (; i < to; ++i) {
      if (Loud(i)) return i;
    }
    return kNoValue;
  }
  size_t LastLoud(size_t from, size_t to) const {
    size_t j = to;
    while (j >= from + kGroup24 && !anyOutside(values + 3 * (j - kGroup24), lo, hi)) j -= kGroup24;
    for (; j > from; --j) {
      if (Loud(j - 1)) return j - 1;
    }
    return kNoValue;
  }
};

template <class Values>
struct WideFinder {
  using Raw = typename Values::Raw;
  // Checked a group at a time without branches, so the compiler can vectorise.
  static constexpr size_t kGroup = 32;
  const unsigned char* values;
  Raw lo, hi;

  bool Loud(size_t i) const {
    const Raw v = Values::At(values + i * Values::kBytes);
    return v < lo || v > hi;
  }
  bool AnyLoud(size_t from) const {
    // v outside [lo, hi] exactly when v - lo, taken unsigned, exceeds hi - lo.
    using Unsigned = std::make_unsigned_t<Raw>;
    const Unsigned span = static_cast<Unsigned>(static_cast<Unsigned>(hi) - static_cast<Unsigned>(lo));
    Unsigned any = 0;
    for (size_t k = 0; k < kGroup; ++k) {
      const Raw v = Values::At(values + (from + k) * Values::kBytes);
      const Unsigned offset = static_cast<Unsigned>(static_cast<Unsigned>(v) - static_cast<Unsigned>(lo));
      any |= offset > span ? Unsigned{1} : Unsigned{0};
    }
    return any != 0;
  }
  size_t FirstLoud(size_t from, size_t to) const {
    size_t i = from;
    while (i + kGroup <= to && !AnyLoud(i)) i += kGroup;
    for (; i < to; ++i) {
      if (Loud(i)) return i;
    }
    return kNoValue;
  }
  size_t LastLoud(size_t from, size_t to) const {
    size_t j = to;
    while (j >= from + kGroup && !AnyLoud(j - kGroup)) j -= kGroup;
    for (; j > from; --j) {
      if (Loud(j - 1)) return j - 1;
    }
    return kNoValue;
  }
};

uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
  return b != 0 && a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max() : a * b;
}

// Finds in one block the segment's first loud value, then the runs after it.
template <class Finder>
void FeedSegment(SegmentScan& scan, const Finder& find, uint64_t blockStart, size_t count, uint64_t minRun) {
  if (!scan.sawLoud) {
    const size_t first = find.FirstLoud(0, count);
    if (first == kNoValue) return;
    scan.sawLoud = true;
    scan.firstLoud = blockStart + first;
    scan.runs = StartLoudRuns(scan.firstLoud + 1);
    scan.runs.lastLoud = static_cast<int64_t>(scan.firstLoud);
  }
  AdvanceLoudRuns(scan.runs, blockStart, count, minRun, find, [&scan](uint64_t start, uint64_t end) {
    scan.closed.push_back({start, end});
    return true;
  });
}

// Joins the segments' runs across their boundaries, then keeps the runs that
// hold at least `minFrames` whole silent frames.
std::vector<FrameRun> JoinRuns(const std::vector<SegmentScan>& scans, uint64_t channels, uint64_t totalValues,
                               uint64_t minFrames) {
  std::vector<FrameRun> silences;
  auto keep = [&](uint64_t start, uint64_t end) {
    // A loud value makes its whole frame loud.
    const uint64_t first = (start + channels - 1) / channels, last = end / channels;
    if (last > first && last - first >= minFrames) silences.push_back({first, last});
  };
  uint64_t open = 0;  // first value after the last loud one so far
  for (const SegmentScan& scan : scans) {
    if (!scan.sawLoud) continue;
    keep(open, scan.firstLoud);
    for (const ValueRun& run : scan.closed) keep(run.start, run.end);
    open = static_cast<uint64_t>(scan.runs.lastLoud + 1);
  }
  keep(open, totalValues);
  return silences;
}


// ---- Every detection option: a band per channel, two thresholds, and the
// state machine on whole frames.

constexpr uint64_t kNoFrame = UINT64_MAX;

// An inclusive band of raw values (order keys for floats).
struct RawBand {
  int64_t lo;  ///< lowest raw value inside
  int64_t hi;  ///< highest raw value inside; below lo when the band is empty
};

// Integer PCM: the raw values v with |x(v) - centre| < a, x(v) the value as
// a fraction of full scale, found by testing that very rule around the
// estimate so that the rounding is the rule's own.
RawBand IntegerBand(double a, double centre, int bits, bool offsetBinary, int64_t typeMin, int64_t typeMax) {
  const double half = std::ldexp(1.0, bits - 1);
  const auto inside = [&](int64_t v) {
    const double x = offsetBinary ? (static_cast<double>(v) - 128.0) / 128.0 : static_cast<double>(v) / half;
    return std::fabs(x - centre) < a;
  };
  if (!(a > 0)) return {1, 0};
  const double rawCentre = (offsetBinary ? 128.0 : 0.0) + centre * half, width = a * half;
  const auto clamp = [&](double v) {
    if (!(v > static_cast<double>(typeMin))) return typeMin;
    if (!(v < static_cast<double>(typeMax))) return typeMax;
    return static_cast<int64_t>(v);
  };
  int64_t lo = clamp(std::ceil(rawCentre - width)), hi = clamp(std::floor(rawCentre + width));
  for (int step = 0; step < 4 && lo <= hi && !inside(lo); ++step) ++lo;
  for (int step = 0; step < 4 && hi >= lo && !inside(hi); --hi, ++step) {}
  if (lo > hi || !inside(lo) || !inside(hi)) return {1, 0};
  for (int step = 0; step < 4 && lo > typeMin && inside(lo - 1); ++step) --lo;
  for (int step = 0; step < 4 && hi < typeMax && inside(hi + 1); ++step) ++hi;
  return {lo, hi};
}

// Floats ordered as integers: the magnitude's bits, negated for negative
// values, so -0 and +0 meet and NaN lies beyond both infinities.
int64_t FloatKey(float f) {
  int32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  const int32_t magnitude = bits & 0x7FFFFFFF;
  return bits < 0 ? -magnitude : magnitude;
}
int64_t DoubleKey(double d) {
  int64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const int64_t magnitude = bits & INT64_MAX;
  return bits < 0 ? -magnitude : magnitude;
}

template <class T>
T FromKey(int64_t key) {
  using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  const Bits sign = Bits{1} << (8 * sizeof(T) - 1);
  const Bits bits = key >= 0 ? static_cast<Bits>(key) : static_cast<Bits>(static_cast<Bits>(-key) | sign);
  T f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The finite values f of type T with |f - centre| < a, as keys: an interval
// in key order, since rounding keeps the order. Searched by halves from a
// value inside it, testing the rule itself.
template <class T>
RawBand FloatBand(double a, double centre, int64_t (*key)(T)) {
  const auto inside = [&](int64_t k) {
    const T f = FromKey<T>(k);
    return std::isfinite(f) && std::fabs(static_cast<double>(f) - centre) < a;
  };
  if (!(a > 0)) return {1, 0};
  const T largest = std::numeric_limits<T>::max();
  const T nearest = centre >= static_cast<double>(largest)    ? largest
                    : centre <= -static_cast<double>(largest) ? -largest
                                                              : static_cast<T>(centre);
  int64_t seed = key(nearest);
  if (!inside(seed)) {
    if (inside(seed + 1)) {
      ++seed;
    } else if (inside(seed - 1)) {
      --seed;
    } else {
      return {1, 0};
    }
  }
  // The last key inside going up (down) from the seed.
  // (Distances in unsigned arithmetic: they may exceed the signed range.)
  const auto distance = [](int64_t from, int64_t to) { return static_cast<uint64_t>(to) - static_cast<uint64_t>(from); };
  int64_t inHi = seed, outHi = key(largest) + 1;
  while (distance(inHi, outHi) > 1) {
    const int64_t mid = static_cast<int64_t>(static_cast<uint64_t>(inHi) + distance(inHi, outHi) / 2);
    (inside(mid) ? inHi : outHi) = mid;
  }
  int64_t inLo = seed, outLo = key(-largest) - 1;
  while (distance(outLo, inLo) > 1) {
    const int64_t mid = static_cast<int64_t>(static_cast<uint64_t>(inLo) - distance(outLo, inLo) / 2);
    (inside(mid) ? inLo : outLo) = mid;
  }
  return {inLo, inHi};
}

struct Float32Key {
  using Raw = int32_t;
  static constexpr size_t kBytes = 4;
  static Raw At(const unsigned char* p) {
    const int32_t bits = LoadLe<int32_t>(p);
    const int32_t magnitude = bits & 0x7FFFFFFF;
    return bits < 0 ? -magnitude : magnitude;
  }
};
struct Float64Key {
  using Raw = int64_t;
  static constexpr size_t kBytes = 8;
  static Raw At(const unsigned char* p) {
    const int64_t bits = LoadLe<int64_t>(p);
    const int64_t magnitude = bits & INT64_MAX;
    return bits < 0 ? -magnitude : magnitude;
  }
};

// How each encoding's values enter the searches: the raw value the plain
// search compares (floats by magnitude), and the one a band compares (floats
// by order key), with the type of its band.
template <class T>
struct PlainValues {
  using Raw = int32_t;
  static constexpr size_t kBytes = T::kBytes;
  static Raw At(const unsigned char* p) { return T::Load(p); }
};
template <>
struct PlainValues<encoding::Float32> : Float32Magnitude {};
template <>
struct PlainValues<encoding::Float64> : Float64Magnitude {};

template <class T>
struct BandValues : PlainValues<T> {};
template <>
struct BandValues<encoding::Float32> : Float32Key {};
template <>
struct BandValues<encoding::Float64> : Float64Key {};

// 8- and 16-bit PCM go through the vector searches.
template <class T>
constexpr bool kVectorSearched = std::is_same<T, encoding::Unsigned8>::value || std::is_same<T, encoding::Signed16>::value;

// The raw type of a band: the stored type for the vector searches, else the band values'.
template <class T>
using BandRaw = std::conditional_t<std::is_same<T, encoding::Unsigned8>::value, uint8_t,
                                   std::conditional_t<std::is_same<T, encoding::Signed16>::value, int16_t,
                                                      typename BandValues<T>::Raw>>;

// A band per channel, repeated so that a group of values starting at any
// phase finds its bounds in one stretch (see BandPattern).
template <class Raw>
struct Pattern {
  std::vector<Raw> lo, hi;  ///< entries for kPatternSpan + channels values
  size_t channels = 1;      ///< the period

  void Fill(const std::vector<RawBand>& bands) {
    channels = bands.size();
    lo.resize(channels + kPatternSpan);
    hi.resize(channels + kPatternSpan);
    for (size_t k = 0; k < lo.size(); ++k) {
      lo[k] = static_cast<Raw>(bands[k % channels].lo);
      hi[k] = static_cast<Raw>(bands[k % channels].hi);
    }
  }
  BandPattern AsBand() const {
    return {reinterpret_cast<const unsigned char*>(lo.data()), reinterpret_cast<const unsigned char*>(hi.data()),
            static_cast<uint32_t>(channels)};
  }
};

// 8- and 16-bit values through the vector band searches.
struct VectorBand {
  const unsigned char* values;
  const BandSearches* searches;
  BandPattern band;
  size_t FirstInside(size_t from, size_t to) const { return searches->firstInside(values, from, to, band); }
  size_t FirstOutside(size_t from, size_t to) const { return searches->firstOutside(values, from, to, band); }
  size_t LastOutside(size_t from, size_t to) const { return searches->lastOutside(values, from, to, band); }
};

// The searches of a band tested a value at a time and a group of `kGroup`
// values at a time: `Band` gives Outside(i) and GroupOutside(first).
template <class Band, size_t kGroup>
struct GroupedSearches {
  size_t FirstInside(size_t from, size_t to) const {
    for (size_t i = from; i < to; ++i) {
      if (!Self().Outside(i)) return i;
    }
    return kNoValue;
  }
  size_t FirstOutside(size_t from, size_t to) const {
    size_t i = from;
    while (i + kGroup <= to && !Self().GroupOutside(i)) i += kGroup;
    for (; i < to; ++i) {
      if (Self().Outside(i)) return i;
    }
    return kNoValue;
  }
  size_t LastOutside(size_t from, size_t to) const {
    size_t j = to;
    while (j >= from + kGroup && !Self().GroupOutside(j - kGroup)) j -= kGroup;
    for (; j > from; --j) {
      if (Self().Outside(j - 1)) return j - 1;
    }
    return kNoValue;
  }

 private:
  const Band& Self() const { return static_cast<const Band&>(*this); }
};

// 24-bit values, a group at a time through the vector search.
struct Band24 : GroupedSearches<Band24, kGroup24> {
  const unsigned char* values;
  const int32_t* lo;
  const int32_t* hi;
  size_t channels;
  AnyOutside24Banded anyOutside;

  bool Outside(size_t i) const {
    const int32_t v = LeSigned24(values + 3 * i);
    const size_t p = i % channels;
    return v < lo[p] || v > hi[p];
  }
  bool GroupOutside(size_t i) const {
    const size_t p = i % channels;
    return anyOutside(values + 3 * i, lo + p, hi + p);
  }
};

// 32-bit integers and float keys, a group at a time without branches.
constexpr size_t kWideGroup = 32;
template <class Values>
struct WideBand : GroupedSearches<WideBand<Values>, kWideGroup> {
  using Raw = typename Values::Raw;
  using Unsigned = std::make_unsigned_t<Raw>;
  static constexpr size_t kGroup = kWideGroup;
  const unsigned char* values;
  const Raw* lo;
  const Raw* hi;
  size_t channels;

  bool Outside(size_t i) const {
    const Raw v = Values::At(values + i * Values::kBytes);
    const size_t p = i % channels;
    return v < lo[p] || v > hi[p];
  }
  bool GroupOutside(size_t from) const {
    const size_t p = from % channels;
    const Raw* l = lo + p;
    const Raw* h = hi + p;
    Unsigned any = 0;
    for (size_t k = 0; k < kGroup; ++k) {
      const Raw v = Values::At(values + (from + k) * Values::kBytes);
      const Unsigned offset = static_cast<Unsigned>(static_cast<Unsigned>(v) - static_cast<Unsigned>(l[k]));
      const Unsigned span = static_cast<Unsigned>(static_cast<Unsigned>(h[k]) - static_cast<Unsigned>(l[k]));
      any |= offset > span ? Unsigned{1} : Unsigned{0};
    }
    return any != 0;
  }
};

// One segment of the frame state machine. Before its first loud frame the
// state depends on the segments before it; from there on it is its own.
struct FrameScan {
  enum class Mode { kHead, kSound, kSilence };
  Mode mode = Mode::kHead;
  uint64_t firstLoud = 0;          ///< the segment's first loud frame, past kHead
  uint64_t headQuiet = kNoFrame;   ///< the first quiet frame before it (in the whole segment while kHead)
  uint64_t last = 0;               ///< kSound: the last loud frame
  uint64_t cleanTo = 0;            ///< frames from last + 1 (kSound) or start (kSilence) up to here are not loud
  uint64_t quietAt = kNoFrame;     ///< kSound: the first quiet frame after last, once found
  uint64_t quietFrom = 0;          ///< kSound: frames from last + 1 up to here hold no quiet frame
  uint64_t start = 0;              ///< kSilence: its first frame
  std::vector<FrameRun> closed;    ///< silences of at least the minimum run, closed inside the segment
};

uint64_t SaturatingSum(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Feeds one block of frames [blockStart, blockStart + frames) to the state
// machine. Only runs of at least `minRun` frames are followed: after a loud
// frame L, the next minRun frames are probed backwards for a loud one first,
// as the plain search does with values.
template <class Quiet, class NotLoud>
void FeedFrames(FrameScan& scan, const Quiet& quiet, const NotLoud& notLoud, uint64_t blockStart, size_t frames,
                size_t channels, uint64_t minRun) {
  const uint64_t blockEnd = blockStart + frames;
  const auto at = [&](uint64_t frame) { return static_cast<size_t>((frame - blockStart) * channels); };
  const auto frameOf = [&](size_t value) { return blockStart + value / channels; };
  // The first frame in [from, to) whose counted values are all quiet.
  const auto firstQuiet = [&](uint64_t from, uint64_t to) {
    while (from < to) {
      const size_t v = quiet.FirstInside(at(from), at(to));
      if (v == kNoValue) return kNoFrame;
      const uint64_t f = frameOf(v);
      if (quiet.FirstOutside(at(f), at(f + 1)) == kNoValue) return f;
      from = f + 1;
    }
    return kNoFrame;
  };
  // A loud frame at `frame`, the last one before `clean` (frames up to there are not loud).
  const auto loudAt = [&](uint64_t frame, uint64_t clean) {
    scan.last = frame;
    scan.cleanTo = clean;
    if (scan.quietAt != kNoFrame && scan.quietAt <= frame) scan.quietAt = kNoFrame;
    scan.quietFrom = std::max(scan.quietFrom, frame + 1);
  };
  // Frames from cleanTo up to `to` must be not loud: true, with the state at
  // the last loud one, when one is; else cleanTo moves to `to`.
  const auto loudBefore = [&](uint64_t to) {
    if (scan.cleanTo >= to) return false;
    const size_t loud = notLoud.LastOutside(at(scan.cleanTo), at(to));
    if (loud != kNoValue) {
      loudAt(frameOf(loud), to);
      return true;
    }
    scan.cleanTo = to;
    return false;
  };
  if (scan.mode == FrameScan::Mode::kHead) {
    const size_t loud = notLoud.FirstOutside(0, at(blockEnd));
    const uint64_t limit = loud == kNoValue ? blockEnd : frameOf(loud);
    if (scan.headQuiet == kNoFrame) scan.headQuiet = firstQuiet(blockStart, limit);
    if (loud == kNoValue) return;
    scan.firstLoud = limit;
    scan.mode = FrameScan::Mode::kSound;
    scan.last = limit;
    scan.cleanTo = scan.quietFrom = limit + 1;
    scan.quietAt = kNoFrame;
  }
  for (;;) {
    if (scan.mode == FrameScan::Mode::kSilence) {
      const size_t loud = notLoud.FirstOutside(at(scan.cleanTo), at(blockEnd));
      if (loud == kNoValue) {
        scan.cleanTo = blockEnd;
        return;
      }
      const uint64_t end = frameOf(loud);
      scan.closed.push_back({scan.start, end});
      scan.mode = FrameScan::Mode::kSound;
      scan.last = end;
      scan.cleanTo = scan.quietFrom = end + 1;
      scan.quietAt = kNoFrame;
      continue;
    }
    // The minRun frames after the last loud one must all be not loud.
    const uint64_t window = SaturatingSum(scan.last, minRun);
    if (scan.cleanTo <= window) {
      const uint64_t to = window >= blockEnd ? blockEnd : window + 1;
      if (loudBefore(to)) continue;
      if (scan.cleanTo <= window) {
        // The block ends first; what follows the last loud frame is kept
        // for the next block, or for the segment's end.
        if (scan.quietAt == kNoFrame && scan.quietFrom < blockEnd) {
          scan.quietAt = firstQuiet(scan.quietFrom, blockEnd);
          scan.quietFrom = scan.quietAt == kNoFrame ? blockEnd : scan.quietAt;
        }
        return;
      }
    }
    if (scan.quietAt == kNoFrame) {
      const uint64_t q = scan.quietFrom < blockEnd ? firstQuiet(scan.quietFrom, blockEnd) : kNoFrame;
      if (q == kNoFrame) {
        // No silence starts before the block ends: only the last loud frame matters.
        if (scan.cleanTo < blockEnd) {
          const size_t loud = notLoud.LastOutside(at(scan.cleanTo), at(blockEnd));
          if (loud != kNoValue) scan.last = frameOf(loud);
        }
        scan.cleanTo = scan.quietFrom = blockEnd;
        return;
      }
      scan.quietAt = scan.quietFrom = q;
    }
    const uint64_t needed = SaturatingSum(scan.quietAt, minRun);  // frames [quietAt, needed) must be not loud
    const uint64_t to = std::min(needed, blockEnd);
    if (loudBefore(to)) continue;
    if (scan.cleanTo < needed) return;
    scan.mode = FrameScan::Mode::kSilence;
    scan.start = scan.quietAt;
  }
}

// The silences of the state machine over all segments, joined across their
// boundaries (the first starts in sound, as before frame 0).
std::vector<FrameRun> JoinFrameScans(const std::vector<FrameScan>& scans, uint64_t totalFrames) {
  std::vector<FrameRun> raw;
  bool open = false;
  uint64_t openStart = 0;
  for (const FrameScan& scan : scans) {
    if (scan.mode == FrameScan::Mode::kHead) {
      if (!open && scan.headQuiet != kNoFrame) {
        open = true;
        openStart = scan.headQuiet;
      }
      continue;
    }
    if (open) {
      raw.push_back({openStart, scan.firstLoud});
    } else if (scan.headQuiet != kNoFrame) {
      raw.push_back({scan.headQuiet, scan.firstLoud});
    }
    raw.insert(raw.end(), scan.closed.begin(), scan.closed.end());
    open = false;
    if (scan.mode == FrameScan::Mode::kSilence) {
      open = true;
      openStart = scan.start;
    } else if (scan.quietAt != kNoFrame) {
      open = true;
      openStart = scan.quietAt;
    }
  }
  if (open) raw.push_back({openStart, totalFrames});
  return raw;
}

}  // namespace

bool Detection::Plain() const {
  return !rms && hysteresisDb == 0 && minSoundFrames == 0 && std::all_of(counted.begin(), counted.end(), [](bool c) { return c; }) &&
         std::all_of(centres.begin(), centres.end(), [](double c) { return c == 0; });
}

std::vector<FrameRun> JoinAndKeep(const std::vector<FrameRun>& raw, uint64_t minSoundFrames, uint64_t minFrames) {
  std::vector<FrameRun> joined;
  for (const FrameRun& run : raw) {
    if (run.end - run.start < minSoundFrames) continue;  // too short to part two sounds
    if (!joined.empty() && run.start < SaturatingSum(joined.back().end, minSoundFrames)) {
      joined.back().end = run.end;
    } else {
      joined.push_back(run);
    }
  }
  const uint64_t shortest = std::max<uint64_t>(1, minFrames);
  std::vector<FrameRun> kept;
  for (const FrameRun& run : joined) {
    if (run.end - run.start >= shortest) kept.push_back(run);
  }
  return kept;
}

uint64_t CeilFrames(double seconds, uint32_t sampleRate) {
  const double product = seconds * static_cast<double>(sampleRate);
  // A decimal such as 0.2 is stored a little off, and some builds (x87)
  // keep the product in extra precision: 0.2 × 8000 must still give 1600.
  const double nearest = std::round(product);
  const bool whole = std::fabs(product - nearest) <= 1e-12 * std::max(1.0, std::fabs(product));
  const double frames = whole ? nearest : std::ceil(product);
  if (!(frames > 0)) return 0;
  if (frames >= 1.8e19) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(frames);
}

uint64_t MinSilenceFrames(double seconds, uint32_t sampleRate) {
  return std::max<uint64_t>(1, CeilFrames(seconds, sampleRate));
}

struct SilenceSearch::State {
  SampleEncoding encoding;         ///< how the values are stored
  uint64_t channels;               ///< values per frame
  uint64_t totalValues;            ///< values in the whole data
  uint64_t minFrames;              ///< shortest silence, in frames
  uint64_t minRun;                 ///< values such a silence spans at least
  bool nothingSilent = false;      ///< the threshold admits no value
  SampleRange narrow{};            ///< not-loud raw values of 8- and 16-bit data
  const ValueSearches* searches = nullptr;  ///< vector searches for 8- and 16-bit data
  Signed24Finder s24{nullptr, 0, 0, nullptr};
  std::tuple<WideFinder<PlainValues<encoding::Signed32>>, WideFinder<PlainValues<encoding::Float32>>,
             WideFinder<PlainValues<encoding::Float64>>, WideFinder<PlainValues<encoding::MuLaw>>,
             WideFinder<PlainValues<encoding::ALaw>>>
      wide;  ///< the plain searches of the other encodings, each by its values' type
  std::vector<SegmentScan> scans;  ///< one per segment, in frame order

  // With any detection option beyond the threshold:
  bool general = false;            ///< frames go through the state machine with a band per channel
  uint64_t minSoundFrames = 0;     ///< shorter sound between silences joins them
  uint64_t minRunFrames = 1;       ///< shortest raw silence worth following in a segment
  // Bands by raw type: 8- and 16-bit; 24- and 32-bit, float keys, and µ-law
  // and A-law as linear values; double keys.
  using Patterns = std::tuple<Pattern<uint8_t>, Pattern<int16_t>, Pattern<int32_t>, Pattern<int64_t>>;
  Patterns quiet, notLoud;                ///< the quiet band and the band that is not loud, per channel
  const BandSearches* bandSearches = nullptr;  ///< vector band searches for 8- and 16-bit data
  AnyOutside24Banded anyOutside24 = nullptr;   ///< vector group test for 24-bit data
  std::vector<FrameScan> frameScans;            ///< one per segment, in frame order
  bool headTaken = false;  ///< TakeRawSilences has handed out the silence before the first loud frame
  std::unique_ptr<RmsSearch> rms;               ///< with --measure rms: the window search instead

  void SetUpGeneral(const Detection& detection);
};

void SilenceSearch::State::SetUpGeneral(const Detection& detection) {
  general = true;
  minSoundFrames = detection.minSoundFrames;
  minRunFrames = minSoundFrames > 0 ? minSoundFrames : minFrames;
  frameScans.resize(scans.size());
  const double a = std::pow(10.0, detection.thresholdDb / 20.0);
  const double b = std::pow(10.0, (detection.thresholdDb + std::max(0.0, detection.hysteresisDb)) / 20.0);
  std::vector<RawBand> quietBands, notLoudBands;
  for (size_t c = 0; c < channels; ++c) {
    const bool counts = detection.counted.empty() || (c < detection.counted.size() && detection.counted[c]);
    const double centre = c < detection.centres.size() ? detection.centres[c] : 0.0;
    auto band = [&](double amplitude) -> RawBand {
      return WithEncoding(encoding, [&](auto traits) -> RawBand {
        using T = decltype(traits);
        if constexpr (T::kKind == encoding::Kind::kFloat) {
          using Key = typename BandValues<T>::Raw;
          if (!counts) return RawBand{std::numeric_limits<Key>::min(), std::numeric_limits<Key>::max()};
          if constexpr (std::is_same<typename T::Raw, float>::value) {
            return FloatBand<float>(amplitude, centre, FloatKey);
          } else {
            return FloatBand<double>(amplitude, centre, DoubleKey);
          }
        } else {
          // Integers, and µ-law and A-law as the 16-bit linear values the tables give.
          if (!counts) return RawBand{T::kStoredMin, T::kStoredMax};
          return IntegerBand(amplitude, centre, T::kBits, T::kOffsetBinary, T::kStoredMin, T::kStoredMax);
        }
      });
    };
    quietBands.push_back(band(a));
    notLoudBands.push_back(band(b));
    if (quietBands.back().lo > quietBands.back().hi) nothingSilent = true;
  }
  if (nothingSilent) return;
  WithEncoding(encoding, [&](auto traits) {
    using T = decltype(traits);
    std::get<Pattern<BandRaw<T>>>(quiet).Fill(quietBands);
    std::get<Pattern<BandRaw<T>>>(notLoud).Fill(notLoudBands);
    if constexpr (std::is_same<T, encoding::Unsigned8>::value) bandSearches = &BestSampleSearch().banded8;
    if constexpr (std::is_same<T, encoding::Signed16>::value) bandSearches = &BestSampleSearch().banded16;
  });
  anyOutside24 = BestSampleSearch().anyOutside24Banded;
}

SilenceSearch::SilenceSearch(const WavLayout& layout, double thresholdDb, uint64_t minFrames, size_t segments)
    : state_(new State) {
  State& s = *state_;
  s.encoding = layout.encoding;
  s.channels = std::max<uint64_t>(1, layout.channels);
  s.totalValues = layout.frames * s.channels;
  s.minFrames = std::max<uint64_t>(1, minFrames);
  s.minRun = SaturatingProduct(s.minFrames, s.channels);
  s.scans.resize(std::max<size_t>(1, segments));
  const double amplitude = std::pow(10.0, thresholdDb / 20.0);
  bool any = amplitude > 0;
  WithEncoding(s.encoding, [&](auto traits) {
    using T = decltype(traits);
    const int64_t centre = T::kOffsetBinary ? 128 : 0;
    if constexpr (kVectorSearched<T>) {
      any = IntegerRange(amplitude, T::kBits, T::kStoredMin, T::kStoredMax, centre, s.narrow);
      s.searches = T::kBytes == 1 ? &ChosenSampleSearch().search->values8 : &ChosenSampleSearch().search->values16;
    } else if constexpr (std::is_same<T, encoding::Signed24>::value) {
      any = IntegerRange(amplitude, T::kBits, T::kStoredMin, T::kStoredMax, centre, s.s24);
      s.s24.anyOutside = ChosenSampleSearch().search->anyOutside24;
    } else if constexpr (T::kKind == encoding::Kind::kFloat) {
      auto& finder = std::get<WideFinder<PlainValues<T>>>(s.wide);
      if constexpr (std::is_same<typename T::Raw, float>::value) {
        if (any) finder.hi = FloatLimitBits(amplitude);
      } else {
        if (any) finder.hi = DoubleLimitBits(amplitude);
      }
    } else {
      any = IntegerRange(amplitude, T::kBits, T::kStoredMin, T::kStoredMax, centre, std::get<WideFinder<PlainValues<T>>>(s.wide));
    }
  });
  s.nothingSilent = !any;
}

SilenceSearch::SilenceSearch(const WavLayout& layout, const Detection& detection, uint64_t minFrames,
                             size_t segments)
    : SilenceSearch(layout, detection.thresholdDb, minFrames, segments) {
  if (detection.rms) {
    state_->rms.reset(new RmsSearch(layout, detection, minFrames, state_->scans.size()));
    state_->nothingSilent = state_->rms->NothingSilent();
  } else if (!detection.Plain()) {
    state_->nothingSilent = false;
    state_->SetUpGeneral(detection);
  }
}

SilenceSearch::~SilenceSearch() = default;

bool SilenceSearch::NothingSilent() const { return state_->nothingSilent; }

void SilenceSearch::Feed(size_t segment, const unsigned char* block, size_t frames, uint64_t firstFrame) {
  State& s = *state_;
  if (s.nothingSilent) return;
  if (s.rms) {
    s.rms->Feed(segment, block, frames, firstFrame);
    return;
  }
  if (s.general) {
    FrameScan& scan = s.frameScans[segment];
    const size_t channels = static_cast<size_t>(s.channels);
    auto feed = [&](const auto& quiet, const auto& notLoud) {
      FeedFrames(scan, quiet, notLoud, firstFrame, frames, channels, s.minRunFrames);
    };
    WithEncoding(s.encoding, [&](auto traits) {
      using T = decltype(traits);
      const auto& quiet = std::get<Pattern<BandRaw<T>>>(s.quiet);
      const auto& notLoud = std::get<Pattern<BandRaw<T>>>(s.notLoud);
      if constexpr (kVectorSearched<T>) {
        feed(VectorBand{block, s.bandSearches, quiet.AsBand()}, VectorBand{block, s.bandSearches, notLoud.AsBand()});
      } else if constexpr (std::is_same<T, encoding::Signed24>::value) {
        feed(Band24{{}, block, quiet.lo.data(), quiet.hi.data(), channels, s.anyOutside24},
             Band24{{}, block, notLoud.lo.data(), notLoud.hi.data(), channels, s.anyOutside24});
      } else {
        feed(WideBand<BandValues<T>>{{}, block, quiet.lo.data(), quiet.hi.data(), channels},
             WideBand<BandValues<T>>{{}, block, notLoud.lo.data(), notLoud.hi.data(), channels});
      }
    });
    return;
  }
  SegmentScan& scan = s.scans[segment];
  const uint64_t blockStart = firstFrame * s.channels;
  const size_t count = static_cast<size_t>(frames * s.channels);
  auto with = [&](auto finder) {
    finder.values = block;
    FeedSegment(scan, finder, blockStart, count, s.minRun);
  };
  WithEncoding(s.encoding, [&](auto traits) {
    using T = decltype(traits);
    if constexpr (kVectorSearched<T>) {
      FeedSegment(scan, LoudSamples{block, s.searches, s.narrow}, blockStart, count, s.minRun);
    } else if constexpr (std::is_same<T, encoding::Signed24>::value) {
      with(s.s24);
    } else {
      with(std::get<WideFinder<PlainValues<T>>>(s.wide));
    }
  });
}

std::vector<FrameRun> SilenceSearch::Finish() const {
  const State& s = *state_;
  if (s.nothingSilent || s.totalValues == 0) return {};
  if (s.rms) return s.rms->Finish(s.totalValues / s.channels);
  if (s.general) return JoinAndKeep(JoinFrameScans(s.frameScans, s.totalValues / s.channels), s.minSoundFrames, s.minFrames);
  return JoinRuns(s.scans, s.channels, s.totalValues, s.minFrames);
}

bool SilenceSearch::HopefulRawSilences(std::vector<FrameRun>& closed, uint64_t& open) {
  State& s = *state_;
  if (!s.rms || s.nothingSilent) return false;
  open = s.rms->HopefulRawSilences(closed);
  return true;
}

uint64_t SilenceSearch::TakeLastRawSilences(std::vector<FrameRun>& closed, uint64_t fed) {
  State& s = *state_;
  if (s.rms && !s.nothingSilent) return s.rms->TakeLastRawSilences(closed, fed);
  uint64_t frontier = 0;
  return TakeRawSilences(closed, fed, frontier);
}

uint64_t SilenceSearch::TakeRawSilences(std::vector<FrameRun>& closed, uint64_t fed, uint64_t& frontier) {
  State& s = *state_;
  frontier = fed;
  if (s.nothingSilent) return kNoOpenSilence;
  if (s.rms) return s.rms->TakeRawSilences(closed, frontier);
  if (s.general) {
    FrameScan& scan = s.frameScans[0];
    if (scan.mode == FrameScan::Mode::kHead) return scan.headQuiet;
    if (!s.headTaken && scan.headQuiet != kNoFrame) closed.push_back({scan.headQuiet, scan.firstLoud});
    s.headTaken = true;
    closed.insert(closed.end(), scan.closed.begin(), scan.closed.end());
    scan.closed.clear();
    return scan.mode == FrameScan::Mode::kSilence ? scan.start : scan.quietAt;
  }
  SegmentScan& scan = s.scans[0];
  if (!scan.sawLoud) return 0;
  // As JoinRuns: a loud value makes its whole frame loud.
  const auto inFrames = [&](uint64_t start, uint64_t end) {
    const uint64_t first = (start + s.channels - 1) / s.channels, last = end / s.channels;
    if (last > first) closed.push_back({first, last});
  };
  if (!s.headTaken) inFrames(0, scan.firstLoud);
  s.headTaken = true;
  for (const ValueRun& run : scan.closed) inFrames(run.start, run.end);
  scan.closed.clear();
  return (static_cast<uint64_t>(scan.runs.lastLoud + 1) + s.channels - 1) / s.channels;
}

void SilenceSearch::EndAt(uint64_t frames) {
  state_->totalValues = std::min(state_->totalValues, frames * state_->channels);
}

namespace {

bool FindSilencesIn(ByteSource& source, const WavLayout& layout, const Detection& detection, uint64_t minFrames,
                    unsigned jobs, std::vector<FrameRun>& silences, std::string& error, WavLayout* settle) {
  silences.clear();
  const std::vector<FrameRun> segments = PlanSegments(layout, JobsFor(source, jobs), 1);
  SilenceSearch search(layout, detection, minFrames, segments.size());
  // A stream is read to its end all the same, to learn its length.
  if ((search.NothingSilent() && settle == nullptr) || layout.frames == 0) return true;
  auto feed = [&search](size_t segment, const unsigned char* block, size_t frames, uint64_t firstFrame) {
    search.Feed(segment, block, frames, firstFrame);
  };
  uint64_t framesRead = 0;
  if (!StreamSegments(source, layout, segments, feed, error, &framesRead)) return false;
  if (settle != nullptr) {
    SettleStreamLength(*settle, framesRead);
    search.EndAt(settle->frames);
  }
  silences = search.Finish();
  return true;
}

}  // namespace

bool FindSilences(Recording& recording, const Detection& detection, uint64_t minFrames, unsigned jobs,
                  std::vector<FrameRun>& silences, std::string& error) {
  std::unique_ptr<ByteSource> own;
  ByteSource* frames = recording.Frames(own, error);
  if (frames == nullptr) {
    silences.clear();
    return false;
  }
  WavLayout& layout = recording.Layout();
  return FindSilencesIn(*frames, layout, detection, minFrames, jobs, silences, error,
                        frames->IsStream() ? &layout : nullptr);
}

}  // namespace hush
