// The table of window peaks that the review page tunes from: for each
// channel (one lane for all of them past kMaxEnvelopeLanes, as the envelope
// draws them), the highest magnitude of each window of ⌊rate/100⌋ frames, in
// steps of 0.5 dB. Built from blocks of frames, in the same pass that feeds
// the envelope and the silence search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/frame_run.h"
#include "engine/wav_reader.h"

namespace hush {

// Frames per window at `sampleRate`: ⌊rate/100⌋, at least 1.
uint64_t PeakWindowFrames(uint32_t sampleRate);

// A peak stored as one byte: k = -⌊2 × dBFS⌋, so the window's level is at
// least -k/2 dB and below -k/2 + 0.5 dB. A level at or above 0 dBFS (and NaN
// or an infinity) is 0; one below -100 dBFS, digital zero included, is
// kPeakBelowRange. Rounding down keeps the test "peak < t" exact for every
// threshold t on the 0.5 dB grid.
constexpr unsigned char kPeakBelowRange = 201;
unsigned char PeakCode(double magnitude);

// Segments must start at multiples of PeakWindowFrames (PlanSegments'
// alignment), so that no window spans two of them.
class WindowPeakBuilder {
 public:
  WindowPeakBuilder(const WavLayout& layout, const std::vector<FrameRun>& segments);
  ~WindowPeakBuilder();
  WindowPeakBuilder(const WindowPeakBuilder&) = delete;
  WindowPeakBuilder& operator=(const WindowPeakBuilder&) = delete;

  void Feed(size_t segment, const unsigned char* block, size_t frames, uint64_t firstFrame);
  // Lanes of the table: EnvelopeLanes(channels).
  unsigned Lanes() const;
  // Window-major codes: table[window × lanes + lane]; the last window
  // may be short. Once every frame has been fed.
  std::vector<unsigned char> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;  ///< the layout, the table, and each segment's open window
};

}  // namespace hush
