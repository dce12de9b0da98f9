// One description of each way a sample value is stored, and one dispatch
// from a file's SampleEncoding to a template that takes it. Every pass that
// reads samples (the silence search, levels, the envelope, window peaks, the
// crossfade) goes through WithEncoding, so a new encoding is one traits
// type here and one case below; the build (-Werror=switch) names every
// switch that lacks it.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/g711.h"
#include "engine/little_endian.h"
#include "engine/wav_reader.h"

namespace hush {

namespace encoding {

// How an encoding's values compare: integers in their stored (or decoded)
// range, or IEEE floats.
enum class Kind { kInteger, kFloat };

// Integer PCM of `kBits` bits in `kStoredBytes` little-endian bytes; 8-bit
// PCM is stored offset by 128.
template <class RawT, unsigned kStoredBytes, int kBitsT, bool kOffsetBinaryT>
struct IntegerPcm {
  using Raw = RawT;                                  ///< the value as loaded and compared
  static constexpr Kind kKind = Kind::kInteger;
  static constexpr const char* kName = "pcm";        ///< the format as reports name it
  static constexpr unsigned kBytes = kStoredBytes;   ///< bytes a value takes in the file
  static constexpr int kBits = kBitsT;               ///< bits of the linear value
  static constexpr bool kOffsetBinary = kOffsetBinaryT;  ///< stored as value + 2^(bits-1)
  static constexpr bool kLoadsAsStored = !kOffsetBinaryT && sizeof(RawT) == kStoredBytes;  ///< a plain load reads it
  static constexpr int64_t kStoredMin = kOffsetBinaryT ? 0 : -(int64_t{1} << (kBitsT - 1));     ///< lowest stored value
  static constexpr int64_t kStoredMax = kOffsetBinaryT ? (int64_t{1} << kBitsT) - 1 : (int64_t{1} << (kBitsT - 1)) - 1;
  static constexpr double kFullScale = static_cast<double>(int64_t{1} << (kBitsT - 1));  ///< |value| of full scale
  static constexpr int64_t kLinearMin = -(int64_t{1} << (kBitsT - 1));     ///< lowest linear value
  static constexpr int64_t kLinearMax = (int64_t{1} << (kBitsT - 1)) - 1;  ///< highest linear value

  // The stored value (for 8-bit, 0…255).
  static Raw Stored(const unsigned char* p) {
    if constexpr (kStoredBytes == 1) {
      return static_cast<Raw>(p[0]);
    } else if constexpr (kStoredBytes == 3) {
      return LeSigned24(p);
    } else {
      return LoadLe<Raw>(p);
    }
  }
  // The linear value, centred on 0.
  static Raw Load(const unsigned char* p) {
    if constexpr (kOffsetBinaryT) {
      return static_cast<Raw>(Stored(p) - 128);
    } else {
      return Stored(p);
    }
  }
  // A linear value as a fraction of full scale.
  static double Scale(double v) { return v / kFullScale; }
  // Stores linear value `v`, within kLinearMin…kLinearMax.
  static void Store(unsigned char* p, int64_t v) {
    const uint64_t u = static_cast<uint64_t>(kOffsetBinaryT ? v + 128 : v);
    for (unsigned i = 0; i < kStoredBytes; ++i) p[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xFF);
  }
};

// IEEE floats, already fractions of full scale.
template <class T>
struct FloatPcm {
  using Raw = T;
  static constexpr Kind kKind = Kind::kFloat;
  static constexpr const char* kName = "float";
  static constexpr unsigned kBytes = sizeof(T);
  static constexpr int kBits = 8 * sizeof(T);
  static constexpr bool kOffsetBinary = false;
  static constexpr bool kLoadsAsStored = true;
  static constexpr double kFullScale = 1.0;

  static Raw Stored(const unsigned char* p) { return LoadLe<T>(p); }
  static Raw Load(const unsigned char* p) { return LoadLe<T>(p); }
  static double Scale(double v) { return v; }
  static void Store(unsigned char* p, T v) { std::memcpy(p, &v, sizeof v); }  // little-endian hosts only
};

// G.711: one byte a value, read as the 16-bit linear value of its table,
// and written by its encoder.
template <const std::array<int16_t, 256>& kTable, uint8_t (*kEncode)(int16_t), const char* kNameT>
struct Companded {
  using Raw = int16_t;
  static constexpr Kind kKind = Kind::kInteger;
  static constexpr const char* kName = kNameT;
  static constexpr unsigned kBytes = 1;
  static constexpr int kBits = 16;  ///< compared as 16-bit linear values
  static constexpr bool kOffsetBinary = false;
  static constexpr bool kLoadsAsStored = false;
  static constexpr int64_t kStoredMin = -32768;  ///< of the linear values
  static constexpr int64_t kStoredMax = 32767;
  static constexpr int64_t kLinearMin = -32768;  ///< lowest linear value
  static constexpr int64_t kLinearMax = 32767;   ///< highest linear value
  static constexpr double kFullScale = 32768.0;

  static uint8_t Stored(const unsigned char* p) { return p[0]; }
  static Raw Load(const unsigned char* p) { return kTable[p[0]]; }
  static double Scale(double v) { return v / kFullScale; }
  static void Store(unsigned char* p, int64_t v) { p[0] = kEncode(static_cast<int16_t>(v)); }
};

using Unsigned8 = IntegerPcm<int32_t, 1, 8, true>;
using Signed16 = IntegerPcm<int16_t, 2, 16, false>;
using Signed24 = IntegerPcm<int32_t, 3, 24, false>;
using Signed32 = IntegerPcm<int32_t, 4, 32, false>;
using Float32 = FloatPcm<float>;
using Float64 = FloatPcm<double>;
inline constexpr char kMuLawName[] = "mulaw";
inline constexpr char kALawName[] = "alaw";
using MuLaw = Companded<g711::kMuLaw, g711::LinearToMuLaw, kMuLawName>;
using ALaw = Companded<g711::kALaw, g711::LinearToALaw, kALawName>;

}  // namespace encoding

// Calls f(Traits{}) with the traits of `e`, and returns what it returns.
template <class F>
decltype(auto) WithEncoding(SampleEncoding e, F&& f) {
  switch (e) {
    case SampleEncoding::kUnsigned8: return f(encoding::Unsigned8{});
    case SampleEncoding::kSigned16: return f(encoding::Signed16{});
    case SampleEncoding::kSigned24: return f(encoding::Signed24{});
    case SampleEncoding::kSigned32: return f(encoding::Signed32{});
    case SampleEncoding::kFloat32: return f(encoding::Float32{});
    case SampleEncoding::kFloat64: return f(encoding::Float64{});
    case SampleEncoding::kMuLaw8: return f(encoding::MuLaw{});
    case SampleEncoding::kALaw8: return f(encoding::ALaw{});
  }
  // Not reached for a valid encoding; the 16-bit case keeps the type.
  return f(encoding::Signed16{});
}

// Bytes one stored value takes.
inline unsigned BytesPerValue(SampleEncoding e) {
  return WithEncoding(e, [](auto traits) { return decltype(traits)::kBytes; });
}

// |value| of full scale in the encoding's linear values (1 for floats).
inline double FullScale(SampleEncoding e) {
  return WithEncoding(e, [](auto traits) { return decltype(traits)::kFullScale; });
}

}  // namespace hush
