#include "engine/envelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

#include "engine/little_endian.h"
#include "engine/recording.h"
#include "engine/sample_encoding.h"

namespace hush {

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the sample loads below assume a little-endian host"
#endif

// The decoders are the encodings' traits (engine/sample_encoding.h): each
// loads one stored value into a type the compiler can compare in vector
// registers, and scales extremes back to fractions of full scale.
using encoding::Float32;
using encoding::Float64;

// Start values of the running extremes: for floats the infinities, so a
// value of ±inf still counts as seen.
template <typename Raw>
Raw Highest() {
  return std::numeric_limits<Raw>::has_infinity ? std::numeric_limits<Raw>::infinity()
                                                : std::numeric_limits<Raw>::max();
}
template <typename Raw>
Raw Lowest() {
  return std::numeric_limits<Raw>::has_infinity ? -std::numeric_limits<Raw>::infinity()
                                                : std::numeric_limits<Raw>::lowest();
}

// Running extremes of one output in the stored type.
template <typename Raw>
struct RawExtremes {
  Raw lo = Highest<Raw>();  ///< lowest value so far
  Raw hi = Lowest<Raw>();   ///< highest value so far
  bool nan = false;         ///< a NaN was seen

  void Add(Raw v) {
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
    if constexpr (std::is_floating_point<Raw>::value) nan = nan || v != v;
  }
};

template <class D>
void Publish(const RawExtremes<typename D::Raw>& raw, ValueExtremes& out) {
  const bool any = raw.lo <= raw.hi;  // false when nothing but NaN was seen
  ValueExtremes found{any ? D::Scale(raw.lo) : std::numeric_limits<double>::infinity(),
                      any ? D::Scale(raw.hi) : -std::numeric_limits<double>::infinity(), raw.nan};
  if (any && (std::isinf(found.min) || std::isinf(found.max))) found.nonFinite = true;
  out.Merge(found);
}

// Every value in one: a plain reduction, which compilers vectorise for the
// integer types.
template <class D>
void ScanAll(const unsigned char* bytes, size_t values, ValueExtremes& out) {
  RawExtremes<typename D::Raw> raw;
  for (size_t i = 0; i < values; ++i) raw.Add(D::Load(bytes + i * D::kBytes));
  Publish<D>(raw, out);
}

// Each of `kChannels` channels apart; the fixed count lets the compiler
// keep every channel's extremes in registers.
template <class D, unsigned kChannels>
void ScanEach(const unsigned char* bytes, size_t frames, ValueExtremes* out) {
  RawExtremes<typename D::Raw> raw[kChannels];
  for (size_t f = 0; f < frames; ++f) {
    const unsigned char* frame = bytes + f * kChannels * D::kBytes;
    for (unsigned c = 0; c < kChannels; ++c) raw[c].Add(D::Load(frame + c * D::kBytes));
  }
  for (unsigned c = 0; c < kChannels; ++c) Publish<D>(raw[c], out[c]);
}

// Interleaved channels whose count divides the width of a 16-byte vector,
// for values a plain load reads: one vector reduction over all values, lane k holding
// channel k mod channels. Several times faster than ScanEach on stereo.
// False when the count does not fit.
template <class D, unsigned kWidth>
bool ScanInterleaved(const unsigned char* bytes, size_t frames, unsigned channels, ValueExtremes* out) {
  using Raw = typename D::Raw;
  if (channels > kMaxEnvelopeLanes || kWidth % channels != 0) return false;
  typedef Raw Vector __attribute__((vector_size(kWidth * sizeof(Raw))));
  // Loads through this type may be unaligned and alias anything, so the
  // running extremes stay in registers.
  typedef Raw Loaded __attribute__((vector_size(kWidth * sizeof(Raw)), aligned(1), may_alias));
  typedef decltype(Vector{} < Vector{}) Mask;
  Vector lo, hi;
  Mask nan{};
  for (unsigned k = 0; k < kWidth; ++k) {
    lo[k] = Highest<Raw>();
    hi[k] = Lowest<Raw>();
  }
  const size_t values = frames * channels;
  size_t i = 0;
  for (; i + kWidth <= values; i += kWidth) {
    const Vector v = *reinterpret_cast<const Loaded*>(bytes + i * sizeof(Raw));
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
    if constexpr (std::is_floating_point<Raw>::value) nan |= v != v;
  }
  RawExtremes<Raw> raw[kMaxEnvelopeLanes];
  for (unsigned k = 0; k < kWidth; ++k) {
    RawExtremes<Raw>& r = raw[k % channels];
    r.lo = lo[k] < r.lo ? lo[k] : r.lo;
    r.hi = hi[k] > r.hi ? hi[k] : r.hi;
    r.nan = r.nan || nan[k] != 0;
  }
  // i is a whole number of frames here.
  for (; i < values; ++i) {
    Raw v;
    std::memcpy(&v, bytes + i * sizeof(Raw), sizeof v);
    raw[i % channels].Add(v);
  }
  for (unsigned c = 0; c < channels; ++c) Publish<D>(raw[c], out[c]);
  return true;
}

// Float reductions are not vectorised without fast-math, which would break
// the NaN rules: every value in one is the interleaved reduction with one
// channel, its vector extensions doing it explicitly (on targets without
// vector registers the compiler lowers them to plain code).
template <>
void ScanAll<Float32>(const unsigned char* bytes, size_t values, ValueExtremes& out) {
  ScanInterleaved<Float32, 8>(bytes, values, 1, &out);
}

template <>
void ScanAll<Float64>(const unsigned char* bytes, size_t values, ValueExtremes& out) {
  ScanInterleaved<Float64, 4>(bytes, values, 1, &out);
}

// Values a plain load reads as stored go through the interleaved
// reduction, in 16-byte vectors.
template <class D>
constexpr bool kLoadsAsStored = D::kLoadsAsStored;

// Any number of channels, each apart.
template <class D>
void ScanEachOfMany(const unsigned char* bytes, size_t frames, unsigned channels, ValueExtremes* out) {
  std::vector<RawExtremes<typename D::Raw>> raw(channels);
  for (size_t f = 0; f < frames; ++f) {
    const unsigned char* frame = bytes + f * channels * D::kBytes;
    for (unsigned c = 0; c < channels; ++c) raw[c].Add(D::Load(frame + c * D::kBytes));
  }
  for (unsigned c = 0; c < channels; ++c) Publish<D>(raw[c], out[c]);
}

template <class D>
void ScanTyped(const unsigned char* bytes, size_t frames, unsigned channels, bool perChannel, ValueExtremes* out) {
  if (frames == 0) return;
  if (!perChannel || channels == 1) return ScanAll<D>(bytes, frames * channels, out[0]);
  if constexpr (kLoadsAsStored<D>) {
    if (ScanInterleaved<D, 16 / sizeof(typename D::Raw)>(bytes, frames, channels, out)) return;
  }
  switch (channels) {
    case 2: return ScanEach<D, 2>(bytes, frames, out);
    case 3: return ScanEach<D, 3>(bytes, frames, out);
    case 4: return ScanEach<D, 4>(bytes, frames, out);
    case 5: return ScanEach<D, 5>(bytes, frames, out);
    case 6: return ScanEach<D, 6>(bytes, frames, out);
    case 7: return ScanEach<D, 7>(bytes, frames, out);
    case 8: return ScanEach<D, 8>(bytes, frames, out);
    default: return ScanEachOfMany<D>(bytes, frames, channels, out);
  }
}

}  // namespace

