/*
 * Chooses evenly spaced tick times for a recording and writes their labels. TimeTicks turns the
 * frame count into milliseconds, climbs the steps of NextStep until few enough fit, and derives
 * from the chosen step how many decimals TickLabel needs, so that neighbouring ticks never read
 * alike.
 */
#include "hushkit/plot/plot_axis.h"

#include <algorithm>

namespace hush {

namespace {

std::string TwoDigits(uint64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

uint64_t NextStep(uint64_t step) {
  static const uint64_t kSteps[] = {1,      2,      5,      10,      20,      50,      100,      200,
                                    500,    1000,   2000,   5000,    10000,   15000,   30000,    60000,
                                    120000, 300000, 600000, 900000,  1800000, 3600000, 7200000,  10800000,
                                    21600000, 43200000, 86400000};
  for (uint64_t s : kSteps)
    if (s > step) return s;
  return step + 86400000;  // whole days beyond
}

}  // namespace

std::string TickLabel(uint64_t millis, bool hours, int decimals) {
  const uint64_t seconds = millis / 1000;
  std::string text = hours ? std::to_string(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60)
                           : std::to_string(seconds / 60);
  text += ":" + TwoDigits(seconds % 60);
  if (decimals > 0) {
    // Adding 1000 keeps the leading zeros: 50 ms becomes 1050, then "050". The digits are cut
    // below, not rounded.
    std::string fraction = std::to_string(1000 + millis % 1000).substr(1);
    text += "." + fraction.substr(0, static_cast<size_t>(std::min(decimals, 3)));
  }
  return text;
}

std::vector<TimeTick> TimeTicks(uint64_t frames, uint32_t rate, unsigned maxTicks) {
  if (rate == 0) rate = 1;
  maxTicks = std::max(1u, maxTicks);
  // Duration in ms, rounded down; saturated far beyond any real recording.
  const uint64_t seconds = std::min<uint64_t>(frames / rate, uint64_t{1} << 50);
  // Whole seconds and the remainder are scaled apart, so frames × 1000 is never formed and cannot
  // overflow: 66150 frames at 44100 Hz give 1000 + 22050 × 1000 / 44100 = 1500.
  const uint64_t durationMs = seconds * 1000 + frames % rate * 1000 / rate;
  // With 10000 ms and at most 12 steps, 500 leaves 20 and 1000 leaves 10, so the step becomes
  // 1000.
  uint64_t step = durationMs == 0 ? 1000 : 1;  // an empty recording shows 0:00 alone
  while (durationMs / step > maxTicks) step = NextStep(step);
  const bool hours = durationMs >= 3600000;
  const int decimals = step % 1000 == 0 ? 0 : step % 100 == 0 ? 1 : step % 10 == 0 ? 2 : 3;
  std::vector<TimeTick> ticks;
  for (uint64_t t = 0; t <= durationMs; t += step) {
    ticks.push_back({t, TickLabel(t, hours, decimals)});
    if (durationMs - t < step) break;
  }
  return ticks;
}

}  // namespace hush
