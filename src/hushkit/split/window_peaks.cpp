/*
 * Finds the largest magnitude, over all channels, in a window of frames that starts at a given
 * frame. A call takes its window from the block left by earlier calls and reads a new one,
 * starting at that window, only when the block doesn't cover it. Windows asked for in rising order
 * thus share reads. Calls change the block, so one object serves one thread at a time.
 */
#include "hushkit/split/window_peaks.h"

#include "engine/g711.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/little_endian.h"

namespace hush {

namespace {

// Frames read at a time: a few hundred windows of 10 ms, fewer when the
// frames are wide, so a block of many channels stays a few MiB.
constexpr uint64_t kBlockFrames = 1u << 17;
constexpr uint64_t kBlockBytes = 4u << 20;

// |value| as a fraction of full scale; NaN and infinities as infinity.
double Magnitude(SampleEncoding encoding, const unsigned char* p) {
  switch (encoding) {
    case SampleEncoding::kUnsigned8: return std::fabs(static_cast<double>(p[0]) - 128.0) / 128.0;
    case SampleEncoding::kSigned16: return std::fabs(static_cast<double>(static_cast<int16_t>(Le16(p)))) / 32768.0;
    case SampleEncoding::kSigned24: return std::fabs(static_cast<double>(LeSigned24(p))) / 8388608.0;
    case SampleEncoding::kSigned32: return std::fabs(static_cast<double>(static_cast<int32_t>(Le32(p)))) / 2147483648.0;
    case SampleEncoding::kFloat32: {
      const uint32_t bits = Le32(p);
      float v;
      std::memcpy(&v, &bits, sizeof v);
      // A NaN passed on would vanish in the caller's std::max, which keeps the old peak; infinity
      // makes it count.
      return std::isfinite(v) ? std::fabs(static_cast<double>(v)) : std::numeric_limits<double>::infinity();
    }
    case SampleEncoding::kFloat64: {
      const uint64_t bits = Le64(p);
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return std::isfinite(v) ? std::fabs(v) : std::numeric_limits<double>::infinity();
    }
    case SampleEncoding::kMuLaw8: return std::abs(g711::kMuLaw[p[0]]) / 32768.0;
    case SampleEncoding::kALaw8: return std::abs(g711::kALaw[p[0]]) / 32768.0;
  }
  return 0;
}

}  // namespace

WindowPeaks::WindowPeaks(ByteSource& samples, const WavLayout& layout, uint64_t window)
    : samples_(samples), layout_(layout), window_(window) {}

double WindowPeaks::operator()(uint64_t w) {
  const uint64_t end = std::min(layout_.frames, w + window_);
  if (w >= end) return 0;
  if (w < first_ || end > first_ + held_) {
    first_ = w;
    // With 4-byte frames the frame limit holds, 131072; with 64-byte frames the byte limit does,
    // 65536.
    const uint64_t ahead = std::min(kBlockFrames, std::max<uint64_t>(1, kBlockBytes / std::max(1u, layout_.blockAlign)));
    // A window longer than the read-ahead is still held whole; the recording's end caps both.
    held_ = std::min(layout_.frames - w, std::max(ahead, end - w));
    block_.resize(static_cast<size_t>(held_ * layout_.blockAlign));
    const size_t got = samples_.ReadAt(layout_.dataOffset + w * layout_.blockAlign, block_.data(), block_.size());
    if (got != block_.size()) {
      // This 0 is no measured peak, which ok_ records; with held_ at 0 the next window inside the
      // recording reads again.
      ok_ = false;
      held_ = 0;
      return 0;
    }
  }
  const unsigned width = layout_.containerBits / 8u;
  const unsigned char* at = block_.data() + (w - first_) * layout_.blockAlign;
  const size_t values = static_cast<size_t>((end - w) * layout_.channels);
  double peak = 0;
  for (size_t i = 0; i < values; ++i, at += width) {
    const double v = Magnitude(layout_.encoding, at);
    // Nothing exceeds infinity, so the remaining values can't change the result.
    if (v == std::numeric_limits<double>::infinity()) return v;
    peak = std::max(peak, v);
  }
  return peak;
}

}  // namespace hush