ValueExtremes ValueExtremes::Empty() {
  return {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), false};
}

void ValueExtremes::Merge(const ValueExtremes& other) {
  min = std::min(min, other.min);
  max = std::max(max, other.max);
  nonFinite = nonFinite || other.nonFinite;
}

unsigned EnvelopeLanes(unsigned channels) { return channels <= kMaxEnvelopeLanes ? channels : 1; }

void ScanExtremes(SampleEncoding encoding, const unsigned char* frameBytes, size_t frames, unsigned channels,
                  bool perChannel, ValueExtremes* out) {
  WithEncoding(encoding, [&](auto traits) {
    ScanTyped<decltype(traits)>(frameBytes, frames, channels, perChannel, out);
  });
}

uint64_t ColumnStart(uint64_t column, uint64_t frames, uint32_t columns) {
  if (columns == 0) return 0;
  // c·N/W = c·⌊N/W⌋ + c·(N mod W)/W; the last product stays below 2^64 for
  // any column up to W.
  return column * (frames / columns) + column * (frames % columns) / columns;
}

namespace {

// The part of the envelope one segment sees: the columns it touches.
struct PartialEnvelope {
  uint64_t firstColumn = 0;              ///< column of the segment's first frame
  uint64_t columnEnd = 0;                ///< frame where the current column ends
  uint64_t column = 0;                   ///< column the next frame falls in
  std::vector<ValueExtremes> extremes;   ///< (column - firstColumn) * lanes + lane
  uint64_t firstWindow = 0;              ///< window of the segment's first frame
  std::vector<ValueExtremes> windows;    ///< (window - firstWindow) * lanes + lane, when windows are kept
};

// The column frame `frame` (< frames) falls in.
uint64_t ColumnOf(uint64_t frame, uint64_t frames, uint32_t columns) {
  uint64_t c = static_cast<uint64_t>(static_cast<long double>(frame) * columns / frames);
  if (c >= columns) c = columns - 1;
  while (c > 0 && ColumnStart(c, frames, columns) > frame) --c;
  while (c + 1 < columns && ColumnStart(c + 1, frames, columns) <= frame) ++c;
  return c;
}

// The envelope built from blocks of frames as they are read: each segment's
// blocks in order, segments from any thread.
// With `windowFrames`, the same scan also keeps the extremes of each window
// of that many frames, per lane.
class EnvelopeBuilder {
 public:
  EnvelopeBuilder(const WavLayout& layout, uint32_t columns, const std::vector<FrameRun>& segments,
                  uint64_t windowFrames = 0);
  ~EnvelopeBuilder();
  EnvelopeBuilder(const EnvelopeBuilder&) = delete;
  EnvelopeBuilder& operator=(const EnvelopeBuilder&) = delete;

