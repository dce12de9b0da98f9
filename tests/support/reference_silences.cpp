/*
 * Finds silences the slow way, from values decoded one at a time by Fraction. ReferenceSilences
 * compares each channel with one threshold and collects the runs itself. ReferenceDetect and
 * ReferenceRmsDetect instead classify each frame as quiet, loud or neither, by its own values or
 * by the windows that hold it; both pass that to WalkFrames, then to JoinAndKeepReference for the
 * minimum lengths. The overloads that take a RiffWave get their layout from LayoutOfData.
 */
#include "support/reference_silences.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace hush {

namespace {

// Little-endian, taken from the last byte down: 0x34 0x12 gives 0x12 * 256 + 0x34 = 0x1234.
uint64_t Unsigned(const unsigned char* p, unsigned bytes) {
  uint64_t v = 0;
  for (unsigned i = bytes; i-- > 0;) v = v * 256 + p[i];
  return v;
}

// G.711 as segments: where each of the 8 segments starts, in 16-bit linear
// units, and its step, from the standard's tables; 4 bits pick the step.
double G711(unsigned char stored, char law) {
  static const int kMuStart[8] = {0, 132, 396, 924, 1980, 4092, 8316, 16764};
  static const int kMuStep[8] = {8, 16, 32, 64, 128, 256, 512, 1024};
  static const int kAStart[8] = {8, 264, 528, 1056, 2112, 4224, 8448, 16896};
  static const int kAStep[8] = {16, 16, 32, 64, 128, 256, 512, 1024};
  if (law == 'u') {
    // Stored 0xFF becomes code 0, which is zero; stored 0x00 becomes 0xFF, segment 7 and step 15,
    // so -(16764 + 15 * 1024) = -32124.
    const unsigned code = 0xFFu - stored;  // stored inverted
    const unsigned segment = (code >> 4) & 7, step = code & 15;
    const int magnitude = kMuStart[segment] + static_cast<int>(step) * kMuStep[segment];
    return (code & 0x80u ? -magnitude : magnitude) / 32768.0;
  }
  // Here a set top bit means positive, the reverse of the branch above. Stored 0xD5 becomes 0x80
  // and gives +8, the smallest magnitude: A-law has no zero.
  const unsigned code = stored ^ 0x55u;  // even bits stored inverted
  const unsigned segment = (code >> 4) & 7, step = code & 15;
  const int magnitude = kAStart[segment] + static_cast<int>(step) * kAStep[segment];
  return (code & 0x80u ? magnitude : -magnitude) / 32768.0;
}

// One value as a fraction of full scale, written out case by case.
double Fraction(const unsigned char* p, const ReferenceLayout& layout) {
  const unsigned bytes = layout.containerBits / 8;
  if (layout.companding != 0) return G711(p[0], layout.companding);
  const uint64_t raw = Unsigned(p, bytes);
  if (layout.isFloat) {
    if (bytes == 4) {
      // Narrowed before the copy, so that the four bytes copied are the value's own whatever the
      // byte order of the host.
      const uint32_t bits = static_cast<uint32_t>(raw);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return static_cast<double>(f);
    }
    double d;
    std::memcpy(&d, &raw, sizeof d);
    return d;
  }
  if (bytes == 1) return (static_cast<double>(raw) - 128.0) / 128.0;
  // For 16 bits half is 32768: raw 0xFFFF is 65535 - 65536 = -1, and raw 0x8000 gives exactly -1.0
  // of full scale.
  const double half = std::ldexp(1.0, static_cast<int>(layout.containerBits) - 1);
  double v = static_cast<double>(raw);
  if (v >= half) v -= 2 * half;  // two's complement
  return v / half;
}

}  // namespace

unsigned BytesPerValue(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::kUnsigned8: return 1;
    case SampleEncoding::kSigned16: return 2;
    case SampleEncoding::kSigned24: return 3;
    case SampleEncoding::kSigned32: return 4;
    case SampleEncoding::kFloat32: return 4;
    case SampleEncoding::kFloat64: return 8;
    case SampleEncoding::kMuLaw8: return 1;
    case SampleEncoding::kALaw8: return 1;
  }
  return 0;
}

