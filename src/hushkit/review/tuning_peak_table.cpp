/*
 * Turns the level of each short window of a recording into a one-byte code, by peak or by RMS.
 * PeakTable codes extremes gathered beforehand, while WindowRmsTable sums squares itself: Feed
 * adds blocks to a segment's open window, Close makes a full window a level, and Codes closes what
 * is left and encodes the levels. Both routes end in PeakCode, so one threshold test suits both
 * tables. Segments share levels_ but fill different windows of it, so Codes must wait until all
 * feeding is over.
 */
#include "hushkit/review/tuning_peak_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/sample_encoding.h"

namespace hush {

// 44100 gives 441; a rate under 100 would give 0, by which no frame index can be divided.
uint64_t PeakWindowFrames(uint32_t sampleRate) { return std::max<uint64_t>(1, sampleRate / 100); }

unsigned char PeakCode(double magnitude) {
  if (!(magnitude < 1.0)) return 0;  // also NaN: never quiet
  if (!(magnitude > 0)) return kPeakBelowRange;
  // Half of full scale gives 40 × -0.301 = -12.04, floored to -13 and stored as 13: from -6.5 up
  // to -6 dB.
  const double steps = std::floor(40.0 * std::log10(magnitude));  // 2 × dBFS
  if (steps < -200) return kPeakBelowRange;
  return static_cast<unsigned char>(-steps);
}

std::vector<unsigned char> PeakTable(const std::vector<ValueExtremes>& windows) {
  std::vector<unsigned char> table;
  table.reserve(windows.size());
  for (const ValueExtremes& e : windows) {
    if (e.nonFinite) {
      table.push_back(0);
    } else if (!e.HasValues()) {
      table.push_back(kPeakBelowRange);
    } else {
      table.push_back(PeakCode(std::max(std::fabs(e.min), std::fabs(e.max))));
    }
  }
  return table;
}

// The window count rounds up: 1000 frames in windows of 441 make 3. levels_ is sized from
// windowFrames_, which must stay declared before it.
WindowRmsTable::WindowRmsTable(const WavLayout& layout, uint64_t windowFrames, size_t segments)
    : encoding_(layout.encoding),
      channels_(std::max<unsigned>(1, layout.channels)),
      windowFrames_(std::max<uint64_t>(1, windowFrames)),
      levels_(static_cast<size_t>((layout.frames + windowFrames_ - 1) / windowFrames_), 0.0),
      open_(segments) {
  for (Open& open : open_) open.squares.assign(channels_, 0.0);
}

void WindowRmsTable::Feed(size_t segment, const unsigned char* block, size_t frames, uint64_t first) {
  Open& open = open_[segment];
  WithEncoding(encoding_, [&](auto traits) {
    using T = decltype(traits);
    const size_t stride = channels_ * T::kBytes;
    size_t done = 0;
    while (done < frames) {
      if (open.frames == 0) open.window = (first + done) / windowFrames_;
      // Stops at the window's edge or the block's end. With windows of 441, a first block of 1000
      // frames is taken as 441, 441 and 118, and the next call adds 323 to complete the third
      // window.
      const size_t take = static_cast<size_t>(std::min<uint64_t>(frames - done, windowFrames_ - open.frames));
      const unsigned char* at = block + done * stride;
      // Each channel's values in frame order, into its one running sum.
      for (unsigned c = 0; c < channels_; ++c) {
        double sum = open.squares[c];
        bool finite = true;
        for (size_t f = 0; f < take; ++f) {
          const double x = T::Scale(static_cast<double>(T::Load(at + f * stride + c * T::kBytes)));
          if constexpr (T::kKind == encoding::Kind::kFloat) {
            // Left out of the sum, which would otherwise stay NaN or infinite for the windows
            // after; the flag alone makes this one loud.
            if (!std::isfinite(x)) {
              finite = false;
              continue;
            }
          }
          sum += x * x;
        }
        open.squares[c] = sum;
        if (!finite) open.nonFinite = true;
      }
      open.frames += take;
      done += take;
      if (open.frames == windowFrames_) Close(open);
    }
  });
}

void WindowRmsTable::Close(Open& open) {
  // Channel by channel, as ChannelWindows::Peaks pools them.
  double squared = 0, values = 0;
  // One channel steady at 0.5 and one silent pool to √(0.25 / 2) = 0.354, code 19.
  for (double& s : open.squares) {
    squared += s;
    values += static_cast<double>(open.frames);
    s = 0;
  }
  if (open.window < levels_.size()) {
    // Below levels_.size(), so it fits a size_t on the 32-bit build too.
    levels_[static_cast<size_t>(open.window)] =
        open.nonFinite ? std::numeric_limits<double>::infinity() : std::sqrt(squared / values);
  }
  open.frames = 0;
  open.nonFinite = false;
}

std::vector<unsigned char> WindowRmsTable::Codes() {
  // Only the recording's last window can be short, and still open.
  for (Open& open : open_) {
    // Close divides by the frames counted, so a short window is not made quieter by the frames it
    // lacks.
    if (open.frames > 0) Close(open);
  }
  std::vector<unsigned char> codes;
  codes.reserve(levels_.size());
  for (double level : levels_) codes.push_back(PeakCode(level));
  return codes;
}

}  // namespace hush
