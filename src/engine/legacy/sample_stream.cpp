/*
 * Feeds an open file to ScanBlock block by block, with `state` carrying any open gap across reads.
 */
#include "engine/legacy/sample_stream.h"

#include "platform/platform.h"

namespace hush {

uint64_t ScanSampleStream(InputFile& input, const ScanSettings& settings, unsigned char* block,
                          size_t blockBytes, ScanState& state, GapRecord* table) {
  const size_t bytesPerSample = settings.eightBit ? 1 : 2;
  uint64_t samplesRead = 0;
  while (!state.finished) {
    const size_t got = input.Read(block, blockBytes);
    const size_t samples = got / bytesPerSample;
    ScanBlock(state, settings, block, samples, table);
    // The whole block counts, even when the table filled partway through it.
    samplesRead += samples;
    // Input ending exactly on a block edge takes one more read, of zero bytes.
    if (got < blockBytes) break;
  }
  return samplesRead;
}

}  // namespace hush
