/*
 * Builds a table of one-byte peak codes, a row per window and a column per lane, from blocks of
 * frames. The constructor sizes the table, Feed gathers extremes in the segment's open window and
 * writes a row when the window ends, and Finish hands the table over. Blocks of one segment must
 * come in frame order, since a window may continue from one block to the next; different segments
 * write different rows.
 */
#include "hushkit/review/window_peaks.h"

#include <algorithm>
#include <cmath>

#include "engine/envelope.h"

namespace hush {

uint64_t PeakWindowFrames(uint32_t sampleRate) { return std::max<uint64_t>(1, sampleRate / 100); }

unsigned char PeakCode(double magnitude) {
  if (!(magnitude < 1.0)) return 0;  // also NaN: never quiet
  if (!(magnitude > 0)) return kPeakBelowRange;
  const double steps = std::floor(40.0 * std::log10(magnitude));  // 2 × dBFS
  // Exactly -100 dBFS gives -200 and keeps code 200, so 201 is left for what lies below and every
  // code fits a byte.
  if (steps < -200) return kPeakBelowRange;
  return static_cast<unsigned char>(-steps);
}

struct WindowPeakBuilder::State {
  SampleEncoding encoding;            ///< how the values are stored
  unsigned channels;                  ///< values per frame
  unsigned lanes;                     ///< peaks per window
  uint32_t blockAlign;                ///< bytes per frame
  uint64_t frames;                    ///< frames in the recording
  uint64_t window;                    ///< frames per window
  std::vector<unsigned char> table;   ///< codes, window-major
  // Per segment: extremes of the window being filled, per channel.
  std::vector<std::vector<ValueExtremes>> open;
};

WindowPeakBuilder::WindowPeakBuilder(const WavLayout& layout, const std::vector<FrameRun>& segments)
    : state_(new State) {
  State& s = *state_;
  s.encoding = layout.encoding;
  s.channels = layout.channels;
  s.lanes = EnvelopeLanes(layout.channels);
  s.blockAlign = layout.blockAlign;
  s.frames = layout.frames;
  s.window = PeakWindowFrames(layout.sampleRate);
  const uint64_t windows = (s.frames + s.window - 1) / s.window;
  // A window that is never fed keeps this code and reads as quiet.
  s.table.assign(static_cast<size_t>(windows * s.lanes), kPeakBelowRange);
  s.open.assign(segments.size(), std::vector<ValueExtremes>(s.lanes, ValueExtremes::Empty()));
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares it.
WindowPeakBuilder::~WindowPeakBuilder() = default;

unsigned WindowPeakBuilder::Lanes() const { return state_->lanes; }

namespace {

unsigned char CodeOf(const ValueExtremes& e) {
  // Tested before the extremes, so that one NaN or infinity makes the window loud whatever its
  // other values are.
  if (e.nonFinite) return 0;
  if (!e.HasValues()) return kPeakBelowRange;
  return PeakCode(std::max(std::fabs(e.min), std::fabs(e.max)));
}

}  // namespace

void WindowPeakBuilder::Feed(size_t segment, const unsigned char* block, size_t count, uint64_t first) {
  State& s = *state_;
  std::vector<ValueExtremes>& open = s.open[segment];
  size_t done = 0;
  while (done < count) {
    const uint64_t frame = first + done;
    const uint64_t window = frame / s.window;
    // Cut to the recording's length, so the last window closes in Feed even when short: with 1000
    // frames and windows of 441, the third ends at 1000, not 1323. The block must therefore lie
    // within the recording.
    const uint64_t windowEnd = std::min(s.frames, (window + 1) * s.window);
    const size_t take = static_cast<size_t>(std::min<uint64_t>(count - done, windowEnd - frame));
    ScanExtremes(s.encoding, block + done * s.blockAlign, take, s.channels, s.lanes > 1, open.data());
    done += take;
    if (frame + take == windowEnd) {
      unsigned char* out = &s.table[static_cast<size_t>(window * s.lanes)];
      for (unsigned c = 0; c < s.lanes; ++c) {
        out[c] = CodeOf(open[c]);
        open[c] = ValueExtremes::Empty();
      }
    }
  }
}

// Moves the table out, so it can be called only once; Lanes still answers afterwards.
std::vector<unsigned char> WindowPeakBuilder::Finish() { return std::move(state_->table); }

}  // namespace hush