  void Feed(size_t segment, const unsigned char* block, size_t frames, uint64_t firstFrame);
  // The envelope, once every frame has been fed.
  Envelope Finish() const;
  // Window-major: [window × lanes + lane]; empty without `windowFrames`.
  std::vector<ValueExtremes> WindowExtremes() const;

 private:
  struct State;
  std::unique_ptr<State> state_;  ///< the layout, the columns and each segment's partial envelope
};

}  // namespace

struct EnvelopeBuilder::State {
  SampleEncoding encoding;             ///< how the values are stored
  unsigned channels;                   ///< values per frame
  uint32_t blockAlign;                 ///< bytes per frame
  uint64_t frames;                     ///< frames in the whole recording
  uint64_t windowFrames = 0;           ///< frames per window of WindowExtremes; 0 when none are kept
  Envelope envelope;                   ///< columns and lanes; filled by Finish
  std::vector<PartialEnvelope> parts;  ///< one per segment
};

EnvelopeBuilder::EnvelopeBuilder(const WavLayout& layout, uint32_t columns, const std::vector<FrameRun>& segments,
                                 uint64_t windowFrames)
    : state_(new State) {
  State& s = *state_;
  columns = std::max<uint32_t>(1, columns);
  s.encoding = layout.encoding;
  s.channels = layout.channels;
  s.blockAlign = layout.blockAlign;
  s.frames = layout.frames;
  s.windowFrames = windowFrames;
  s.envelope.columns = columns;
  s.envelope.lanes = EnvelopeLanes(layout.channels);
  s.parts.resize(segments.size());
  if (s.frames == 0) return;
  for (size_t i = 0; i < segments.size(); ++i) {
    PartialEnvelope& part = s.parts[i];
    if (segments[i].start >= segments[i].end) continue;
    part.firstColumn = ColumnOf(segments[i].start, s.frames, columns);
    const uint64_t lastColumn = ColumnOf(segments[i].end - 1, s.frames, columns);
    part.column = part.firstColumn;
    part.columnEnd = ColumnStart(part.column + 1, s.frames, columns);
    part.extremes.assign(static_cast<size_t>(lastColumn - part.firstColumn + 1) * s.envelope.lanes,
                         ValueExtremes::Empty());
    if (windowFrames != 0) {
      part.firstWindow = segments[i].start / windowFrames;
      const uint64_t lastWindow = (segments[i].end - 1) / windowFrames;
      part.windows.assign(static_cast<size_t>(lastWindow - part.firstWindow + 1) * s.envelope.lanes,
                          ValueExtremes::Empty());
    }
  }
}

EnvelopeBuilder::~EnvelopeBuilder() = default;

