// The table of window peaks that the review page tunes from: for each
// channel (one lane for all of them past kMaxEnvelopeLanes, as the envelope
// draws them), the highest magnitude of each window of ⌊rate/100⌋ frames, in
// steps of 0.5 dB. The window extremes come from the envelope's own pass,
// and so, for a --measure rms run, do the windows' RMS levels.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/envelope.h"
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

// The code of each window's extremes, in the same order (window-major, as
// EnvelopeBuilder::WindowExtremes gives them).
std::vector<unsigned char> PeakTable(const std::vector<ValueExtremes>& windows);

// With --measure rms, the RMS of every channel's values pooled in each of
// the same windows, from the blocks of the page's one pass (segments start
// on window edges, each fed from a thread of its own): the levels that
// MeasureChannelWindows and ChannelWindows::Peaks give, without reading
// the recording again.
class WindowRmsTable {
 public:
  WindowRmsTable(const WavLayout& layout, uint64_t windowFrames, size_t segments);
  // The next `frames` frames of `segment`, the first of them frame `first`.
  void Feed(size_t segment, const unsigned char* block, size_t frames, uint64_t first);
  // Once every segment is fed: each window's level in PeakCode's codes.
  std::vector<unsigned char> Codes();

 private:
  struct Open {
    std::vector<double> squares;  ///< each channel's sum of squares in the window, fractions of full scale
    uint64_t frames = 0;          ///< frames in the window so far
    uint64_t window = 0;          ///< its index
    bool nonFinite = false;       ///< a NaN or an infinity was seen in it
  };
  void Close(Open& open);

  SampleEncoding encoding_;       ///< how the values are stored
  unsigned channels_;             ///< values per frame, at least 1
  uint64_t windowFrames_;         ///< frames per window
  std::vector<double> levels_;    ///< each window's RMS, fractions of full scale; +inf for NaN
  std::vector<Open> open_;        ///< each segment's window being filled
};

}  // namespace hush
