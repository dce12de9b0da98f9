// Window RMS from chunk sums of squares: each segment sums its squares a
// chunk at a time and settles the windows of a chunk together where the
// chunks bound them; where they do not, a sliding sum settles them one by
// one from the frames kept in a ring. The windows that cross a segment's
// edge are summed at the end, from the squares each segment kept of its
// first W − 1 frames and the frames its ring holds of its last ones.
// Windows become runs of frames (a quiet window makes its W frames quiet),
// and the state machine walks those runs.
#include "engine/window_rms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/little_endian.h"
#include "engine/sample_encoding.h"
#include "engine/sample_search.h"
#include "engine/silence_scan.h"

namespace hush {

namespace {

// 128 bits as two halves: the 32-bit Windows build has no native type.
struct Wide {
  uint64_t lo = 0;  ///< low 64 bits
  uint64_t hi = 0;  ///< high 64 bits
};
inline Wide operator+(Wide a, Wide b) {
  Wide r;
  r.lo = a.lo + b.lo;
  r.hi = a.hi + b.hi + (r.lo < a.lo ? 1 : 0);
  return r;
}
inline Wide operator-(Wide a, Wide b) {
  Wide r;
  r.lo = a.lo - b.lo;
  r.hi = a.hi - b.hi - (a.lo < b.lo ? 1 : 0);
  return r;
}
inline Wide& operator+=(Wide& a, Wide b) { return a = a + b; }
inline Wide& operator-=(Wide& a, Wide b) { return a = a - b; }
inline bool operator<=(Wide a, Wide b) { return a.hi < b.hi || (a.hi == b.hi && a.lo <= b.lo); }

template <class Acc>
Acc FromU64(uint64_t v) {
  if constexpr (std::is_same<Acc, Wide>::value) {
    return Wide{v, 0};
  } else {
    return v;
  }
}

template <class Acc>
Acc FromHalves(uint64_t high, uint64_t low) {
  if constexpr (std::is_same<Acc, Wide>::value) {
    return Wide{low, high};
  } else {
    return high != 0 ? std::numeric_limits<uint64_t>::max() : low;
  }
}

// ⌊y × 2^64⌋ for 0 ≤ y < 2^16.
Wide FixedSquare(double y) {
  const double scaled = std::ldexp(y, 64);
  if (scaled < 18446744073709551616.0) return Wide{static_cast<uint64_t>(scaled), 0};
  const double high = std::floor(std::ldexp(scaled, -64));
  // Both are whole numbers here; their difference has at most 52 bits.
  return Wide{static_cast<uint64_t>(scaled - std::ldexp(high, 64)), static_cast<uint64_t>(high)};
}

// A value this far from its centre (48 dB above full scale), a NaN or an
// infinity makes its windows loud.
constexpr double kLargestFraction = 256;

// Unsigned integers of 320 bits, for the bounds alone.
using Big = std::array<uint32_t, 10>;

Big TimesSmall(const Big& a, uint32_t m) {
  Big r{};
  uint64_t carry = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    const uint64_t t = static_cast<uint64_t>(a[i]) * m + carry;
    r[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  return r;
}

Big Plus(const Big& a, const Big& b) {
  Big r{};
  uint64_t carry = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    const uint64_t t = static_cast<uint64_t>(a[i]) + b[i] + carry;
    r[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  return r;
}

Big Times(const Big& a, uint64_t m) {
  const Big low = TimesSmall(a, static_cast<uint32_t>(m));
  const Big high = TimesSmall(a, static_cast<uint32_t>(m >> 32));
  Big shifted{};
  for (size_t i = 1; i < shifted.size(); ++i) shifted[i] = high[i - 1];
  return Plus(low, shifted);
}

size_t BitLength(const Big& a) {
  for (size_t i = a.size(); i-- > 0;) {
    if (a[i] != 0) {
      size_t bits = 32;
      while ((a[i] >> (bits - 1)) == 0) --bits;
      return 32 * i + bits;
    }
  }
  return 0;
}

Big ShiftedRight(const Big& a, size_t k) {
  Big r{};
  const size_t limbs = k / 32, bits = k % 32;
  for (size_t i = 0; i + limbs < a.size(); ++i) {
    uint64_t v = a[i + limbs] >> bits;
    if (bits != 0 && i + limbs + 1 < a.size()) v |= static_cast<uint64_t>(a[i + limbs + 1]) << (32 - bits);
    r[i] = static_cast<uint32_t>(v);
  }
  return r;
}

Big ShiftedLeft(const Big& a, size_t k) {
  Big r{};
  const size_t limbs = k / 32, bits = k % 32;
  for (size_t i = a.size(); i-- > limbs;) {
    uint64_t v = static_cast<uint64_t>(a[i - limbs]) << bits;
    if (bits != 0 && i > limbs) v |= a[i - limbs - 1] >> (32 - bits);
    r[i] = static_cast<uint32_t>(v);
  }
  return r;
}

Big MinusOne(Big a) {
  for (uint32_t& limb : a) {
    if (limb-- != 0) break;
  }
  return a;
}

}  // namespace

bool IntegerBelow(double x, uint64_t count, uint64_t& high, uint64_t& low) {
  if (!(x > 0) || count == 0) return false;
  high = low = std::numeric_limits<uint64_t>::max();
  if (std::isinf(x)) return true;
  // x = m × 2^e exactly, m a 53-bit integer.
  int exponent = 0;
  const double fraction = std::frexp(x, &exponent);
  const uint64_t m = static_cast<uint64_t>(std::ldexp(fraction, 53));
  const int e = exponent - 53;
  Big n{};
  n[0] = static_cast<uint32_t>(m);
  n[1] = static_cast<uint32_t>(m >> 32);
  n = Times(Times(n, m), count);  // count × m², below 2^170
  Big k;
  if (e >= 0) {
    // count × x² is a whole number: K is one less.
    if (BitLength(n) + 2 * static_cast<size_t>(e) > 128) return true;
    k = MinusOne(ShiftedLeft(n, 2 * static_cast<size_t>(e)));
  } else {
    // ⌈N / 2^s⌉ − 1 = ⌊(N − 1) / 2^s⌋ for N ≥ 1.
    const size_t s = 2 * static_cast<size_t>(-e);
    k = s >= 320 ? Big{} : ShiftedRight(MinusOne(n), s);
  }
  if (BitLength(k) > 128) return true;
  low = k[0] | static_cast<uint64_t>(k[1]) << 32;
  high = k[2] | static_cast<uint64_t>(k[3]) << 32;
  return true;
}

struct RmsSearch::Impl {
  virtual ~Impl() = default;
  virtual void Feed(size_t segment, const unsigned char* block, size_t frames, uint64_t firstFrame) = 0;
  virtual std::vector<FrameRun> Finish(uint64_t totalFrames) const = 0;
  // See RmsSearch::TakeRawSilences; with `ended`, TakeLastRawSilences.
  virtual uint64_t Take(std::vector<FrameRun>& closed, uint64_t& frontier, bool ended, uint64_t totalFrames) = 0;
  // See RmsSearch::HopefulRawSilences.
  virtual uint64_t Hopeful(std::vector<FrameRun>& closed) = 0;
  bool nothingQuiet = false;  ///< no window can be quiet
};

namespace {

// How a frame's square is taken.
struct SquareRule {
  std::vector<char> counted;    ///< per channel, whether it counts
  std::vector<double> centres;  ///< per channel, fraction of full scale
  bool all = true;              ///< every channel counts
};

// The sum of squares of one frame's counted values: of the raw integers,
// or (kFraction) of each value less its centre as a fraction of full
// scale, taken in double precision and truncated to a multiple of 2^-64
// (`bad` set for a value that makes its windows loud).
template <class T, class Acc, bool kFraction>
Acc FrameSquare(const unsigned char* frame, unsigned channels, const SquareRule& rule, uint64_t& bad) {
  constexpr size_t kBytes = T::kBytes;
  Acc sum{};
  if constexpr (!kFraction) {
    if (rule.all) {
      for (unsigned c = 0; c < channels; ++c) {
        const int64_t v = T::Load(frame + c * kBytes);
        sum += FromU64<Acc>(static_cast<uint64_t>(v * v));
      }
      return sum;
    }
  }
  for (unsigned c = 0; c < channels; ++c) {
    if (!rule.counted[c]) continue;
    if constexpr (kFraction) {
      const double x = T::kKind == encoding::Kind::kFloat
                           ? static_cast<double>(T::Load(frame + c * kBytes))
                           : static_cast<double>(T::Load(frame + c * kBytes)) / T::kFullScale;
      const double d = x - rule.centres[c];
      if (std::fabs(d) < kLargestFraction) {
        sum += FixedSquare(d * d);
      } else {
        ++bad;
      }
    } else {
      const int64_t v = T::Load(frame + c * kBytes);
      sum += FromU64<Acc>(static_cast<uint64_t>(v * v));
    }
  }
  return sum;
}

// The sum of squares of `values` 16-bit values: eight a step where SSE2 is
// there, else one.
uint64_t SquaresOf16Sse2(const unsigned char* p, size_t values) {
  uint64_t sum = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Pairs of squares in 32 bits (2^31 at most, read unsigned), then 64-bit lanes.
  const __m128i zero = _mm_setzero_si128();
  __m128i lanes = zero;
  for (; i + 8 <= values; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
    const __m128i pairs = _mm_madd_epi16(v, v);
    lanes = _mm_add_epi64(lanes, _mm_unpacklo_epi32(pairs, zero));
    lanes = _mm_add_epi64(lanes, _mm_unpackhi_epi32(pairs, zero));
  }
  uint64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), lanes);
  sum = halves[0] + halves[1];
#endif
  for (; i < values; ++i) {
    const int64_t v = LoadLe<int16_t>(p + 2 * i);
    sum += static_cast<uint64_t>(v * v);
  }
  return sum;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same, sixteen values a step, where the sample search chosen is AVX2's;
// the last fifteen at most as above.
__attribute__((target("avx2"))) uint64_t SquaresOf16Avx2(const unsigned char* p, size_t values) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i lanes = zero;
  size_t i = 0;
  for (; i + 16 <= values; i += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * i));
    const __m256i pairs = _mm256_madd_epi16(v, v);
    lanes = _mm256_add_epi64(lanes, _mm256_unpacklo_epi32(pairs, zero));
    lanes = _mm256_add_epi64(lanes, _mm256_unpackhi_epi32(pairs, zero));
  }
  uint64_t quarters[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(quarters), lanes);
  return quarters[0] + quarters[1] + quarters[2] + quarters[3] + SquaresOf16Sse2(p + 2 * i, values - i);
}

