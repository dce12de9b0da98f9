// hushfind's fixed behaviour: one gap as the scan records it and as a gap
// list stores it (two little-endian millisecond times), and the table's
// capacity of 1024 gaps.
#pragma once

#include <cstdint>

namespace hush {

// Capacity of the gap table; a scan stops once it is full.
constexpr uint16_t kMaxGaps = 1024;

// One gap; also one 8-byte record of a gap list file, both fields little-endian.
struct GapRecord {
  uint32_t startMs;  ///< time of the gap's first quiet sample, ms from the first sample
  uint32_t endMs;    ///< time of the loud sample that closed the gap, ms
};

}  // namespace hush
