#include "hushkit/tighten/crossfade.h"

#include <algorithm>
#include <cstring>

#include "engine/g711.h"
#include "engine/little_endian.h"

namespace hush {

namespace {

void Put16(unsigned char* at, int64_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  at[0] = static_cast<unsigned char>(u & 0xFF);
  at[1] = static_cast<unsigned char>((u >> 8) & 0xFF);
}
void Put24(unsigned char* at, int64_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  at[0] = static_cast<unsigned char>(u & 0xFF);
  at[1] = static_cast<unsigned char>((u >> 8) & 0xFF);
  at[2] = static_cast<unsigned char>((u >> 16) & 0xFF);
}
void Put32(unsigned char* at, uint32_t u) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xFF);
}
void Put64(unsigned char* at, uint64_t u) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xFF);
}

// Bytes one stored value takes.
unsigned ValueBytes(SampleEncoding encoding) {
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

}  // namespace

int64_t MixInteger(int64_t left, int64_t right, uint64_t fadeFrames, uint64_t j, int64_t low, int64_t high) {
  // (K - j)·l + j·r = K·l + j·(r - l); with K < 2^31 and |r - l| < 2^32
  // the product fits 64 bits, and the sum's K·l is taken out whole.
  const int64_t k = static_cast<int64_t>(fadeFrames);
  const int64_t m = static_cast<int64_t>(j) * (right - left);
  int64_t q = m / k, rem = m % k;
  if (rem < 0) {  // floor division
    q -= 1;
    rem += k;
  }
  const int64_t v = left + q + (2 * rem >= k ? 1 : 0);
  return std::min(high, std::max(low, v));
}

double MixDouble(double left, double right, uint64_t fadeFrames, uint64_t j) {
  if (j == 0) return left;
  // Each step is stored as a double, so that x87 builds round as SSE does.
  volatile double leftPart = static_cast<double>(fadeFrames - j) * left;
  volatile double rightPart = static_cast<double>(j) * right;
  volatile double sum = leftPart + rightPart;
  return sum / static_cast<double>(fadeFrames);
}

void MixFrames(SampleEncoding encoding, uint16_t channels, const unsigned char* left, const unsigned char* right,
               uint64_t fadeFrames, uint64_t firstJ, size_t count, unsigned char* out) {
  const unsigned width = ValueBytes(encoding);
  const size_t frameBytes = static_cast<size_t>(channels) * width;
  for (size_t f = 0; f < count; ++f) {
    const uint64_t j = firstJ + f;
    for (size_t c = 0; c < channels; ++c) {
      const size_t at = f * frameBytes + c * width;
      const unsigned char* l = left + at;
      const unsigned char* r = right + at;
      unsigned char* o = out + at;
      switch (encoding) {
        case SampleEncoding::kUnsigned8:
          o[0] = static_cast<unsigned char>(MixInteger(l[0], r[0], fadeFrames, j, 0, 255));
          break;
        // Companded bytes do not mix linearly: their 16-bit values do.
        case SampleEncoding::kMuLaw8:
          o[0] = g711::LinearToMuLaw(static_cast<int16_t>(
              MixInteger(g711::kMuLaw[l[0]], g711::kMuLaw[r[0]], fadeFrames, j, -32768, 32767)));
          break;
        case SampleEncoding::kALaw8:
          o[0] = g711::LinearToALaw(static_cast<int16_t>(
              MixInteger(g711::kALaw[l[0]], g711::kALaw[r[0]], fadeFrames, j, -32768, 32767)));
          break;
        case SampleEncoding::kSigned16:
          Put16(o, MixInteger(static_cast<int16_t>(static_cast<uint16_t>(Le16(l))),
                              static_cast<int16_t>(static_cast<uint16_t>(Le16(r))), fadeFrames, j, -32768, 32767));
          break;
        case SampleEncoding::kSigned24:
          Put24(o, MixInteger(LeSigned24(l), LeSigned24(r), fadeFrames, j, -8388608, 8388607));
          break;
        case SampleEncoding::kSigned32:
          Put32(o, static_cast<uint32_t>(MixInteger(static_cast<int32_t>(Le32(l)), static_cast<int32_t>(Le32(r)),
                                                    fadeFrames, j, INT32_MIN, INT32_MAX)));
          break;
        case SampleEncoding::kFloat32: {
          float a, b;
          const uint32_t la = Le32(l), rb = Le32(r);
          std::memcpy(&a, &la, 4);
          std::memcpy(&b, &rb, 4);
          const float v = static_cast<float>(MixDouble(a, b, fadeFrames, j));
          uint32_t bits;
          std::memcpy(&bits, &v, 4);
          Put32(o, bits);
          break;
        }
        case SampleEncoding::kFloat64: {
          double a, b;
          const uint64_t la = Le64(l), rb = Le64(r);
          std::memcpy(&a, &la, 8);
          std::memcpy(&b, &rb, 8);
          const double v = MixDouble(a, b, fadeFrames, j);
          uint64_t bits;
          std::memcpy(&bits, &v, 8);
          Put64(o, bits);
          break;
        }
      }
    }
  }
}

}  // namespace hush