__attribute__((target("avx2"))) void ChunkSquares16Avx2(const unsigned char* p, size_t chunkValues, size_t count,
                                                       uint64_t* out) {
  for (size_t c = 0; c < count; ++c) out[c] = SquaresOf16Avx2(p + 2 * c * chunkValues, chunkValues);
}

bool Avx2Chosen() {
  static const bool avx2 = std::strcmp(ChosenSampleSearch().search->name, "avx2") == 0;
  return avx2;
}
#endif

// The sum of squares of `values` 16-bit values.
uint64_t SquaresOf16(const unsigned char* p, size_t values) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (Avx2Chosen()) return SquaresOf16Avx2(p, values);
#endif
  return SquaresOf16Sse2(p, values);
}

// The sums of squares of `count` runs of `chunkValues` 16-bit values, into out.
void ChunkSquares16(const unsigned char* p, size_t chunkValues, size_t count, uint64_t* out) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (Avx2Chosen()) return ChunkSquares16Avx2(p, chunkValues, count, out);
#endif
  for (size_t c = 0; c < count; ++c) out[c] = SquaresOf16Sse2(p + 2 * c * chunkValues, chunkValues);
}

// The squares of `frames` frames summed, and the loud-making frames among them.
template <class T, class Acc, bool kFraction>
Acc ChunkSquares(const unsigned char* frames, size_t count, unsigned channels, const SquareRule& rule,
                 uint64_t& bad) {
  if constexpr (!kFraction && std::is_same<T, encoding::Signed16>::value && std::is_same<Acc, uint64_t>::value) {
    if (rule.all) return SquaresOf16(frames, count * channels);
  }
  Acc sum{};
  for (size_t f = 0; f < count; ++f) {
    uint64_t b = 0;
    sum += FrameSquare<T, Acc, kFraction>(frames + f * channels * T::kBytes, channels, rule, b);
    bad += b != 0 ? 1 : 0;
  }
  return sum;
}

// Frame runs [start, end) that windows of `width` frames cover: windows
// [first, last) added in order.
inline void AddWindows(std::vector<FrameRun>& runs, uint64_t first, uint64_t last, uint64_t width) {
  if (first >= last) return;
  if (!runs.empty() && first <= runs.back().end) {
    runs.back().end = last - 1 + width;
  } else {
    runs.push_back({first, last - 1 + width});
  }
}

