// Little-endian fields and values, assembled byte by byte, so neither the
// host's byte order nor alignment matters.
#pragma once

#include <cstdint>
#include <cstring>

namespace hush {

inline uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline uint64_t Le64(const unsigned char* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

// A signed 24-bit value: placed in the top three bytes, then shifted down
// with its sign.
inline int32_t LeSigned24(const unsigned char* p) {
  const uint32_t top = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                       static_cast<uint32_t>(p[2]) << 24;
  return static_cast<int32_t>(top) >> 8;
}

// A stored value of type T in one load, for the per-sample loops: the
// compiler can vectorise it, where the byte-wise forms above it cannot.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "sample loads assume a little-endian host");
template <class T>
T LoadLe(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace hush
