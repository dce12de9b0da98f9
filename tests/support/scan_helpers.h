#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/frame_run.h"
#include "engine/legacy/gap_scan.h"
#include "support/reference_scan.h"
#include "support/wav_fixture.h"

namespace hush {

// Raw sample bytes of a file image (everything from byte 44 on).
Bytes SampleBytes(const Bytes& file);
// How many samples those bytes hold, by the header's sample width.
size_t SampleCountOf(const Bytes& file);

// Scans the samples of `file` with the given search, cut into blocks of
// `blockSamples` samples (0: one block).
GapList ScanWithBlocks(const Bytes& file, int32_t tolerance, int32_t minSamples,
                       const SampleSearch& search, size_t blockSamples = 0);

// The same, cut into blocks at the given sample positions (ascending).
GapList ScanWithCuts(const Bytes& file, int32_t tolerance, int32_t minSamples,
                     const SampleSearch& search, const std::vector<size_t>& cuts);

// Runs as "[start,end)" one after another, "none" for no run: for the
// messages of failed checks.
std::string ShowRuns(const std::vector<FrameRun>& runs);

}  // namespace hush