// Sorted, with overlapping and touching runs joined.
std::vector<FrameRun> Merged(std::vector<FrameRun> runs) {
  std::sort(runs.begin(), runs.end(), [](const FrameRun& x, const FrameRun& y) { return x.start < y.start; });
  std::vector<FrameRun> out;
  for (const FrameRun& run : runs) {
    if (!out.empty() && run.start <= out.back().end) {
      out.back().end = std::max(out.back().end, run.end);
    } else {
      out.push_back(run);
    }
  }
  return out;
}

// The state machine over the frames the windows cover, from frame
// `position`: in sound, a quiet frame starts a silence; it ends at the first
// loud frame, where the not-loud run that holds it ends (quiet frames are
// never loud). Frames from `decided` on may still change as windows come,
// unless `ended`: a silence whose end reaches them stays open. Appends the
// closed silences to `raw` and moves `position` past them; returns the open
// one's start, with `through` the end of its frames known not to be loud.
uint64_t WalkRuns(const std::vector<FrameRun>& quiet, const std::vector<FrameRun>& notLoud, uint64_t decided,
                  uint64_t n, bool ended, uint64_t& position, std::vector<FrameRun>& raw, uint64_t& through) {
  size_t k = 0;
  for (const FrameRun& run : quiet) {
    if (run.end <= position) continue;
    const uint64_t start = std::max(run.start, position);
    // Frames before it may still turn quiet: its start is not known yet.
    if (start >= decided) break;
    while (k < notLoud.size() && notLoud[k].end <= start) ++k;
    const uint64_t end = k < notLoud.size() ? std::min(notLoud[k].end, n) : n;
    if (!ended && end >= decided) {
      through = end;
      return start;
    }
    raw.push_back({start, end});
    position = end;
  }
  return SilenceSearch::kNoOpenSilence;
}

// Drops the runs that end at or before `position`.
void DropBefore(std::vector<FrameRun>& runs, uint64_t position) {
  size_t k = 0;
  while (k < runs.size() && runs[k].end <= position) ++k;
  runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(k));
}