// Fills only the layout fields that Fraction reads; channels, offset and frame count play no part
// for a single value.
double DecodeValue(SampleEncoding encoding, const unsigned char* bytes) {
  ReferenceLayout layout;
  layout.isFloat = encoding == SampleEncoding::kFloat32 || encoding == SampleEncoding::kFloat64;
  layout.containerBits = 8 * BytesPerValue(encoding);
  layout.companding = encoding == SampleEncoding::kMuLaw8 ? 'u' : encoding == SampleEncoding::kALaw8 ? 'a' : 0;
  return Fraction(bytes, layout);
}

ReferenceRuns ReferenceSilences(const Bytes& file, const ReferenceLayout& layout, double thresholdDb,
                                uint64_t minFrames) {
  ReferenceRuns runs;
  const uint64_t valueBytes = layout.containerBits / 8;
  const uint64_t frameBytes = valueBytes * layout.channels;
  // Keeps the next line from dividing by zero and its subtraction from wrapping below zero.
  if (frameBytes == 0 || layout.dataOffset > file.size()) return runs;
  // The division drops an incomplete last frame.
  const uint64_t frames = std::min<uint64_t>(layout.frames, (file.size() - layout.dataOffset) / frameBytes);
  // At -50 dB this is about 0.00316, or 103.6 in 16-bit units: a sample of 103 is silent, one of
  // 104 is not.
  const double a = std::pow(10.0, thresholdDb / 20.0);
  const uint64_t shortest = minFrames == 0 ? 1 : minFrames;

  uint64_t runStart = 0;
  bool inRun = false;
  // One step past the last frame: that extra step is never silent, so it closes a run that reaches
  // the end without a case of its own.
  for (uint64_t f = 0; f <= frames; ++f) {
    bool silent = f < frames;
    for (unsigned c = 0; silent && c < layout.channels; ++c) {
      const double x = Fraction(file.data() + layout.dataOffset + f * frameBytes + c * valueBytes, layout);
      silent = std::isfinite(x) && std::fabs(x) < a;
    }
    if (silent && !inRun) {
      inRun = true;
      runStart = f;
    } else if (!silent && inRun) {
      inRun = false;
      if (f - runStart >= shortest) runs.emplace_back(runStart, f);
    }
  }
  return runs;
}

namespace {

// The layout of a fixture's data alone, as its fields say.
ReferenceLayout LayoutOfData(const RiffWave& wave) {
  // The data starts at offset 0, and the largest frame count leaves it to the scan to cut the
  // number to what the bytes hold. An extensible format without the float flag is read as integer
  // PCM.
  ReferenceLayout layout;
  layout.isFloat = wave.formatTag == 3 || (wave.formatTag == 0xFFFE && wave.floatSubFormat);
  layout.companding = wave.formatTag == 7 ? 'u' : wave.formatTag == 6 ? 'a' : 0;
  layout.containerBits = wave.containerBits;
  layout.channels = wave.channels;
  layout.dataOffset = 0;
  layout.frames = UINT64_MAX;
  return layout;
}

}  // namespace

ReferenceRuns ReferenceSilences(const RiffWave& wave, const Bytes& data, double thresholdDb, uint64_t minFrames) {
  return ReferenceSilences(data, LayoutOfData(wave), thresholdDb, minFrames);
}

ReferenceOptions ReferenceOptionsOf(const Detection& detection) {
  ReferenceOptions reference;
  reference.thresholdDb = detection.thresholdDb;
  reference.hysteresisDb = detection.hysteresisDb;
  reference.minSoundFrames = detection.minSoundFrames;
  reference.counted = detection.counted;
  reference.centres = detection.centres;
  return reference;
}

// Drops silences shorter than m, joins those less than m apart, keeps those of at least minFrames.
ReferenceRuns JoinAndKeepReference(const ReferenceRuns& raw, uint64_t m, uint64_t minFrames);

