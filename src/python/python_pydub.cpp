#include "python/python_pydub.h"

#include <cmath>
#include <memory>
#include <vector>

#include "engine/window_rms.h"
#include "python/python_options.h"
#include "python/python_samples.h"

namespace py = pybind11;

namespace hush {

namespace {

// The module is built for Linux hosts alone, whose compilers all have it.
__extension__ typedef unsigned __int128 Sum128;

// pydub's frame of millisecond `ms`: int(ms * (rate / 1000.0)), the same
// double arithmetic.
uint64_t FrameOfMs(int64_t ms, uint32_t rate) {
  return static_cast<uint64_t>(static_cast<double>(ms) * (static_cast<double>(rate) / 1000.0));
}

Sum128 Total(const SquareTotal& t) { return (static_cast<Sum128>(t.high) << 64) | t.low; }

}  // namespace

py::list PydubSilences(const py::array& samples, uint32_t rate, int64_t segmentMs, int64_t windowMs,
                       double rawThreshold, int64_t stepMs) {
  if (stepMs < 1) throw ValueError("seek_step: expected a whole number of milliseconds from 1, not " + std::to_string(stepMs));
  if (windowMs < 0) throw ValueError("min_silence_len: expected a whole number of milliseconds from 0, not " + std::to_string(windowMs));
  py::list ranges;
  if (segmentMs < windowMs) return ranges;
  const std::unique_ptr<HeldFrames> held = HoldFrames(samples, rate);
  std::vector<std::pair<int64_t, int64_t>> found;
  {
    py::gil_scoped_release unlocked;
    const WavLayout& layout = held->layout;
    // Every millisecond's first frame; a slice past the data is padded
    // with zeros by pydub, which count in its mean but add no square.
    std::vector<uint64_t> edges(static_cast<size_t>(segmentMs) + 1);
    for (int64_t ms = 0; ms <= segmentMs; ++ms) edges[static_cast<size_t>(ms)] = FrameOfMs(ms, rate);
    std::vector<SquareTotal> totals;
    SquareTotals(layout, static_cast<const unsigned char*>(held->array.data()), layout.frames, edges, totals);
    // int(sqrt(m)) <= t exactly when m < (floor(t) + 1)²: a window of n
    // values is silent when its squares sum below n × (floor(t) + 1)².
    const bool never = !(rawThreshold >= 0);  // NaN: no rms is <= it
    const double above = std::floor(rawThreshold) + 1;
    // The bound for each window's count of values: two counts at most.
    uint64_t boundCount = 0;
    Sum128 bound = 0;
    bool boundAll = false;
    const auto silent = [&](int64_t start) {
      if (never) return false;
      const uint64_t from = edges[static_cast<size_t>(start)];
      const uint64_t to = edges[static_cast<size_t>(start + windowMs)];
      const uint64_t values = (to - from) * layout.channels;
      if (values == 0) return true;  // audioop.rms of nothing is 0
      if (values != boundCount) {
        uint64_t high = 0, low = 0;
        boundAll = false;
        bound = 0;
        if (IntegerBelow(above, values, high, low)) {
          bound = (static_cast<Sum128>(high) << 64) | low;
          boundAll = high == UINT64_MAX && low == UINT64_MAX;
        }
        boundCount = values;
      }
      const Sum128 sum =
          Total(totals[static_cast<size_t>(start + windowMs)]) - Total(totals[static_cast<size_t>(start)]);
      return boundAll || sum <= bound;
    };
    // pydub's merge: a start neither a step after the last nor past its
    // window's end begins a new range.
    const int64_t last = segmentMs - windowMs;
    bool any = false;
    int64_t previous = 0, rangeStart = 0;
    const auto take = [&](int64_t start) {
      if (!silent(start)) return;
      if (any) {
        const bool continuous = start == previous + stepMs;
        const bool gap = start > previous + windowMs;
        if (!continuous && gap) {
          found.emplace_back(rangeStart, previous + windowMs);
          rangeStart = start;
        }
      } else {
        any = true;
        rangeStart = start;
      }
      previous = start;
    };
    for (int64_t start = 0; start <= last; start += stepMs) take(start);
    if (last % stepMs != 0) take(last);
    if (any) found.emplace_back(rangeStart, previous + windowMs);
  }
  for (const auto& range : found) {
    py::list pair;
    pair.append(range.first);
    pair.append(range.second);
    ranges.append(pair);
  }
  return ranges;
}

}  // namespace hush
