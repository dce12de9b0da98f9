/*
 * Converts gap list times to frames by way of the byte each time pointed at, using the rate and
 * sample width from the fixed header but the data position from the real parse. Times beyond the
 * data are clamped to its end, not refused.
 */
#include "hushkit/common/legacy_time.h"

#include "platform/platform.h"

namespace hush {

uint64_t LegacyValueIndex(uint32_t legacyMs, uint32_t headerRate) {
  if (headerRate == 0) return 0;
  // Below 1000 Hz this quotient would be 0, hence the other formula: at 800 Hz, 6 ms gives (4800 +
  // 999) / 1000 = 5.
  if (headerRate >= 1000) return static_cast<uint64_t>(legacyMs) * (headerRate / 1000);
  // The least j with ⌊j × 1000 / rate⌋ = u is ⌈u × rate / 1000⌉.
  return (static_cast<uint64_t>(legacyMs) * headerRate + 999) / 1000;
}

uint64_t LegacyFrame(uint32_t legacyMs, const WaveHeader& header, const WavLayout& layout) {
  if (layout.blockAlign == 0) return 0;
  const uint64_t valueBytes = header.bitsPerSample == 8 ? 1 : 2;
  const uint64_t byte = kWaveHeaderSize + LegacyValueIndex(legacyMs, header.sampleRate) * valueBytes;
  // Chunks ahead of the data can put it after this byte; without the test the unsigned subtraction
  // would wrap.
  if (byte <= layout.dataOffset) return 0;
  const uint64_t frame = (byte - layout.dataOffset) / layout.blockAlign;
  return frame < layout.frames ? frame : layout.frames;
}

bool LegacyGapFrames(const std::string& wavPath, const WavLayout& layout, const std::vector<GapRecord>& records,
                     std::vector<FrameRun>& gaps, std::string& error) {
  gaps.clear();
  // hushfind took the rate and the bits from the fixed offsets, whatever
  // chunks the file really has.
  unsigned char headerBytes[kWaveHeaderSize] = {};
  size_t got = 0;
  InputFile file;
  if (file.Open(wavPath)) got = file.Read(headerBytes, sizeof headerBytes);
  const WaveHeader header = DecodeWaveHeader(headerBytes, got);
  // An empty list passes even with a rate of 0, as it has no time to convert.
  if (header.sampleRate == 0 && !records.empty()) {
    error = "the header gives a sample rate of 0 at byte 24, so hushfind cannot have written these times";
    return false;
  }
  for (const GapRecord& record : records) {
    gaps.push_back({LegacyFrame(record.startMs, header, layout), LegacyFrame(record.endMs, header, layout)});
  }
  return true;
}

}  // namespace hush
