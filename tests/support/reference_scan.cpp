/*
 * Reads the rate and bit depth at fixed header offsets, then walks the samples with a two-state
 * machine, in a gap or not, and returns the gaps in milliseconds.
 */
#include "support/reference_scan.h"

namespace hush {

namespace {

uint32_t ByteAt(const Bytes& file, size_t i) { return i < file.size() ? file[i] : 0; }

__extension__ typedef unsigned __int128 Wide;

// Milliseconds as the tool defines them; 128-bit so the product cannot overflow.
uint64_t TimeMs(uint64_t position, uint32_t rate) {
  // Whole samples per millisecond: at 44100 Hz the divisor is 44, so position 44100 gives 1002 ms.
  if (rate >= 1000) return position / (rate / 1000);
  return static_cast<uint64_t>(static_cast<Wide>(position) * 1000 / rate);
}

}  // namespace

GapList ReferenceScan(const Bytes& file, int32_t tolerance, int32_t minSamples) {
  const uint32_t rate = ByteAt(file, 24) | ByteAt(file, 25) << 8 | ByteAt(file, 26) << 16 |
                        ByteAt(file, 27) << 24;
  const uint32_t bits = ByteAt(file, 34) | ByteAt(file, 35) << 8;
  const bool eightBit = bits == 8;
  const size_t dataBytes = file.size() > 44 ? file.size() - 44 : 0;
  const size_t count = eightBit ? dataBytes : dataBytes / 2;

  int64_t b = tolerance;
  if (eightBit) {
    b = 0;  // floor(tolerance / 128), worked out without a shift
    while (b * 128 > tolerance) --b;
    while ((b + 1) * 128 <= tolerance) ++b;
  }

  GapList gaps;
  if (rate == 0) return gaps;
  bool inGap = false;
  uint64_t gapStart = 0;
  int64_t runLength = 0;
  for (size_t j = 0; j < count && gaps.size() < 1024; ++j) {
    int64_t x;
    if (eightBit) {
      x = static_cast<int64_t>(file[44 + j]) - 128;
    } else {
      x = static_cast<int16_t>(static_cast<uint16_t>(file[44 + 2 * j] | file[45 + 2 * j] << 8));
    }
    // A sample at exactly b or -b is neither, and leaves the state as it is.
    const bool loud = x > b || x < -b;
    const bool quiet = -b < x && x < b;
    // A gap over samples 10 to 14, closed at 15, counts 1 + 4 * 2 + 1 = 10, twice its length.
    if (inGap) ++runLength;
    if (inGap && loud) {
      if (runLength > minSamples) {
        const uint64_t endMs = TimeMs(j, rate);
        if (endMs > UINT32_MAX) break;
        gaps.emplace_back(static_cast<uint32_t>(TimeMs(gapStart, rate)), static_cast<uint32_t>(endMs));
      }
      runLength = 0;
      inGap = false;
    }
    if (!inGap && quiet) {
      gapStart = j;
      runLength = 0;
      inGap = true;
    }
    if (inGap) ++runLength;
  }
  // A gap still open at the end of the data is not reported.
  return gaps;
}

}  // namespace hush