namespace {

// The frame state machine over frames [0, frames): a silence starts at a
// quiet frame while in sound (as before frame 0) and ends at the next loud
// frame. `classify(f, quiet, loud)` sets what frame f is.
template <class Classify>
ReferenceRuns WalkFrames(uint64_t frames, Classify classify) {
  ReferenceRuns raw;
  bool inSilence = false;
  uint64_t start = 0;
  for (uint64_t f = 0; f < frames; ++f) {
    // A frame may be neither quiet nor loud, and then keeps the state: quiet, neither, loud at
    // frames 0, 1, 2 gives the silence [0, 2). A frame that is both opens a silence when in sound
    // and closes one when in silence.
    bool quiet = false, loud = false;
    classify(f, quiet, loud);
    if (!inSilence && quiet) {
      inSilence = true;
      start = f;
    } else if (inSilence && loud) {
      inSilence = false;
      raw.emplace_back(start, f);
    }
  }
  // A silence still open runs to the end of the frames.
  if (inSilence) raw.emplace_back(start, frames);
  return raw;
}

}  // namespace

ReferenceRuns ReferenceDetect(const Bytes& file, const ReferenceLayout& layout, const ReferenceOptions& options,
                              uint64_t minFrames) {
  const uint64_t valueBytes = layout.containerBits / 8;
  const uint64_t frameBytes = valueBytes * layout.channels;
  if (frameBytes == 0 || layout.dataOffset > file.size()) return {};
  const uint64_t frames = std::min<uint64_t>(layout.frames, (file.size() - layout.dataOffset) / frameBytes);
  const double a = std::pow(10.0, options.thresholdDb / 20.0);
  const double b = std::pow(10.0, (options.thresholdDb + options.hysteresisDb) / 20.0);

  const ReferenceRuns raw = WalkFrames(frames, [&](uint64_t f, bool& quiet, bool& loud) {
    // Each counted channel can only take quiet away or set loud. With no channel counted nothing
    // does, so every frame stays quiet.
    quiet = true;
    loud = false;
    for (unsigned c = 0; c < layout.channels; ++c) {
      // An empty list counts every channel; in a list shorter than the frame, the channels past
      // its end do not count.
      if (!options.counted.empty() && (c >= options.counted.size() || !options.counted[c])) continue;
      const double centre = c < options.centres.size() ? options.centres[c] : 0.0;
      const double x = Fraction(file.data() + layout.dataOffset + f * frameBytes + c * valueBytes, layout);
      const bool finite = std::isfinite(x);
      // Both tests are negated as a whole, so a NaN or an infinity fails them and makes the frame
      // loud and not quiet.
      if (!(finite && std::fabs(x - centre) < a)) quiet = false;
      if (!(finite && std::fabs(x - centre) < b)) loud = true;
    }
  });
  return JoinAndKeepReference(raw, options.minSoundFrames, minFrames);
}

// Dropping comes before joining, so a short silence cannot bridge two others. With m = 10, the
// runs [0, 20), [25, 40), [45, 50), [52, 70) lose the third; the second starts 5 frames after the
// first and joins it as [0, 40); the last starts 12 frames after that and stays apart.
ReferenceRuns JoinAndKeepReference(const ReferenceRuns& raw, uint64_t m, uint64_t minFrames) {
  ReferenceRuns joined;
  for (const auto& run : raw) {
    if (m > 0 && run.second - run.first < m) continue;
    // With m = 0 this is never true, as the difference is unsigned, and nothing is joined.
    if (!joined.empty() && run.first - joined.back().second < m) {
      joined.back().second = run.second;
    } else {
      joined.push_back(run);
    }
  }
  ReferenceRuns kept;
  for (const auto& run : joined) {
    if (run.second - run.first >= std::max<uint64_t>(1, minFrames)) kept.push_back(run);
  }
  return kept;
}

ReferenceRuns ReferenceDetect(const RiffWave& wave, const Bytes& data, const ReferenceOptions& options,
                              uint64_t minFrames) {
  return ReferenceDetect(data, LayoutOfData(wave), options, minFrames);
}

