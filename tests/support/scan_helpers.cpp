/*
 * Runs the gap scanner over a WAV image held in memory, in blocks whose borders the caller picks.
 * ScanWithBlocks turns a block size into cut positions for ScanWithCuts, which passes one
 * ScanState and one record table from block to block. The gaps come back as start and end in
 * milliseconds.
 */
#include "support/scan_helpers.h"

#include <algorithm>

#include "engine/legacy/wave_header.h"

namespace hush {

Bytes SampleBytes(const Bytes& file) {
  return file.size() > 44 ? Bytes(file.begin() + 44, file.end()) : Bytes();
}

size_t SampleCountOf(const Bytes& file) {
  const WaveHeader header = DecodeWaveHeader(file.data(), file.size());
  // The division rounds down, so 5 bytes of 16-bit samples count as 2 samples.
  return SampleBytes(file).size() / (header.bitsPerSample == 8 ? 1 : 2);
}

GapList ScanWithCuts(const Bytes& file, int32_t tolerance, int32_t minSamples,
                     const SampleSearch& search, const std::vector<size_t>& cuts) {
  const WaveHeader header = DecodeWaveHeader(file.data(), file.size());
  ScanSettings settings = MakeScanSettings(header.bitsPerSample, header.sampleRate, tolerance, minSamples);
  settings.search = &search;
  const Bytes samples = SampleBytes(file);
  const size_t width = settings.eightBit ? 1 : 2;
  const size_t total = SampleCountOf(file);

  std::vector<size_t> ends = cuts;
  ends.push_back(total);
  std::vector<GapRecord> table(kMaxGaps);
  ScanState state = StartScan(settings);
  size_t at = 0;
  for (size_t end : ends) {
    if (state.finished) break;
    // Cuts past the end shrink to the total, and one that lies behind the current position is
    // skipped. A repeated cut gives a block of zero samples, which is still scanned.
    end = std::min(end, total);
    if (end < at) continue;
    // Each block in its own allocation, so a read past its end is caught.
    const Bytes block(samples.begin() + static_cast<std::ptrdiff_t>(at * width),
                      samples.begin() + static_cast<std::ptrdiff_t>(end * width));
    ScanBlock(state, settings, block.data(), end - at, table.data());
    at = end;
  }
  GapList out;
  for (uint16_t i = 0; i < state.count; ++i) out.emplace_back(table[i].startMs, table[i].endMs);
  return out;
}

GapList ScanWithBlocks(const Bytes& file, int32_t tolerance, int32_t minSamples,
                       const SampleSearch& search, size_t blockSamples) {
  const size_t total = SampleCountOf(file);
  std::vector<size_t> cuts;
  if (blockSamples != 0) {
    // With 10 samples and blocks of 4 the cuts are 4 and 8, and ScanWithCuts adds the final 10.
    // With 8 samples only 4 is cut, so no empty block follows.
    for (size_t at = blockSamples; at < total; at += blockSamples) cuts.push_back(at);
  }
  return ScanWithCuts(file, tolerance, minSamples, search, cuts);
}

std::string ShowRuns(const std::vector<FrameRun>& runs) {
  std::string text;
  for (const FrameRun& r : runs) text += "[" + std::to_string(r.start) + "," + std::to_string(r.end) + ")";
  return text.empty() ? "none" : text;
}

}  // namespace hush
