/*
 * Formats frame counts as times, and plain values with a fixed number of decimals. The times are
 * worked out in whole numbers from SplitSeconds, so long recordings lose no precision. ClockTime
 * and CueTime round down, while FixedSeconds and FixedDecimal round to nearest.
 */
#include "hushkit/common/reports/number_format.h"

#include <cmath>
#include <string>

namespace hush {

namespace {

// Pads but never cuts: a value wider than `width` keeps all its digits.
std::string Padded(uint64_t value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// ⌊frame × scale / rate⌋ without overflow for any 64-bit frame: the whole
// seconds and the remainder are scaled separately.
void SplitSeconds(uint64_t frame, uint32_t rate, uint64_t& whole, uint64_t& remainder) {
  whole = frame / rate;
  remainder = frame % rate;
}

}  // namespace

// Hours are not padded: frame 72000 at 48000 Hz gives 0:00:01.500.
std::string ClockTime(uint64_t frame, uint32_t rate) {
  if (rate == 0) return "0:00:00.000";
  uint64_t seconds = 0, remainder = 0;
  SplitSeconds(frame, rate, seconds, remainder);
  const uint64_t millis = remainder * 1000 / rate;  // remainder < 2^32: no overflow
  return std::to_string(seconds / 3600) + ":" + Padded(seconds / 60 % 60, 2) + ":" + Padded(seconds % 60, 2) + "." +
         Padded(millis, 3);
}

std::string FixedSeconds(uint64_t frame, uint32_t rate, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 9) decimals = 9;
  if (rate == 0) rate = 1;
  uint64_t seconds = 0, remainder = 0;
  SplitSeconds(frame, rate, seconds, remainder);
  uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // remainder < 2^32 and 2 × scale ≤ 2 × 10^9, so the product stays below 2^64.
  uint64_t fraction = (2 * remainder * scale + rate) / (2 * static_cast<uint64_t>(rate));
  // Rounding can fill the second: frame 95999 at 48000 Hz with 3 decimals gives a fraction of
  // 1000, which must carry to print 2.000.
  if (fraction == scale) {
    ++seconds;
    fraction = 0;
  }
  std::string text = std::to_string(seconds);
  if (decimals > 0) text += "." + Padded(fraction, static_cast<size_t>(decimals));
  return text;
}

std::string CueTime(uint64_t frame, uint32_t rate) {
  if (rate == 0) return "00:00:00";
  uint64_t seconds = 0, remainder = 0;
  SplitSeconds(frame, rate, seconds, remainder);
  // Each second has 75 cue frames. Rounding down keeps this at 74 or less, so no carry is needed:
  // half a second gives 37.
  const uint64_t cueFrames = remainder * 75 / rate;
  return Padded(seconds / 60, 2) + ":" + Padded(seconds % 60, 2) + ":" + Padded(cueFrames, 2);
}

std::string FixedDecimal(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 9) decimals = 9;
  if (std::isnan(value)) return "nan";
  uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // Beyond this the scaled value no longer fits 64 bits; nothing drawn or
  // measured comes near it.
  const double limit = 9.2e18 / static_cast<double>(scale);
  // An infinite value fails the comparison too and becomes the limit, so llround gets a number it
  // can hold.
  const double magnitude = std::fabs(value) < limit ? std::fabs(value) : limit;
  const uint64_t scaled = static_cast<uint64_t>(std::llround(magnitude * static_cast<double>(scale)));
  // The sign depends on the rounded value: -0.04 with one decimal prints 0.0, not -0.0.
  std::string text = (value < 0 && scaled != 0 ? "-" : "") + std::to_string(scaled / scale);
  if (decimals > 0) text += "." + Padded(scaled % scale, static_cast<size_t>(decimals));
  return text;
}

}  // namespace hush
