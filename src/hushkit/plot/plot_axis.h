// The time axis of a plot: round tick steps in true time and their labels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hush {

struct TimeTick {
  uint64_t millis;    ///< time of the tick from the start, ms
  std::string label;  ///< m:ss, or h:mm:ss for recordings of an hour or more; decimals when the step is below 1 s
};

// The ticks 0, s, 2s, ... up to the end of a recording of `frames` frames at
// `rate`, with the smallest round step s (1, 2, 5 × 10^k ms up to a second;
// then 1, 2, 5, 10, 15, 30 s, the same in minutes, and 1, 2, 3, 6, 12, 24 h
// and multiples of a day) that keeps at most `maxTicks` steps in it.
std::vector<TimeTick> TimeTicks(uint64_t frames, uint32_t rate, unsigned maxTicks);

// The label of time `millis`: h:mm:ss (with `hours`) or m:ss, then
// `decimals` (0 to 3) decimals of the second.
std::string TickLabel(uint64_t millis, bool hours, int decimals);

}  // namespace hush