namespace {

// Unsigned integers of 320 bits, limb 0 lowest; enough for these tests
// (squares of 32-bit values or of fractions in units of 2^-64, thresholds
// down to about -100 dB).
constexpr int kLimbs = 10;
struct Big {
  uint32_t limb[kLimbs] = {};
};

// Carries limb by limb from the lowest; a carry out of the top limb is lost, so sums have to stay
// below 2^320.
void AddTo(Big& a, const Big& b) {
  uint64_t carry = 0;
  for (int i = 0; i < kLimbs; ++i) {
    const uint64_t t = uint64_t{a.limb[i]} + b.limb[i] + carry;
    a.limb[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
}

Big FromU64(uint64_t v) {
  Big b;
  b.limb[0] = static_cast<uint32_t>(v);
  b.limb[1] = static_cast<uint32_t>(v >> 32);
  return b;
}

// Product with a 64-bit factor, cut to 320 bits.
Big Times(const Big& a, uint64_t m) {
  // By each 32-bit half in turn.
  Big r;
  for (int half = 0; half < 2; ++half) {
    const uint64_t part = (m >> (32 * half)) & 0xFFFFFFFFu;
    uint64_t carry = 0;
    for (int i = 0; i + half < kLimbs; ++i) {
      // Cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
      const uint64_t t = uint64_t{a.limb[i]} * part + r.limb[i + half] + carry;
      r.limb[i + half] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
  }
  return r;
}

// a × 2^k, k ≥ 0, or ⌊a / 2^-k⌋ for k < 0, bit by bit.
Big Shifted(const Big& a, int k) {
  // Bits moved past either end are dropped: at the bottom that is the floor, at the top it loses
  // value, so callers need headroom.
  Big r;
  for (int bit = 0; bit < 32 * kLimbs; ++bit) {
    if (((a.limb[bit / 32] >> (bit % 32)) & 1u) == 0) continue;
    const int to = bit + k;
    if (to >= 0 && to < 32 * kLimbs) r.limb[to / 32] |= 1u << (to % 32);
  }
  return r;
}

// The highest limb that differs decides; equal numbers are not less.
bool Less(const Big& a, const Big& b) {
  for (int i = kLimbs - 1; i >= 0; --i) {
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i];
  }
  return false;
}

// Whether s < count × x^2, exactly: x = m × 2^e with m a whole number.
bool SumBelow(const Big& s, uint64_t count, double x) {
  // No sum of squares lies below a bound of zero, and NaN ends here too.
  if (!(x > 0)) return false;
  int e = 0;
  const double f = std::frexp(x, &e);
  // f lies in [0.5, 1) and has at most 53 significant bits, so f * 2^60 is a whole number and
  // nothing is rounded. For x = 1, f is 0.5 and e is 1, so m = 2^59 and e becomes -59.
  const uint64_t m = static_cast<uint64_t>(std::ldexp(f, 60));
  e -= 60;
  const Big right = Times(Times(FromU64(count), m), m);
  // s < right × 2^(2e)  ⇔  s × 2^(-2e) < right
  return 2 * e <= 0 ? Less(Shifted(s, -2 * e), right) : Less(s, Shifted(right, 2 * e));
}

// ⌊y × 2^64⌋ of a double 0 ≤ y, from its mantissa and exponent.
Big FixedOf(double y) {
  if (y == 0) return Big{};
  int e = 0;
  const double f = std::frexp(y, &e);
  // y is m * 2^(e - 53), so the shift adds 64 to that exponent. For y = 0.25, m = 2^52 and e = -1:
  // a shift by 10 gives 2^62, a quarter of 2^64.
  const uint64_t m = static_cast<uint64_t>(std::ldexp(f, 53));
  return Shifted(FromU64(m), e - 53 + 64);
}

}  // namespace

ReferenceRuns ReferenceRmsDetect(const RiffWave& wave, const Bytes& data, const ReferenceOptions& options,
                                 uint64_t windowFrames, uint64_t minFrames) {
  const ReferenceLayout layout = LayoutOfData(wave);
  const uint64_t valueBytes = layout.containerBits / 8;
  const uint64_t frameBytes = valueBytes * layout.channels;
  // Divides by the frame size, so the wave must have at least one channel and a container of 8
  // bits or more.
  const size_t frames = static_cast<size_t>(data.size() / frameBytes);
  if (frames == 0) return {};
  // Float values or any centre other than 0 switch the sums from whole sample values to
  // fixed-point fractions.
  bool fraction = layout.isFloat;
  for (double c : options.centres) fraction = fraction || c != 0;
  // What a fraction is multiplied by to get back the integer it came from.
  const double full = layout.isFloat ? 1.0
                      : layout.companding != 0 ? 32768.0
                                               : std::ldexp(1.0, static_cast<int>(layout.containerBits) - 1);
  // Each frame's square and whether it holds a value that makes windows loud.
  std::vector<Big> squares(frames);
  std::vector<bool> bad(frames, false);
  uint64_t counted = 0;
  for (unsigned c = 0; c < layout.channels; ++c) {
    counted += options.counted.empty() || (c < options.counted.size() && options.counted[c]) ? 1 : 0;
  }
  for (size_t f = 0; f < frames; ++f) {
    for (unsigned c = 0; c < layout.channels; ++c) {
      if (!options.counted.empty() && (c >= options.counted.size() || !options.counted[c])) continue;
      const double x = Fraction(data.data() + f * frameBytes + c * valueBytes, layout);
      if (fraction) {
        const double d = x - (c < options.centres.size() ? options.centres[c] : 0.0);
        // Negated so that NaN counts as bad. The bound keeps each square below 2^16, or 2^80 in
        // units of 2^-64, which leaves ample room for sums.
        if (!(std::fabs(d) < 256)) {
          bad[f] = true;
          continue;
        }
        AddTo(squares[f], FixedOf(d * d));
      } else {
        // Undoes the division in Fraction: -3 / 32768 times 32768 rounds to -3.
        const int64_t v = static_cast<int64_t>(std::llround(x * full));
        AddTo(squares[f], Times(FromU64(static_cast<uint64_t>(v < 0 ? -v : v)), static_cast<uint64_t>(v < 0 ? -v : v)));
      }
    }
  }
  // At least 1 and at most the whole data, so there is at least one window: 10 frames with a width
  // of 4 make 7, starting at frames 0 to 6.
  const size_t width = static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(1, windowFrames), frames));
  // The thresholds are in the units of the square roots of the sums: squares in units of 2^-64 go
  // with 2^32.
  const double scale = fraction ? std::ldexp(1.0, 32) : full;
  const double a = std::pow(10.0, options.thresholdDb / 20.0) * scale;
  const double b = std::pow(10.0, (options.thresholdDb + options.hysteresisDb) / 20.0) * scale;
  const size_t windows = frames - width + 1;
  std::vector<bool> quietWindow(windows), notLoudWindow(windows);
  for (size_t p = 0; p < windows; ++p) {
    Big sum;
    bool any = false;
    for (size_t f = p; f < p + width; ++f) {
      AddTo(sum, squares[f]);
      any = any || bad[f];
    }
    // Compares the sum with N * a^2 in place of a mean with a^2, so there is no division to round.
    // With no channel counted N is 0, and no window is quiet.
    quietWindow[p] = !any && SumBelow(sum, uint64_t{width} * counted, a);
    notLoudWindow[p] = !any && SumBelow(sum, uint64_t{width} * counted, b);
  }
  const ReferenceRuns raw = WalkFrames(frames, [&](uint64_t f, bool& quiet, bool& loud) {
    // The opposite start to ReferenceDetect's: one quiet window is enough to set quiet, and one
    // not-loud window to clear loud.
    quiet = false;
    loud = true;
    const size_t at = static_cast<size_t>(f);
    // The windows that hold frame f start from f - width + 1 to f, cut to those that exist. With
    // 10 frames and a width of 4, frame 2 is in windows 0 to 2 and frame 9 only in window 6.
    for (size_t p = at + 1 >= width ? at + 1 - width : 0; p <= at && p < windows; ++p) {
      if (quietWindow[p]) quiet = true;
      if (notLoudWindow[p]) loud = false;
    }
  });
  return JoinAndKeepReference(raw, options.minSoundFrames, minFrames);
}

}  // namespace hush
