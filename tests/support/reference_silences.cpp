#include "support/reference_silences.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace hush {

namespace {

uint64_t Unsigned(const unsigned char* p, unsigned bytes) {
  uint64_t v = 0;
  for (unsigned i = bytes; i-- > 0;) v = v * 256 + p[i];
  return v;
}

// One value as a fraction of full scale, written out case by case.
double Fraction(const unsigned char* p, const ReferenceLayout& layout) {
  const unsigned bytes = layout.containerBits / 8;
  const uint64_t raw = Unsigned(p, bytes);
  if (layout.isFloat) {
    if (bytes == 4) {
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
  }
  return 0;
}

double DecodeValue(SampleEncoding encoding, const unsigned char* bytes) {
  ReferenceLayout layout;
  layout.isFloat = encoding == SampleEncoding::kFloat32 || encoding == SampleEncoding::kFloat64;
  layout.containerBits = 8 * BytesPerValue(encoding);
  return Fraction(bytes, layout);
}

ReferenceRuns ReferenceSilences(const Bytes& file, const ReferenceLayout& layout, double thresholdDb,
                                uint64_t minFrames) {
  ReferenceRuns runs;
  const uint64_t valueBytes = layout.containerBits / 8;
  const uint64_t frameBytes = valueBytes * layout.channels;
  if (frameBytes == 0 || layout.dataOffset > file.size()) return runs;
  const uint64_t frames = std::min<uint64_t>(layout.frames, (file.size() - layout.dataOffset) / frameBytes);
  const double a = std::pow(10.0, thresholdDb / 20.0);
  const uint64_t shortest = minFrames == 0 ? 1 : minFrames;

  uint64_t runStart = 0;
  bool inRun = false;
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

ReferenceRuns ReferenceSilences(const RiffWave& wave, const Bytes& data, double thresholdDb, uint64_t minFrames) {
  ReferenceLayout layout;
  layout.isFloat = wave.formatTag == 3 || (wave.formatTag == 0xFFFE && wave.floatSubFormat);
  layout.containerBits = wave.containerBits;
  layout.channels = wave.channels;
  layout.dataOffset = 0;
  layout.frames = UINT64_MAX;
  return ReferenceSilences(data, layout, thresholdDb, minFrames);
}

}  // namespace hush
