// Window RMS by a sliding sum of squares: each segment keeps the squares of
// its last W frames in a ring, so every window costs one addition and one
// subtraction; the windows that cross a segment's edge are summed at the end
// from the squares each segment kept of its first and last W − 1 frames.
// Windows become runs of frames (a quiet window makes its W frames quiet),
// and the state machine walks those runs.
#include "engine/window_rms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include "engine/sample_encoding.h"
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
  bool nothingQuiet = false;  ///< no window can be quiet
};

namespace {

// How a frame's square is taken.
struct SquareRule {
  std::vector<char> counted;    ///< per channel, whether it counts
  std::vector<double> centres;  ///< per channel, fraction of full scale
  bool all = true;              ///< every channel counts
};

// The sum of squares of each frame's counted values: of the raw integers,
// or (kFraction) of each value less its centre as a fraction of full
// scale, taken in double precision and truncated to a multiple of 2^-64
// (`bad` marks a frame with a value that makes its windows loud).
template <class T, class Acc, bool kFraction>
void FrameSquares(const unsigned char* block, size_t frames, unsigned channels, const SquareRule& rule, Acc* out,
                  unsigned char* bad) {
  constexpr size_t kBytes = T::kBytes;
  if constexpr (!kFraction) {
    if (rule.all) {
      for (size_t f = 0; f < frames; ++f) {
        const unsigned char* frame = block + f * channels * kBytes;
        Acc sum{};
        for (unsigned c = 0; c < channels; ++c) {
          const int64_t v = T::Load(frame + c * kBytes);
          sum += FromU64<Acc>(static_cast<uint64_t>(v * v));
        }
        out[f] = sum;
      }
      return;
    }
  }
  for (size_t f = 0; f < frames; ++f) {
    const unsigned char* frame = block + f * channels * kBytes;
    Acc sum{};
    bool loud = false;
    for (unsigned c = 0; c < channels; ++c) {
      if (!rule.counted[c]) continue;
      if constexpr (kFraction) {
        const double x = T::kKind == encoding::Kind::kFloat ? static_cast<double>(T::Load(frame + c * kBytes))
                                                            : static_cast<double>(T::Load(frame + c * kBytes)) /
                                                                  T::kFullScale;
        const double d = x - rule.centres[c];
        if (std::fabs(d) < kLargestFraction) {
          sum += FixedSquare(d * d);
        } else {
          loud = true;
        }
      } else {
        const int64_t v = T::Load(frame + c * kBytes);
        sum += FromU64<Acc>(static_cast<uint64_t>(v * v));
      }
    }
    out[f] = sum;
    if constexpr (kFraction) bad[f] = loud ? 1 : 0;
  }
}

// Frame runs [start, end) that windows of `width` frames cover, added window by window in order.
void AddWindow(std::vector<FrameRun>& runs, uint64_t p, uint64_t width) {
  if (!runs.empty() && p <= runs.back().end) {
    runs.back().end = p + width;
  } else {
    runs.push_back({p, p + width});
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

template <class Acc, bool kFraction>
struct RmsImpl : RmsSearch::Impl {
  SampleEncoding encoding;        ///< how the values are stored
  unsigned channels = 1;          ///< values per frame
  uint64_t width = 1;             ///< W, frames per window
  uint64_t minFrames = 1;         ///< shortest silence, frames
  uint64_t minSoundFrames = 0;    ///< shorter sound between silences joins them
  uint64_t countedChannels = 1;   ///< values of a frame that count
  double quietX = 0, loudX = 0;   ///< a and b in the units the squares are of
  SquareRule rule;
  bool anyNotLoud = false;        ///< some window sum is not loud
  Acc quietMax{}, notLoudMax{};   ///< window sums up to these are quiet, not loud
  uint64_t mask = 0;              ///< ring slots − 1 (a power of two, at least W)

  struct Segment {
    bool started = false;               ///< fed at least one block
    uint64_t first = 0;                 ///< its first frame
    uint64_t fed = 0;                   ///< frames fed so far
    std::vector<Acc> ring;              ///< squares of its last frames, by (frame − first) & mask
    std::vector<unsigned char> ringBad; ///< the same way: the frame makes its windows loud
    std::vector<Acc> head;              ///< squares of its first W − 1 frames
    std::vector<unsigned char> headBad;
    Acc sum{};                          ///< the squares of the last W frames
    uint64_t bad = 0;                   ///< loud-making frames among them
    std::vector<FrameRun> quiet, notLoud;  ///< frames that its quiet (not loud) windows cover
    std::vector<Acc> scratch;           ///< a block's squares
    std::vector<unsigned char> scratchBad;
  };
  std::vector<Segment> segments;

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
    if (sum <= quietMax) AddWindow(quiet, p, width);
    if (anyNotLoud && sum <= notLoudMax) AddWindow(notLoud, p, width);
  }

  void Feed(size_t index, const unsigned char* block, size_t frames, uint64_t firstFrame) override {
    Segment& s = segments[index];
    if (!s.started) {
      s.started = true;
      s.first = firstFrame;
    }
    s.scratch.resize(frames);
    if constexpr (kFraction) s.scratchBad.resize(frames);
    WithEncoding(encoding, [&](auto traits) {
      using T = decltype(traits);
      if constexpr (kFraction || T::kKind == encoding::Kind::kInteger) {
        FrameSquares<T, Acc, kFraction>(block, frames, channels, rule, s.scratch.data(), s.scratchBad.data());
      }
    });
    for (size_t i = 0; i < frames; ++i) {
      const uint64_t k = s.fed;
      const Acc square = s.scratch[i];
      const unsigned char bad = kFraction ? s.scratchBad[i] : 0;
      if (k + 1 < width) {
        s.head.push_back(square);
        if constexpr (kFraction) s.headBad.push_back(bad);
      }
      s.sum += square;
      if constexpr (kFraction) s.bad += bad;
      if (k >= width) {
        const size_t old = static_cast<size_t>((k - width) & mask);
        s.sum -= s.ring[old];
        if constexpr (kFraction) s.bad -= s.ringBad[old];
      }
      const size_t slot = static_cast<size_t>(k & mask);
      if (slot == s.ring.size()) {
        s.ring.push_back(square);
        if constexpr (kFraction) s.ringBad.push_back(bad);
      } else {
        s.ring[slot] = square;
        if constexpr (kFraction) s.ringBad[slot] = bad;
      }
      s.fed = k + 1;
      if (s.fed >= width) Classify(s.quiet, s.notLoud, s.first + s.fed - width, s.sum, s.bad);
    }
  }

  std::vector<FrameRun> Finish(uint64_t totalFrames) const override {
    std::vector<const Segment*> fed;
    for (const Segment& s : segments) {
      if (s.started && s.fed > 0) fed.push_back(&s);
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
        if constexpr (kFraction) bad = s.headBad[static_cast<size_t>(k)];
        return s.head[static_cast<size_t>(k)];
      }
      const size_t slot = static_cast<size_t>(k & mask);
      if constexpr (kFraction) bad = s.ringBad[slot];
      return s.ring[slot];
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
      return JoinAndKeep(raw, minSoundFrames, minFrames);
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
    // In sound, a quiet frame starts a silence; it ends at the first loud
    // frame, where the not-loud run that holds it ends (quiet frames are
    // never loud).
    uint64_t position = 0;
    size_t k = 0;
    for (const FrameRun& run : quiet) {
      if (run.end <= position) continue;
      const uint64_t start = std::max(run.start, position);
      while (k < notLoud.size() && notLoud[k].end <= start) ++k;
      const uint64_t end = k < notLoud.size() ? std::min(notLoud[k].end, n) : n;
      raw.push_back({start, end});
      position = end;
    }
    return JoinAndKeep(raw, minSoundFrames, minFrames);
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
  uint64_t slots = 1;
  while (slots < r.width) slots <<= 1;
  r.mask = slots - 1;
  r.segments.resize(std::max<size_t>(1, segments));
  return impl;
}

}  // namespace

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

}  // namespace hush
