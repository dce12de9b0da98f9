#include "hushkit/review/tuning_peak_table.h"

#include <algorithm>
#include <cmath>

namespace hush {

uint64_t PeakWindowFrames(uint32_t sampleRate) { return std::max<uint64_t>(1, sampleRate / 100); }

unsigned char PeakCode(double magnitude) {
  if (!(magnitude < 1.0)) return 0;  // also NaN: never quiet
  if (!(magnitude > 0)) return kPeakBelowRange;
  const double steps = std::floor(40.0 * std::log10(magnitude));  // 2 × dBFS
  if (steps < -200) return kPeakBelowRange;
  return static_cast<unsigned char>(-steps);
}

std::vector<unsigned char> PeakTable(const std::vector<ValueExtremes>& windows) {
  std::vector<unsigned char> table;
  table.reserve(windows.size());
  for (const ValueExtremes& e : windows) {
    if (e.nonFinite) {
      table.push_back(0);
    } else if (!e.HasValues()) {
      table.push_back(kPeakBelowRange);
    } else {
      table.push_back(PeakCode(std::max(std::fabs(e.min), std::fabs(e.max))));
    }
  }
  return table;
}

}  // namespace hush
