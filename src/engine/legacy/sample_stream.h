// hushfind's fixed behaviour: its read loop. Everything after the 44-byte
// header, to the end of the file whatever the header says, goes block by
// block through the gap scan, until the scan is finished. hushkit reads
// through engine/frame_stream.h instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/legacy/gap_scan.h"

namespace hush {

// Reads the rest of `input` block by block through the scanner, stopping as
// soon as the scan is finished. `blockBytes` must be even, so no 16-bit sample
// straddles two blocks. Returns the number of samples read; a final odd byte
// of 16-bit data is not a sample. `Input` reads on from where it is
// (`size_t Read(unsigned char*, size_t)`, short only at the end): an open
// file, or bytes in memory for the fuzzer.
template <class Input>
uint64_t ScanSampleStream(Input& input, const ScanSettings& settings, unsigned char* block, size_t blockBytes,
                          ScanState& state, GapRecord* table) {
  const size_t bytesPerSample = settings.eightBit ? 1 : 2;
  uint64_t samplesRead = 0;
  while (!state.finished) {
    const size_t got = input.Read(block, blockBytes);
    const size_t samples = got / bytesPerSample;
    ScanBlock(state, settings, block, samples, table);
    samplesRead += samples;
    if (got < blockBytes) break;
  }
  return samplesRead;
}

}  // namespace hush
