// hushfind's fixed behaviour: its read loop. Everything after the 44-byte
// header, to the end of the file whatever the header says, goes block by
// block through the gap scan, until the scan is finished. hushkit reads
// through engine/frame_stream.h instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/legacy/gap_scan.h"

namespace hush {

class InputFile;

// Reads the rest of `input` block by block through the scanner, stopping as
// soon as the scan is finished. `blockBytes` must be even, so no 16-bit sample
// straddles two blocks. Returns the number of samples read; a final odd byte
// of 16-bit data is not a sample.
uint64_t ScanSampleStream(InputFile& input, const ScanSettings& settings, unsigned char* block,
                          size_t blockBytes, ScanState& state, GapRecord* table);

}  // namespace hush
