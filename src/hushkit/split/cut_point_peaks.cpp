#include "hushkit/split/cut_point_peaks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/sample_encoding.h"

namespace hush {

namespace {

// Frames read at a time: a few hundred windows of 10 ms, fewer when the
// frames are wide, so a block of many channels stays a few MiB.
constexpr uint64_t kBlockFrames = 1u << 17;
constexpr uint64_t kBlockBytes = 4u << 20;

// |value| as a fraction of full scale; NaN and infinities as infinity.
template <class Traits>
double Magnitude(const unsigned char* p) {
  const double v = static_cast<double>(Traits::Load(p));
  return std::isfinite(v) ? std::fabs(Traits::Scale(v)) : std::numeric_limits<double>::infinity();
}

}  // namespace

WindowPeaks::WindowPeaks(ByteSource& samples, const WavLayout& layout, uint64_t window)
    : samples_(samples), layout_(layout), window_(window) {}

double WindowPeaks::operator()(uint64_t w) {
  const uint64_t end = std::min(layout_.frames, w + window_);
  if (w >= end) return 0;
  if (w < first_ || end > first_ + held_) {
    first_ = w;
    const uint64_t ahead = std::min(kBlockFrames, std::max<uint64_t>(1, kBlockBytes / std::max(1u, layout_.blockAlign)));
    held_ = std::min(layout_.frames - w, std::max(ahead, end - w));
    block_.resize(static_cast<size_t>(held_ * layout_.blockAlign));
    const size_t got = samples_.ReadAt(layout_.dataOffset + w * layout_.blockAlign, block_.data(), block_.size());
    if (got != block_.size()) {
      ok_ = false;
      held_ = 0;
      return 0;
    }
  }
  const unsigned width = layout_.containerBits / 8u;
  const unsigned char* at = block_.data() + (w - first_) * layout_.blockAlign;
  const size_t values = static_cast<size_t>((end - w) * layout_.channels);
  return WithEncoding(layout_.encoding, [&](auto traits) {
    double peak = 0;
    for (size_t i = 0; i < values; ++i, at += width) {
      const double v = Magnitude<decltype(traits)>(at);
      if (v == std::numeric_limits<double>::infinity()) return v;
      peak = std::max(peak, v);
    }
    return peak;
  });
}

}  // namespace hush