void EnvelopeBuilder::Feed(size_t segment, const unsigned char* block, size_t count, uint64_t first) {
  State& s = *state_;
  PartialEnvelope& part = s.parts[segment];
  const unsigned lanes = s.envelope.lanes;
  const uint32_t columns = s.envelope.columns;
  size_t done = 0;
  while (done < count) {
    const uint64_t frame = first + done;
    // Columns with no frames (more columns than frames) are passed over.
    while (frame >= part.columnEnd) {
      ++part.column;
      part.columnEnd = ColumnStart(part.column + 1, s.frames, columns);
    }
    size_t take = static_cast<size_t>(std::min<uint64_t>(count - done, part.columnEnd - frame));
    ValueExtremes* out = &part.extremes[static_cast<size_t>(part.column - part.firstColumn) * lanes];
    if (s.windowFrames == 0) {
      ScanExtremes(s.encoding, block + done * s.blockAlign, take, s.channels, lanes > 1, out);
    } else {
      // Pieces end at column and window edges alike; one scan of each
      // piece serves both.
      const uint64_t window = frame / s.windowFrames;
      take = static_cast<size_t>(std::min<uint64_t>(take, (window + 1) * s.windowFrames - frame));
      ValueExtremes piece[kMaxEnvelopeLanes];
      for (unsigned lane = 0; lane < lanes; ++lane) piece[lane] = ValueExtremes::Empty();
      ScanExtremes(s.encoding, block + done * s.blockAlign, take, s.channels, lanes > 1, piece);
      ValueExtremes* into = &part.windows[static_cast<size_t>(window - part.firstWindow) * lanes];
      for (unsigned lane = 0; lane < lanes; ++lane) {
        out[lane].Merge(piece[lane]);
        into[lane].Merge(piece[lane]);
      }
    }
    done += take;
  }
}

Envelope EnvelopeBuilder::Finish() const {
  const State& s = *state_;
  Envelope envelope = s.envelope;
  const unsigned lanes = envelope.lanes;
  const size_t columns = envelope.columns;
  envelope.extremes.assign(lanes * columns, ValueExtremes::Empty());
  for (const PartialEnvelope& part : s.parts) {
    const size_t touched = part.extremes.size() / lanes;
    const size_t firstColumn = static_cast<size_t>(part.firstColumn);
    for (size_t i = 0; i < touched; ++i)
      for (unsigned lane = 0; lane < lanes; ++lane)
        envelope.extremes[lane * columns + firstColumn + i].Merge(part.extremes[i * lanes + lane]);
  }
  return envelope;
}

std::vector<ValueExtremes> EnvelopeBuilder::WindowExtremes() const {
  const State& s = *state_;
  const unsigned lanes = s.envelope.lanes;
  std::vector<ValueExtremes> windows;
  if (s.windowFrames == 0) return windows;
  windows.assign(static_cast<size_t>((s.frames + s.windowFrames - 1) / s.windowFrames) * lanes,
                 ValueExtremes::Empty());
  for (const PartialEnvelope& part : s.parts) {
    const size_t first = static_cast<size_t>(part.firstWindow) * lanes;
    for (size_t i = 0; i < part.windows.size(); ++i) windows[first + i].Merge(part.windows[i]);
  }
  return windows;
}

bool ComputeEnvelope(Recording& recording, uint32_t columns, const std::vector<FrameRun>& segments,
                     const SegmentConsumer& alsoFeed, Envelope& envelope, std::string& error,
                     uint64_t windowFrames, std::vector<ValueExtremes>* windows) {
  const WavLayout& layout = recording.Layout();
  EnvelopeBuilder builder(layout, columns, segments, windows != nullptr ? windowFrames : 0);
  const SegmentConsumer consume = [&](size_t s, const unsigned char* block, size_t count, uint64_t first) {
    builder.Feed(s, block, count, first);
    if (alsoFeed) alsoFeed(s, block, count, first);
  };
  if (layout.frames != 0) {
    std::unique_ptr<ByteSource> own;
    ByteSource* frames = recording.Frames(own, error);
    if (frames == nullptr || !StreamSegments(*frames, layout, segments, consume, error)) return false;
  }
  envelope = builder.Finish();
  if (windows != nullptr) *windows = builder.WindowExtremes();
  return true;
}

}  // namespace hush
