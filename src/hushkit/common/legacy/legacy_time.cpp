/*
 * Maps milliseconds to a value index, then to a byte of the file as hushfind saw it, then to a
 * frame of the data chunk as really parsed. The detour through bytes is needed because hushfind
 * counted single values from a fixed offset, not frames from the chunk's start. The list
 * conversion also checks each end against the file's size, which tells a wrong list from one that
 * merely runs into trailing chunks.
 */
#include "hushkit/common/legacy/legacy_time.h"

#include "platform/platform.h"

namespace hush {

uint64_t LegacyValueIndex(uint32_t legacyMs, uint32_t headerRate) {
  if (headerRate == 0) return 0;
  // The division comes first, as in hushfind: at 44100 Hz, 1000 ms is value 44000, not 44100. The
  // cast keeps long times from wrapping at 32 bits.
  if (headerRate >= 1000) return static_cast<uint64_t>(legacyMs) * (headerRate / 1000);
  // The least j with ⌊j × 1000 / rate⌋ = u is ⌈u × rate / 1000⌉.
  return (static_cast<uint64_t>(legacyMs) * headerRate + 999) / 1000;
}

uint64_t LegacyFrame(uint32_t legacyMs, const WaveHeader& header, const WavLayout& layout) {
  if (layout.blockAlign == 0) return 0;
  const uint64_t valueBytes = header.bitsPerSample == 8 ? 1 : 2;
  // For 16-bit stereo at 44100 Hz with data at byte 44, 1000 ms gives byte 88044 and so frame
  // 88000 / 4 = 22000.
  const uint64_t byte = kWaveHeaderSize + LegacyValueIndex(legacyMs, header.sampleRate) * valueBytes;
  if (byte <= layout.dataOffset) return 0;
  const uint64_t frame = (byte - layout.dataOffset) / layout.blockAlign;
  return frame < layout.frames ? frame : layout.frames;
}

bool LegacyGapFrames(const std::string& wavPath, const WavLayout& layout, const std::vector<GapRecord>& records,
                     std::vector<FrameRun>& gaps, std::string& error, LegacyFit& fit) {
  gaps.clear();
  fit = LegacyFit{};
  // hushfind took the rate and the bits from the fixed offsets, whatever
  // chunks the file really has.
  unsigned char headerBytes[kWaveHeaderSize] = {};
  size_t got = 0;
  InputFile file;
  if (file.Open(wavPath)) got = file.Read(headerBytes, sizeof headerBytes);
  const WaveHeader header = DecodeWaveHeader(headerBytes, got);
  if (header.sampleRate == 0 && !records.empty()) {
    error = "the header gives a sample rate of 0 at byte 24, so hushfind cannot have written these times";
    return false;
  }
  // hushfind read every byte after the header as samples, trailing chunks
  // too; the value that closed a gap lies among them.
  const uint64_t valueBytes = header.bitsPerSample == 8 ? 1 : 2;
  const uint64_t size = file.Size();
  // The size test keeps the unsigned subtraction from wrapping on a file shorter than the header.
  // An odd last byte of 16-bit data makes no value.
  const uint64_t values = size > kWaveHeaderSize ? (size - kWaveHeaderSize) / valueBytes : 0;
  const uint64_t dataEnd = layout.dataOffset + layout.frames * layout.blockAlign;
  size_t pastData = 0, firstPastData = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const GapRecord& record = records[i];
    const uint64_t closing = LegacyValueIndex(record.endMs, header.sampleRate);
    if (closing >= values) {
      error = "record " + std::to_string(i + 1) + " ends at " + std::to_string(record.endMs) +
              " ms, past the " + std::to_string(values) + " values that hushfind read in " + wavPath +
              " (a torn gap list, or not this recording's)";
      fit.listAtFault = true;
      gaps.clear();
      return false;
    }
    // The increment runs only for ends past the data, and its old value of 0 marks the first.
    if (kWaveHeaderSize + closing * valueBytes >= dataEnd && pastData++ == 0) firstPastData = i + 1;
    // Each record gives one gap, in order; one wholly past the data becomes an empty gap at the
    // last frame's end.
    gaps.push_back({LegacyFrame(record.startMs, header, layout), LegacyFrame(record.endMs, header, layout)});
  }
  if (pastData > 0) {
    fit.warnings.push_back("record " + std::to_string(firstPastData) +
                           (pastData > 1 ? " and " + std::to_string(pastData - 1) + " more end" : " ends") +
                           " past the data chunk, in bytes that hushfind read as samples; cut at the end");
  }
  return true;
}

}  // namespace hush
