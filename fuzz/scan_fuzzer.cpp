// Arbitrary bytes as a file, read from memory: the first ten choose the thresholds and the
// block size, the rest is the file. The file is loaded and scanned the way a
// run does it, with every search implementation, and the result must keep the
// gap list's invariants and equal the reference scan.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "engine/little_endian.h"
#include "engine/byte_source.h"
#include "support/reference_scan.h"
#include "engine/legacy/sample_stream.h"
#include "engine/legacy/wave_header.h"

using namespace hush;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  const int32_t tolerance = static_cast<int32_t>(Le32(data));
  const int32_t minSamples = static_cast<int32_t>(Le32(data + 4));
  const size_t blockBytes = 2 * (1 + static_cast<size_t>(data[8] | data[9] << 8) % 2048);
  const Bytes file(data + 10, data + size);

  const GapList expected = ReferenceScan(file, tolerance, minSamples);
  for (const SampleSearch* search : AvailableSampleSearches()) {
    MemorySource memory(file);
    SequentialReader input(memory);
    const WaveHeader header = ReadWaveHeader(input);
    ScanSettings settings = MakeScanSettings(header.bitsPerSample, header.sampleRate, tolerance, minSamples);
    settings.search = search;
    ScanState state = StartScan(settings);
    std::vector<unsigned char> block(blockBytes);
    std::vector<GapRecord> table(kMaxGaps);
    ScanSampleStream(input, settings, block.data(), block.size(), state, table.data());

    Check(state.count <= kMaxGaps, "at most 1024 records");
    for (uint16_t i = 0; i < state.count; ++i) {
      Check(table[i].startMs <= table[i].endMs, "a gap starts no later than it ends");
      Check(i == 0 || table[i].startMs >= table[i - 1].endMs, "a gap starts no earlier than the previous one ends");
    }
    GapList got;
    for (uint16_t i = 0; i < state.count; ++i) got.emplace_back(table[i].startMs, table[i].endMs);
    Check(got == expected, "the scan equals the reference");
  }
  return 0;
}
