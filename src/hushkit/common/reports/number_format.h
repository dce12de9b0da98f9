// Times and seconds as text, from exact frame counts. Integer arithmetic
// only, so the output never depends on the locale or on rounding of doubles.
#pragma once

#include <cstdint>
#include <string>

namespace hush {

// h:mm:ss.mmm for frame / rate seconds, rounded down to the millisecond.
// Hours take as many digits as they need.
std::string ClockTime(uint64_t frame, uint32_t rate);

// frame / rate seconds with exactly `decimals` decimals (0 to 9), rounded to
// nearest, halves away from zero.
std::string FixedSeconds(uint64_t frame, uint32_t rate, int decimals);

// mm:ss:ff of a cue sheet (75 frames per second) for frame / rate seconds,
// rounded down. Minutes take as many digits as they need, at least two.
std::string CueTime(uint64_t frame, uint32_t rate);

// `value` with exactly `decimals` decimals (0 to 9), rounded to nearest;
// never "-0". For levels and drawing coordinates, not for times.
std::string FixedDecimal(double value, int decimals);

}  // namespace hush
