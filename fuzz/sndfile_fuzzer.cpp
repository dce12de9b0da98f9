// Arbitrary bytes as a file for libsndfile: the first two choose a
// threshold and a job count, the rest is the file. Whatever the library
// makes of it (a layout, a refusal, a decode that stops early) must be
// handled safely, and what is found must make sense for the layout.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/byte_source.h"
#include "engine/level_scan.h"
#include "engine/silence_scan.h"
#include "engine/sound_file.h"
#include "engine/recording.h"
#include "engine/wav_reader.h"
#include "fuzz_checks.h"
#include "support/reference_silences.h"
#include "support/wav_fixture.h"

using namespace hush;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const double db = -0.5 * data[0];
  const unsigned jobs = 1 + data[1] % 4u;
  const Bytes file(data + 2, data + size);
  MemorySource memory(file);

  const WavParse parse = ParseAnyFormat(memory);
  if (!parse.ok) {
    Check(!parse.error.empty(), "a refusal says why");
    return 0;
  }
  const WavLayout& l = parse.layout;
  Check(l.channels >= 1 && l.sampleRate >= 1, "channels and a rate");
  Check(l.blockAlign == static_cast<uint64_t>(l.channels) * BytesPerValue(l.encoding), "block align is a frame");
  if (l.container.empty()) return 0;  // the WAV reader's own fuzzer covers it
  Check(l.encoding == SampleEncoding::kSigned16 || l.encoding == SampleEncoding::kSigned32 ||
            l.encoding == SampleEncoding::kFloat32,
        "decoded to 16 or 32 bits or float");
  Check(l.dataOffset == 0, "decoded frames start at 0");

  std::vector<FrameRun> first, again;
  std::string error;
  // As gaps reads it: the decoder over the bytes that were parsed.
  const std::unique_ptr<Recording> recording = OpenRecording(memory, error);
  Check(recording != nullptr, "the bytes parse again");
  Check(recording->Layout().frames == l.frames, "the same frames again");
  Detection detection;
  detection.thresholdDb = db;
  const bool read = FindSilences(*recording, detection, 1, jobs, first, error);
  Check(read || !error.empty(), "a failed read says why");
  if (!read) return 0;
  uint64_t end = 0;
  for (const FrameRun& run : first) {
    Check(run.start >= end && run.start < run.end && run.end <= l.frames, "runs in order, inside the frames");
    end = run.end;
  }
  // A decoder of its own for the second pass.
  Check(FindSilences(*recording, detection, 1, 1, again, error), "a second read succeeds");
  Check(again.size() == first.size(), "the same silences on one thread");
  for (size_t i = 0; i < first.size() && i < again.size(); ++i) {
    Check(again[i].start == first[i].start && again[i].end == first[i].end, "the same silences on one thread");
  }
  LevelReport levels;
  if (MeasureLevels(*recording, jobs, levels, error)) {
    Check(!levels.measured || (levels.noiseFloorDb <= levels.loudDb), "the floor lies below the loud level");
  }
  return 0;
}