uint64_t PowerOfTwoAtLeast(uint64_t n) {
  uint64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Each segment is cut into chunks of B frames; the windows that start in
// chunk j are settled together when the chunks they span are summed: all
// quiet when even the chunks they touch sum below the quiet bound, all
// loud when the chunks inside every one of them sum above the loud bound,
// and one by one, by a sliding sum, only where neither holds (the edges of
// pauses). Speech is mostly sound or pause, so most chunks cost their sum alone.
template <class Acc, bool kFraction>
struct RmsImpl : RmsSearch::Impl {
  SampleEncoding encoding;        ///< how the values are stored
  unsigned channels = 1;          ///< values per frame
  size_t frameBytes = 1;          ///< bytes per frame
  uint64_t width = 1;             ///< W, frames per window
  uint64_t chunk = 1;             ///< B, frames per chunk
  uint64_t inside = 0;            ///< m = ⌊W / B⌋: chunks from the start of a window's chunk
  uint64_t span = 0;              ///< u = ⌈(W − 1) / B⌉: chunks after a group's own that its windows reach
  uint64_t ringFrames = 1;        ///< raw frames a segment keeps (a power of two)
  uint64_t prefixSlots = 1;       ///< chunk prefix sums a segment keeps (a power of two)
  uint64_t minFrames = 1;         ///< shortest silence, frames
  uint64_t minSoundFrames = 0;    ///< shorter sound between silences joins them
  uint64_t shortestKept = 1;      ///< K: a raw silence shorter than this frames joins nothing and is dropped
  bool skipsLoud = false;         ///< loud stretches are probed every K frames instead of settled window by window
  uint64_t countedChannels = 1;   ///< values of a frame that count
  double quietX = 0, loudX = 0;   ///< a and b in the units the squares are of
  SquareRule rule;
  bool anyNotLoud = false;        ///< some window sum is not loud
  Acc quietMax{}, notLoudMax{};   ///< window sums up to these are quiet, not loud

  struct Segment {
    bool started = false;               ///< fed at least one block
    uint64_t first = 0;                 ///< its first frame
    uint64_t fed = 0;                   ///< frames fed so far
    std::vector<unsigned char> ring;    ///< raw bytes of its last ringFrames frames, by (frame − first) mod ringFrames
    std::vector<Acc> head;              ///< squares of its first W − 1 frames
    std::vector<unsigned char> headBad; ///< the same: the frame makes its windows loud
    std::vector<Acc> prefix;            ///< P_k, the squares of chunks 0 … k − 1, by k mod prefixSlots (modulo the type)
    std::vector<uint64_t> badPrefix;    ///< the same of loud-making frames
    uint64_t chunks = 0;                ///< chunks summed
    Acc open{};                         ///< the squares of the chunk being summed
    uint64_t openBad = 0;               ///< its loud-making frames
    uint64_t openFrames = 0;            ///< its frames so far
    std::vector<FrameRun> quiet, notLoud;  ///< frames that its quiet (not loud) windows cover
    std::vector<Acc> batch;             ///< a block's chunk sums, where they are summed in one go
    std::vector<unsigned char> summed;  ///< the same: 1 where batch holds the chunk's sum
    std::vector<unsigned char> skipped; ///< the same: 1 where the chunk lies between two loud frames K apart
    uint64_t nextProbe = 0;             ///< the next frame (from its first) to test for loudness
    bool anchored = false;              ///< `anchor` holds a loud frame that later probes may pair with
    uint64_t anchor = 0;                ///< the last frame a probe found loud, from its first
  };
  std::vector<Segment> segments;
  uint64_t walked = 0;            ///< live, one segment: frames whose raw silences have been taken
  std::vector<FrameRun> scratchQuiet, scratchNotLoud;  ///< live: the runs with the windows not settled yet, reused
  bool scratchFresh = false;      ///< live: those runs are the last take's, not yet hoped over
  std::vector<Acc> suffixSums;    ///< live: squares of each window not read whole, over its frames read
  std::vector<uint64_t> suffixBad;  ///< the same: loud-making frames among them
  std::vector<FrameRun> hopeful;  ///< live: the raw silences from `walked` on if the frames to come were at their centres
  uint64_t hopefulOpen = UINT64_MAX;  ///< the one of them that would never end, from this frame

  // The bounds for windows of `values` counted values; false when none is quiet.
  bool Bounds(uint64_t values, Acc& quiet, Acc& notLoud, bool& anyLoudFree) const {
    uint64_t high = 0, low = 0;
    if (!IntegerBelow(quietX, values, high, low)) return false;
    quiet = FromHalves<Acc>(high, low);
    anyLoudFree = IntegerBelow(loudX, values, high, low);
    notLoud = FromHalves<Acc>(high, low);
    return true;
  }

  void Classify(std::vector<FrameRun>& quiet, std::vector<FrameRun>& notLoud, uint64_t p, const Acc& sum,
                uint64_t bad) const {
    if (bad != 0) return;
    if (sum <= quietMax) AddWindows(quiet, p, p + 1, width);
    if (anyNotLoud && sum <= notLoudMax) AddWindows(notLoud, p, p + 1, width);
  }

  // Frame k of segment `s` (counted from its first): in the block from
  // `blockK` on, else in the ring.
  const unsigned char* At(const Segment& s, const unsigned char* block, uint64_t blockK, uint64_t k) const {
    if (block != nullptr && k >= blockK) return block + static_cast<size_t>(k - blockK) * frameBytes;
    return s.ring.data() + static_cast<size_t>(k & (ringFrames - 1)) * frameBytes;
  }

  // The squares of frames [from, to) of `s`, and the loud-making frames among them.
  template <class T>
  Acc Squares(const Segment& s, const unsigned char* block, uint64_t blockK, uint64_t from, uint64_t to,
              uint64_t& bad) const {
    Acc sum{};
    for (uint64_t k = from; k < to; ++k) {
      uint64_t b = 0;
      sum += FrameSquare<T, Acc, kFraction>(At(s, block, blockK, k), channels, rule, b);
      bad += b != 0 ? 1 : 0;
    }
    return sum;
  }

  // Windows starting at frames [from, to) of `s`, one by one, into the
  // runs of frames their quiet (not loud) windows cover.
  template <class T>
  void Exact(const Segment& s, const unsigned char* block, uint64_t blockK, uint64_t from, uint64_t to,
             std::vector<FrameRun>& quiet, std::vector<FrameRun>& notLoud) const {
    if (from >= to) return;
    uint64_t bad = 0;
    const Acc sum = Squares<T>(s, block, blockK, from, from + width, bad);
    Slide<T>(s, block, blockK, from, to, sum, bad, quiet, notLoud);
  }

  // The same, given the first window's squares and loud-making frames.
  // Runs of quiet (not loud) windows are added whole.
  template <class T>
  void Slide(const Segment& s, const unsigned char* block, uint64_t blockK, uint64_t from, uint64_t to, Acc sum,
             uint64_t bad, std::vector<FrameRun>& quiet, std::vector<FrameRun>& notLoud) const {
    const auto square = [&](uint64_t k, uint64_t& b) {
      return FrameSquare<T, Acc, kFraction>(At(s, block, blockK, k), channels, rule, b);
    };
    constexpr uint64_t kNone = UINT64_MAX;
    uint64_t quietFrom = kNone, notLoudFrom = kNone;
    for (uint64_t p = from; p < to; ++p) {
      if (p > from) {
        uint64_t in = 0, out = 0;
        sum += square(p + width - 1, in);
        sum -= square(p - 1, out);
        bad = bad + (in != 0 ? 1 : 0) - (out != 0 ? 1 : 0);
      }
      const bool isQuiet = bad == 0 && sum <= quietMax;
      const bool isNotLoud = bad == 0 && anyNotLoud && sum <= notLoudMax;
      if (isQuiet && quietFrom == kNone) {
        quietFrom = p;
      } else if (!isQuiet && quietFrom != kNone) {
        AddWindows(quiet, s.first + quietFrom, s.first + p, width);
        quietFrom = kNone;
      }
      if (isNotLoud && notLoudFrom == kNone) {
        notLoudFrom = p;
      } else if (!isNotLoud && notLoudFrom != kNone) {
        AddWindows(notLoud, s.first + notLoudFrom, s.first + p, width);
        notLoudFrom = kNone;
      }
    }
    if (quietFrom != kNone) AddWindows(quiet, s.first + quietFrom, s.first + to, width);
    if (notLoudFrom != kNone) AddWindows(notLoud, s.first + notLoudFrom, s.first + to, width);
  }

  // The windows that start in chunk j, once chunks j … j + u are summed.
  template <class T>
  void Settle(Segment& s, const unsigned char* block, uint64_t blockK, uint64_t j) const {
    const auto p = [&](uint64_t k) { return s.prefix[static_cast<size_t>(k & (prefixSlots - 1))]; };
    const auto b = [&](uint64_t k) { return s.badPrefix[static_cast<size_t>(k & (prefixSlots - 1))]; };
    const uint64_t from = j * chunk, to = from + chunk;
    const Acc touched = p(j + span + 1) - p(j);
    const uint64_t touchedBad = b(j + span + 1) - b(j);
    const bool within = inside >= 2;
    const Acc held = within ? p(j + inside) - p(j + 1) : Acc{};
    const uint64_t heldBad = within ? b(j + inside) - b(j + 1) : 0;
    if (touchedBad == 0 && touched <= quietMax) {
      AddWindows(s.quiet, s.first + from, s.first + to, width);
      if (anyNotLoud) AddWindows(s.notLoud, s.first + from, s.first + to, width);
    } else if (heldBad != 0 || !anyNotLoud || !(held <= notLoudMax)) {
      // Every window is loud.
    } else if (touchedBad == 0 && !(held <= quietMax) && touched <= notLoudMax) {
      AddWindows(s.notLoud, s.first + from, s.first + to, width);
    } else {
      // The first window from the chunk sums and the frames past its last whole chunk.
      uint64_t bad = b(j + inside) - b(j);
      const Acc sum = p(j + inside) - p(j) + Squares<T>(s, block, blockK, from + inside * chunk, from + width, bad);
      Slide<T>(s, block, blockK, from, to, sum, bad, s.quiet, s.notLoud);
    }
  }

  // Sums the batch's chunks from `c` on that are neither summed nor skipped, up to the next that is.
  void SumChunks(Segment& s, const unsigned char* first, size_t c, size_t whole) const {
    size_t e = c + 1;
    while (e < whole && !s.summed[e] && !s.skipped[e]) ++e;
    const size_t chunkValues = static_cast<size_t>(chunk) * channels;
    ChunkSquares16(first + 2 * c * chunkValues, chunkValues, e - c, s.batch.data() + c);
    std::fill(s.summed.begin() + static_cast<std::ptrdiff_t>(c), s.summed.begin() + static_cast<std::ptrdiff_t>(e), 1);
  }

  // Whether frame q of the batch from frame `base` is loud: no window that
  // holds it lies below the loud bound. The windows that start in one chunk
  // are bounded below by the chunks that all of them hold; only where that
  // bound is not loud are they summed one by one.
  template <class T>
  bool ProbeLoud(Segment& s, const unsigned char* first, uint64_t base, uint64_t q) const {
    if (!anyNotLoud) return true;
    const uint64_t baseChunk = base / chunk;
    const size_t aLo = static_cast<size_t>((q + 1 - width) / chunk - baseChunk);
    const size_t aHi = static_cast<size_t>(q / chunk - baseChunk);
    const size_t reach = static_cast<size_t>(inside);  // chunks from a window's first chunk to past those it holds
    for (size_t c = aLo + 1; c < aHi + reach; ++c) {
      if (!s.summed[c]) SumChunks(s, first, c, aHi + reach);
    }
    const auto at = [&](uint64_t f) { return first + static_cast<size_t>(f - base) * frameBytes; };
    Acc held{};
    for (size_t c = aLo + 1; c < aLo + reach; ++c) held += s.batch[c];
    // The window from frame `summedFrom` sums to `sum`, when `summed`: the
    // next chunk's first window slides on from it instead of being summed anew.
    Acc sum{};
    bool summed = false;
    uint64_t summedFrom = 0;
    for (size_t a = aLo; a <= aHi; ++a) {
      if (a > aLo) held = held - s.batch[a] + s.batch[a + reach - 1];
      if (!(held <= notLoudMax)) continue;
      const uint64_t from = std::max<uint64_t>((a + baseChunk) * chunk, q + 1 - width);
      const uint64_t to = std::min<uint64_t>((a + baseChunk + 1) * chunk, q + 1);
      for (uint64_t p = from; p < to; ++p) {
        if (summed && summedFrom + 1 == p) {
          uint64_t unused = 0;
          sum += FrameSquare<T, Acc, kFraction>(at(p + width - 1), channels, rule, unused);
          sum -= FrameSquare<T, Acc, kFraction>(at(p - 1), channels, rule, unused);
        } else {
          sum = SquaresOf16(at(p), static_cast<size_t>(width) * channels);
        }
        summed = true;
        summedFrom = p;
        if (sum <= notLoudMax) return false;
      }
    }
    return true;
  }

  // Marks the chunks of a batch of `whole` chunks from frame `base` that lie
  // between two loud frames at most K apart. A raw silence between them is
  // shorter than K, so it is dropped; and a window holding one of their
  // frames either holds a loud frame or lies between the two, so it is loud
  // or does not matter. Through sound that is one probe every K frames
  // instead of every window. The last loud frame is carried to the next
  // batch, probed again near the batch's end so that it stays within K.
  template <class T>
  void SkipLoud(Segment& s, const unsigned char* first, uint64_t base, size_t whole) const {
    const uint64_t end = base + whole * chunk;
    const uint64_t baseChunk = base / chunk;
    // The last frame a probe can take: its windows' frames and chunk bounds lie in the batch.
    const uint64_t endChunk = end / chunk;
    if (endChunk < baseChunk + inside || end < base + 2 * width) return;
    const uint64_t lastProbe = std::min(end - width, (endChunk - inside + 1) * chunk - 1);
    const uint64_t firstProbe = base + width - 1;
    const uint64_t nearest = 2 * width;
    uint64_t q = std::max(s.nextProbe, firstProbe);
    bool anchored = s.anchored && q - s.anchor <= shortestKept;
    uint64_t anchor = s.anchor;
    const auto probe = [&](uint64_t at) {
      if (!ProbeLoud<T>(s, first, base, at)) return false;
      if (anchored) {
        const uint64_t from = std::max((anchor + chunk - 1) / chunk, baseChunk), to = (at + 1) / chunk;
        for (uint64_t k = from; k < to; ++k) s.skipped[static_cast<size_t>(k - baseChunk)] = 1;
      }
      anchored = true;
      anchor = at;
      return true;
    };
    while (q <= lastProbe) {
      if (probe(q)) {
        q += shortestKept;
      } else if (anchored && q - anchor >= 2 * nearest && anchor + (q - anchor) / 2 >= firstProbe) {
        // Sound ended within K: halve the reach, so that less sound is left unskipped.
        q = anchor + (q - anchor) / 2;
      } else {
        anchored = false;
        q += std::max<uint64_t>(1, shortestKept / 4);
      }
    }
    if (anchored && lastProbe >= anchor + nearest && !probe(lastProbe)) anchored = false;
    s.nextProbe = q;
    s.anchored = anchored;
    s.anchor = anchor;
  }

  template <class T>
  void FeedAs(Segment& s, const unsigned char* block, size_t frames) const {
    const uint64_t blockK = s.fed;
    for (size_t i = 0; i < frames && blockK + i + 1 < width; ++i) {
      uint64_t bad = 0;
      s.head.push_back(FrameSquare<T, Acc, kFraction>(block + i * frameBytes, channels, rule, bad));
      s.headBad.push_back(bad != 0 ? 1 : 0);
    }
    size_t i = 0;
    while (i < frames) {
      if constexpr (!kFraction && std::is_same<T, encoding::Signed16>::value && std::is_same<Acc, uint64_t>::value) {
        // Whole chunks of 16-bit data, summed in one go.
        const size_t whole = static_cast<size_t>((frames - i) / chunk);
        if (rule.all && s.openFrames == 0 && whole > 1) {
          const unsigned char* first = block + i * frameBytes;
          s.batch.resize(whole);
          s.summed.assign(whole, 0);
          s.skipped.assign(whole, 0);
          if (skipsLoud) SkipLoud<T>(s, first, blockK + i, whole);
          size_t skippedRun = 0;  // skipped chunks entered in a row
          for (size_t c = 0; c < whole; ++c) {
            const bool skip = s.skipped[c] != 0;
            skippedRun = skip ? skippedRun + 1 : 0;
            if (skip && skippedRun > span + 1) {
              // Every window still to settle here starts in the run: only the prefix slots move on.
              size_t e = c;
              while (e < whole && s.skipped[e]) ++e;
              const uint64_t count = e - c;
              const size_t at = static_cast<size_t>(s.chunks & (prefixSlots - 1));
              const Acc total = s.prefix[at];
              const uint64_t bad = s.badPrefix[at];
              for (uint64_t k = count > prefixSlots ? count - prefixSlots + 1 : 1; k <= count; ++k) {
                const size_t slot = static_cast<size_t>((s.chunks + k) & (prefixSlots - 1));
                s.prefix[slot] = total;
                s.badPrefix[slot] = bad + k;
              }
              s.chunks += count;
              skippedRun += static_cast<size_t>(count) - 1;
              c = e - 1;
              continue;
            }
            if (!skip && !s.summed[c]) SumChunks(s, first, c, whole);
            const size_t at = static_cast<size_t>(s.chunks & (prefixSlots - 1));
            const size_t next = static_cast<size_t>((s.chunks + 1) & (prefixSlots - 1));
            // A skipped chunk counts as loud-making: no window that holds it is quiet.
            s.prefix[next] = s.prefix[at] + (skip ? 0 : s.batch[c]);
            s.badPrefix[next] = s.badPrefix[at] + (skip ? 1 : 0);
            ++s.chunks;
            if (s.chunks >= span + 1) {
              const uint64_t j = s.chunks - 1 - span;
              const bool jSkipped = s.badPrefix[static_cast<size_t>((j + 1) & (prefixSlots - 1))] !=
                                    s.badPrefix[static_cast<size_t>(j & (prefixSlots - 1))];
              if (!jSkipped) Settle<T>(s, block, blockK, j);
            }
          }
          i += whole * static_cast<size_t>(chunk);
          continue;
        }
      }
      const size_t take = static_cast<size_t>(std::min<uint64_t>(frames - i, chunk - s.openFrames));
      s.open += ChunkSquares<T, Acc, kFraction>(block + i * frameBytes, take, channels, rule, s.openBad);
      s.openFrames += take;
      i += take;
      if (s.openFrames < chunk) break;
      const size_t at = static_cast<size_t>(s.chunks & (prefixSlots - 1));
      const size_t next = static_cast<size_t>((s.chunks + 1) & (prefixSlots - 1));
      s.prefix[next] = s.prefix[at] + s.open;
      s.badPrefix[next] = s.badPrefix[at] + s.openBad;
      ++s.chunks;
      s.open = Acc{};
      s.openBad = 0;
      s.openFrames = 0;
      if (s.chunks >= span + 1) Settle<T>(s, block, blockK, s.chunks - 1 - span);
    }
    s.fed = blockK + frames;
    // The last frames go to the ring, for the windows still to come.
    const uint64_t keep = std::min<uint64_t>(frames, ringFrames);
    for (uint64_t k = s.fed - keep; k < s.fed; ++k) {
      std::memcpy(s.ring.data() + static_cast<size_t>(k & (ringFrames - 1)) * frameBytes,
                  block + static_cast<size_t>(k - blockK) * frameBytes, frameBytes);
    }
  }

  void Feed(size_t index, const unsigned char* block, size_t frames, uint64_t firstFrame) override {
    Segment& s = segments[index];
    if (!s.started) {
      s.started = true;
      s.first = firstFrame;
      s.ring.resize(static_cast<size_t>(ringFrames) * frameBytes);
      s.prefix.assign(static_cast<size_t>(prefixSlots), Acc{});
      s.badPrefix.assign(static_cast<size_t>(prefixSlots), 0);
    }
    WithEncoding(encoding, [&](auto traits) {
      using T = decltype(traits);
      if constexpr (kFraction || T::kKind == encoding::Kind::kInteger) FeedAs<T>(s, block, frames);
    });
  }

  // The raw silences (before the minimum sound and silence) of the first
  // `totalFrames` frames from frame `position` on, once every frame has been fed.
  template <class T>
  std::vector<FrameRun> RawAs(uint64_t totalFrames, uint64_t position) const {
    // The windows of each segment still to be settled, one by one from its ring.
    std::vector<Segment> done(segments);
    std::vector<Segment*> fed;
    for (Segment& s : done) {
      if (!s.started || s.fed == 0) continue;
      const uint64_t settled = s.chunks >= span + 1 ? (s.chunks - span) * chunk : 0;
      if (s.fed >= width) Exact<T>(s, nullptr, 0, settled, s.fed - width + 1, s.quiet, s.notLoud);
      fed.push_back(&s);
    }
    if (fed.empty()) return {};
    const uint64_t n = std::min(totalFrames, fed.back()->first + fed.back()->fed);
    if (n == 0) return {};
    // The square of frame f, from the segment that holds it: its head or its ring.
    const auto square = [&](uint64_t f, uint64_t& bad) -> Acc {
      size_t lo = 0, hi = fed.size();
      while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        (fed[mid]->first <= f ? lo : hi) = mid;
      }
      const Segment& s = *fed[lo];
      const uint64_t k = f - s.first;
      if (k < s.head.size()) {
        bad = s.headBad[static_cast<size_t>(k)];
        return s.head[static_cast<size_t>(k)];
      }
      uint64_t b = 0;
      const Acc sq = FrameSquare<T, Acc, kFraction>(At(s, nullptr, 0, k), channels, rule, b);
      bad = b != 0 ? 1 : 0;
      return sq;
    };
    std::vector<FrameRun> raw;
    if (n < width) {
      // The one window is the whole file.
      Acc sum{};
      uint64_t bad = 0;
      for (uint64_t f = 0; f < n; ++f) {
        uint64_t b = 0;
        sum += square(f, b);
        bad += b;
      }
      Acc quiet{}, notLoud{};
      bool loudFree = false;
      if (bad == 0 && Bounds(n * countedChannels, quiet, notLoud, loudFree) && sum <= quiet) raw.push_back({0, n});
      return raw;
    }
    std::vector<FrameRun> quiet, notLoud;
    for (const Segment* s : fed) {
      quiet.insert(quiet.end(), s->quiet.begin(), s->quiet.end());
      notLoud.insert(notLoud.end(), s->notLoud.begin(), s->notLoud.end());
    }
    // The windows that cross from one segment into the next.
    std::vector<FrameRun> crossing;
    for (size_t i = 1; i < fed.size(); ++i) {
      const uint64_t edge = fed[i]->first;
      const uint64_t from = edge + 1 >= width ? edge + 1 - width : 0;
      const uint64_t to = std::min(edge, n - width + 1);
      if (from < to) crossing.push_back({from, to});
    }
    std::vector<FrameRun> crossingQuiet, crossingNotLoud;
    for (const FrameRun& range : Merged(crossing)) {
      Acc sum{};
      uint64_t bad = 0;
      for (uint64_t f = range.start; f < range.start + width; ++f) {
        uint64_t b = 0;
        sum += square(f, b);
        bad += b;
      }
      Classify(crossingQuiet, crossingNotLoud, range.start, sum, bad);
      for (uint64_t p = range.start + 1; p < range.end; ++p) {
        uint64_t in = 0, out = 0;
        sum += square(p + width - 1, in);
        sum -= square(p - 1, out);
        bad = bad + in - out;
        Classify(crossingQuiet, crossingNotLoud, p, sum, bad);
      }
    }
    quiet.insert(quiet.end(), crossingQuiet.begin(), crossingQuiet.end());
    notLoud.insert(notLoud.end(), crossingNotLoud.begin(), crossingNotLoud.end());
    quiet = Merged(quiet);
    notLoud = Merged(notLoud);
    uint64_t through = 0;
    WalkRuns(quiet, notLoud, n, n, true, position, raw, through);
    return raw;
  }

  // One segment fed in order: the frames before n − W + 1 have every window
  // that holds them, so their state is final; the open silence's frames are
  // not loud as far as a window already summed covers them.
  template <class T>
  uint64_t TakeAs(std::vector<FrameRun>& closed, uint64_t& frontier, bool ended, uint64_t totalFrames) {
    Segment& s = segments[0];
    frontier = 0;
    if (!s.started) return SilenceSearch::kNoOpenSilence;
    if (ended) {
      const uint64_t n = std::min(totalFrames, s.fed);
      std::vector<FrameRun> raw = RawAs<T>(n, walked);
      uint64_t open = SilenceSearch::kNoOpenSilence;
      if (!raw.empty() && raw.back().end >= n) {
        open = raw.back().start;
        raw.pop_back();
      }
      closed.insert(closed.end(), raw.begin(), raw.end());
      walked = n;
      frontier = n;
      return open;
    }
    scratchFresh = false;
    if (s.fed < width) return SilenceSearch::kNoOpenSilence;
    const uint64_t settled = s.chunks >= span + 1 ? (s.chunks - span) * chunk : 0;
    const uint64_t decided = s.fed - width + 1;
    scratchQuiet = s.quiet;
    scratchNotLoud = s.notLoud;
    Exact<T>(s, nullptr, 0, settled, decided, scratchQuiet, scratchNotLoud);
    uint64_t through = 0;
    const uint64_t open = WalkRuns(scratchQuiet, scratchNotLoud, decided, s.fed, false, walked, closed, through);
    frontier = open == SilenceSearch::kNoOpenSilence ? decided : through;
    scratchFresh = true;
    // No silence running: no frame before `decided` is quiet past the last
    // one taken, and the runs kept stay few through long sound.
    if (open == SilenceSearch::kNoOpenSilence) walked = std::max(walked, decided);
    DropBefore(s.quiet, walked);
    DropBefore(s.notLoud, walked);
    // A silence running: past the quiet run that starts it, those inside
    // its frames known not loud are never walked, and would pile up
    // through a long pause that crackles.
    if (open != SilenceSearch::kNoOpenSilence && s.quiet.size() > 1) {
      size_t k = 1;
      while (k < s.quiet.size() && s.quiet[k].end <= through) ++k;
      s.quiet.erase(s.quiet.begin() + 1, s.quiet.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return open;
  }

  // The raw silences from `walked` on if every frame still to come were at
  // its centre, the quietest they can be: the windows not read whole sum
  // the frames read of them, and the windows past them are quiet. Squares
  // only add, so no later frame can make a window quieter than this.
  template <class T>
  void Hope(const Segment& s) {
    hopeful.clear();
    hopefulOpen = SilenceSearch::kNoOpenSilence;
    constexpr uint64_t kFar = UINT64_MAX / 2;
    const uint64_t fed = s.fed;
    // Windows [fed − W + 1, fed), summed from the last frame back.
    suffixSums.resize(static_cast<size_t>(width - 1));
    suffixBad.resize(static_cast<size_t>(width - 1));
    Acc sum{};
    uint64_t bad = 0;
    for (uint64_t i = width - 1; i-- > 0;) {
      const uint64_t p = fed - width + 1 + i;
      uint64_t b = 0;
      sum += FrameSquare<T, Acc, kFraction>(At(s, nullptr, 0, p - s.first), channels, rule, b);
      bad += b != 0 ? 1 : 0;
      suffixSums[static_cast<size_t>(i)] = sum;
      suffixBad[static_cast<size_t>(i)] = bad;
    }
    for (uint64_t i = 0; i + 1 < width; ++i) {
      Classify(scratchQuiet, scratchNotLoud, fed - width + 1 + i, suffixSums[static_cast<size_t>(i)],
               suffixBad[static_cast<size_t>(i)]);
    }
    for (std::vector<FrameRun>* runs : {&scratchQuiet, &scratchNotLoud}) {
      if (!runs->empty() && fed <= runs->back().end) {
        runs->back().end = kFar;
      } else {
        runs->push_back({fed, kFar});
      }
    }
    uint64_t position = walked, through = 0;
    WalkRuns(scratchQuiet, scratchNotLoud, kFar, kFar, true, position, hopeful, through);
    if (!hopeful.empty() && hopeful.back().end >= kFar) {
      hopefulOpen = hopeful.back().start;
      hopeful.pop_back();
    }
  }

  uint64_t Hopeful(std::vector<FrameRun>& closed) override {
    // Summed only when asked, once per take: it costs a window of frames.
    if (!scratchFresh) return SilenceSearch::kNoOpenSilence;
    scratchFresh = false;
    WithEncoding(encoding, [&](auto traits) {
      using T = decltype(traits);
      if constexpr (kFraction || T::kKind == encoding::Kind::kInteger) Hope<T>(segments[0]);
    });
    closed.insert(closed.end(), hopeful.begin(), hopeful.end());
    return hopefulOpen;
  }

  uint64_t Take(std::vector<FrameRun>& closed, uint64_t& frontier, bool ended, uint64_t totalFrames) override {
    return WithEncoding(encoding, [&](auto traits) -> uint64_t {
      using T = decltype(traits);
      if constexpr (kFraction || T::kKind == encoding::Kind::kInteger) {
        return TakeAs<T>(closed, frontier, ended, totalFrames);
      } else {
        return SilenceSearch::kNoOpenSilence;
      }
    });
  }

  std::vector<FrameRun> Finish(uint64_t totalFrames) const override {
    return WithEncoding(encoding, [&](auto traits) -> std::vector<FrameRun> {
      using T = decltype(traits);
      if constexpr (kFraction || T::kKind == encoding::Kind::kInteger) {
        return JoinAndKeep(RawAs<T>(totalFrames, 0), minSoundFrames, minFrames);
      } else {
        return {};
      }
    });
  }
};

uint64_t SaturatingValues(uint64_t a, uint64_t b) {
  return b != 0 && a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max() : a * b;
}

template <class Acc, bool kFraction>
std::unique_ptr<RmsSearch::Impl> MakeImpl(const WavLayout& layout, const Detection& detection, uint64_t minFrames,
                                          size_t segments) {
  auto impl = std::make_unique<RmsImpl<Acc, kFraction>>();
  RmsImpl<Acc, kFraction>& r = *impl;
  r.encoding = layout.encoding;
  r.channels = std::max<unsigned>(1, layout.channels);
  r.width = std::max<uint64_t>(1, detection.windowFrames);
  r.minFrames = std::max<uint64_t>(1, minFrames);
  r.minSoundFrames = detection.minSoundFrames;
  r.rule.counted.assign(r.channels, 1);
  r.rule.centres.assign(r.channels, 0.0);
  r.countedChannels = 0;
  for (unsigned c = 0; c < r.channels; ++c) {
    const bool counts = detection.counted.empty() || (c < detection.counted.size() && detection.counted[c]);
    r.rule.counted[c] = counts ? 1 : 0;
    r.rule.all = r.rule.all && counts;
    r.countedChannels += counts ? 1 : 0;
    if (c < detection.centres.size()) r.rule.centres[c] = detection.centres[c];
  }
  const double a = std::pow(10.0, detection.thresholdDb / 20.0);
  const double b = std::pow(10.0, (detection.thresholdDb + std::max(0.0, detection.hysteresisDb)) / 20.0);
  // Squares of fractions are in units of 2^-64, so a becomes a × 2^32; raw integers take a in raw units.
  const double scale = kFraction ? std::ldexp(1.0, 32) : FullScale(layout.encoding);
  r.quietX = a * scale;
  r.loudX = b * scale;
  const uint64_t values = SaturatingValues(r.width, r.countedChannels);
  r.nothingQuiet = r.countedChannels == 0 || !r.Bounds(values, r.quietMax, r.notLoudMax, r.anyNotLoud);
  r.frameBytes = static_cast<size_t>(r.channels) * BytesPerValue(layout.encoding);
  // Chunks of about an eighth of a window, so that a window spans enough of them to bound it.
  r.chunk = std::min<uint64_t>(64, std::max<uint64_t>(1, PowerOfTwoAtLeast(r.width / 8 + 1) / 2));
  r.inside = r.width / r.chunk;
  r.span = (r.width - 1 + r.chunk - 1) / r.chunk;
  r.ringFrames = PowerOfTwoAtLeast((r.span + 2) * r.chunk);
  r.prefixSlots = PowerOfTwoAtLeast(r.span + 3);
  // As JoinAndKeep drops them: shorter than the minimum sound, or than the silence when sound joins none.
  r.shortestKept = std::max<uint64_t>(1, r.minSoundFrames > 0 ? r.minSoundFrames : r.minFrames);
  // Probing costs about two windows of chunk sums: worth it when K is several windows.
  r.skipsLoud = !kFraction && r.inside >= 2 && r.shortestKept >= 4 * r.width;
  r.segments.resize(std::max<size_t>(1, segments));
  return impl;
}

}  // namespace

bool SquareTotals(const WavLayout& layout, const unsigned char* data, uint64_t frames,
                  const std::vector<uint64_t>& edges, std::vector<SquareTotal>& totals) {
  totals.clear();
  if (IsFloat(layout.encoding) || IsCompanded(layout.encoding)) return false;
  const unsigned channels = std::max<unsigned>(1, layout.channels);
  const size_t frameBytes = static_cast<size_t>(channels) * BytesPerValue(layout.encoding);
  totals.reserve(edges.size());
  Wide total;
  uint64_t at = edges.empty() ? 0 : std::min(edges.front(), frames);
  for (const uint64_t edge : edges) {
    const uint64_t to = std::min(edge, frames);
    if (to > at) {
      const unsigned char* p = data + static_cast<size_t>(at) * frameBytes;
      const size_t count = static_cast<size_t>(to - at);
      if (layout.encoding == SampleEncoding::kSigned16) {
        // A span's squares fit 64 bits below 2^33 values.
        for (size_t done = 0; done < count;) {
          const size_t take = std::min<size_t>(count - done, (size_t{1} << 30) / channels);
          total += Wide{SquaresOf16(p + done * frameBytes, take * channels), 0};
          done += take;
        }
      } else {
        WithEncoding(layout.encoding, [&](auto traits) {
          using T = decltype(traits);
          if constexpr (T::kKind == encoding::Kind::kInteger) {
            for (size_t v = 0; v < count * channels; ++v) {
              const int64_t x = T::Load(p + v * T::kBytes);
              total += Wide{static_cast<uint64_t>(x * x), 0};
            }
          }
        });
      }
      at = to;
    }
    totals.push_back(SquareTotal{total.hi, total.lo});
  }
  return true;
}

RmsSearch::RmsSearch(const WavLayout& layout, const Detection& detection, uint64_t minFrames, size_t segments) {
  const bool fraction = IsFloat(layout.encoding) || std::any_of(detection.centres.begin(), detection.centres.end(),
                                                                [](double c) { return c != 0; });
  // Raw squares fit 64 bits when a window of them does: W × channels × (full scale)².
  const double channels = std::max<unsigned>(1, layout.channels);
  const double widest = std::log2(static_cast<double>(std::max<uint64_t>(1, detection.windowFrames)) * channels) +
                        2 * std::log2(FullScale(layout.encoding));
  if (fraction) {
    impl_ = MakeImpl<Wide, true>(layout, detection, minFrames, segments);
  } else if (widest < 63) {
    impl_ = MakeImpl<uint64_t, false>(layout, detection, minFrames, segments);
  } else {
    impl_ = MakeImpl<Wide, false>(layout, detection, minFrames, segments);
  }
}

RmsSearch::~RmsSearch() = default;

bool RmsSearch::NothingSilent() const { return impl_->nothingQuiet; }

void RmsSearch::Feed(size_t segment, const unsigned char* block, size_t frames, uint64_t firstFrame) {
  if (frames > 0) impl_->Feed(segment, block, frames, firstFrame);
}

std::vector<FrameRun> RmsSearch::Finish(uint64_t totalFrames) const { return impl_->Finish(totalFrames); }

uint64_t RmsSearch::TakeRawSilences(std::vector<FrameRun>& closed, uint64_t& frontier) {
  return impl_->Take(closed, frontier, false, 0);
}

uint64_t RmsSearch::HopefulRawSilences(std::vector<FrameRun>& closed) { return impl_->Hopeful(closed); }

uint64_t RmsSearch::TakeLastRawSilences(std::vector<FrameRun>& closed, uint64_t totalFrames) {
  uint64_t frontier = 0;
  return impl_->Take(closed, frontier, true, totalFrames);
}

}  // namespace hush
