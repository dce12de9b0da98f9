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
#include <type_traits>

#include "engine/g711.h"
#include "engine/little_endian.h"
#include "engine/loud_runs.h"
#include "engine/sample_search.h"
#include "engine/segmented_pass.h"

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
struct Signed32 {
  using Raw = int32_t;
  static constexpr size_t kBytes = 4;
  static Raw At(const unsigned char* p) { return LoadLe<int32_t>(p); }
};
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

// µ-law and A-law bytes as their 16-bit linear values.
template <const std::array<int16_t, 256>& kTable>
struct Companded {
  using Raw = int32_t;
  static constexpr size_t kBytes = 1;
  static Raw At(const unsigned char* p) { return kTable[p[0]]; }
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

}  // namespace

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
  WideFinder<Signed32> s32{nullptr, 0, 0};
  WideFinder<Float32Magnitude> f32{nullptr, 0, 0};
  WideFinder<Float64Magnitude> f64{nullptr, 0, 0};
  WideFinder<Companded<g711::kMuLaw>> muLaw{nullptr, 0, 0};
  WideFinder<Companded<g711::kALaw>> aLaw{nullptr, 0, 0};
  std::vector<SegmentScan> scans;  ///< one per segment, in frame order
};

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
  switch (s.encoding) {
    case SampleEncoding::kUnsigned8:
      any = IntegerRange(amplitude, 8, 0, 255, 128, s.narrow);
      s.searches = &ChosenSampleSearch().search->values8;
      break;
    case SampleEncoding::kSigned16:
      any = IntegerRange(amplitude, 16, -32768, 32767, 0, s.narrow);
      s.searches = &ChosenSampleSearch().search->values16;
      break;
    case SampleEncoding::kSigned24:
      any = IntegerRange(amplitude, 24, -(1 << 23), (1 << 23) - 1, 0, s.s24);
      s.s24.anyOutside = ChosenSampleSearch().search->anyOutside24;
      break;
    case SampleEncoding::kSigned32:
      any = IntegerRange(amplitude, 32, INT32_MIN, INT32_MAX, 0, s.s32);
      break;
    case SampleEncoding::kFloat32:
      if (any) s.f32.hi = FloatLimitBits(amplitude);
      break;
    case SampleEncoding::kFloat64:
      if (any) s.f64.hi = DoubleLimitBits(amplitude);
      break;
    case SampleEncoding::kMuLaw8:
      any = IntegerRange(amplitude, 16, -32768, 32767, 0, s.muLaw);
      break;
    case SampleEncoding::kALaw8:
      any = IntegerRange(amplitude, 16, -32768, 32767, 0, s.aLaw);
      break;
  }
  s.nothingSilent = !any;
}

SilenceSearch::~SilenceSearch() = default;

bool SilenceSearch::NothingSilent() const { return state_->nothingSilent; }

void SilenceSearch::Feed(size_t segment, const unsigned char* block, size_t frames, uint64_t firstFrame) {
  State& s = *state_;
  if (s.nothingSilent) return;
  SegmentScan& scan = s.scans[segment];
  const uint64_t blockStart = firstFrame * s.channels;
  const size_t count = static_cast<size_t>(frames * s.channels);
  auto with = [&](auto finder) {
    finder.values = block;
    FeedSegment(scan, finder, blockStart, count, s.minRun);
  };
  switch (s.encoding) {
    case SampleEncoding::kUnsigned8:
    case SampleEncoding::kSigned16:
      FeedSegment(scan, LoudSamples{block, s.searches, s.narrow}, blockStart, count, s.minRun);
      break;
    case SampleEncoding::kSigned24: with(s.s24); break;
    case SampleEncoding::kSigned32: with(s.s32); break;
    case SampleEncoding::kFloat32: with(s.f32); break;
    case SampleEncoding::kFloat64: with(s.f64); break;
    case SampleEncoding::kMuLaw8: with(s.muLaw); break;
    case SampleEncoding::kALaw8: with(s.aLaw); break;
  }
}

std::vector<FrameRun> SilenceSearch::Finish() const {
  const State& s = *state_;
  if (s.nothingSilent || s.totalValues == 0) return {};
  return JoinRuns(s.scans, s.channels, s.totalValues, s.minFrames);
}

void SilenceSearch::EndAt(uint64_t frames) {
  state_->totalValues = std::min(state_->totalValues, frames * state_->channels);
}

namespace {

bool FindSilencesIn(ByteSource& source, const WavLayout& layout, double thresholdDb, uint64_t minFrames,
                    unsigned jobs, std::vector<FrameRun>& silences, std::string& error, WavLayout* settle) {
  silences.clear();
  const std::vector<FrameRun> segments = PlanSegments(layout, JobsFor(source, jobs), 1);
  SilenceSearch search(layout, thresholdDb, minFrames, segments.size());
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

bool FindSilences(const std::string& path, const WavLayout& layout, double thresholdDb, uint64_t minFrames,
                  unsigned jobs, std::vector<FrameRun>& silences, std::string& error, ByteSource* opened) {
  std::unique_ptr<ByteSource> own;
  // A decoded file's samples come from the decoder, not the file's bytes.
  if (opened == nullptr || !layout.container.empty()) {
    own = OpenSamples(path, layout, error);
    if (own == nullptr) {
      silences.clear();
      return false;
    }
    opened = own.get();
  }
  return FindSilencesIn(*opened, layout, thresholdDb, minFrames, jobs, silences, error, nullptr);
}

bool FindSilences(const std::string& path, const WavLayout& layout, double thresholdDb, uint64_t minFrames,
                  unsigned jobs, std::vector<FrameRun>& silences, std::string& error, InputFile* opened) {
  if (opened == nullptr) return FindSilences(path, layout, thresholdDb, minFrames, jobs, silences, error);
  InputFileView view(*opened, path);
  return FindSilences(path, layout, thresholdDb, minFrames, jobs, silences, error, &view);
}

bool FindSilences(ByteSource& source, WavLayout& layout, double thresholdDb, uint64_t minFrames, unsigned jobs,
                  std::vector<FrameRun>& silences, std::string& error) {
  return FindSilencesIn(source, layout, thresholdDb, minFrames, jobs, silences, error,
                        source.IsStream() ? &layout : nullptr);
}

}  // namespace hush
