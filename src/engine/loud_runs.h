// Finds the runs of not-loud values that are at least a minimum length long,
// block by block, without looking at most values of a loud passage.
//
// A run that starts after the last loud value L can reach the minimum length
// K only if none of the K values after L is loud. So the search probes
// backwards from L + K: a loud value there becomes the new L, and nothing in
// between needs to be looked at. Only once K values after L are known not to
// be loud does it walk forwards to the run's end. In a loud passage that is
// one probe per K values instead of a look at every value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/sample_search.h"

namespace hush {

// The loud values of one block of 8- or 16-bit data, through the vector
// searches: outside `notLoud` is loud.
struct LoudSamples {
  const unsigned char* samples;   ///< the block's bytes
  const ValueSearches* searches;  ///< the searches for the block's sample width
  SampleRange notLoud;            ///< raw values that are not loud
  size_t FirstLoud(size_t from, size_t to) const { return searches->firstOutside(samples, from, to, notLoud); }
  size_t LastLoud(size_t from, size_t to) const { return searches->lastOutside(samples, from, to, notLoud); }
};

struct LoudRunState {
  int64_t lastLoud;  ///< index of the last loud value seen; -1 before the first
  uint64_t cleanTo;  ///< values from lastLoud + 1 up to here (exclusive) are known not to be loud
  bool inRun;        ///< those values already make a long enough run: its end is being searched for
};

// A state for values from index `first` on, as if a loud value stood just
// before it.
inline LoudRunState StartLoudRuns(uint64_t first) {
  return LoudRunState{static_cast<int64_t>(first) - 1, first, false};
}

// Scans the block of `count` values that starts at index `blockStart`
// (`state.cleanTo` must equal it). `find` gives FirstLoud(from, to) and
// LastLoud(from, to) over the block's own indices, kNoValue for none.
// Calls onRun(start, end) for each run [start, end) of at least `minRun`
// (>= 1) values that a loud value at `end` closes; false from it stops the
// scan. Afterwards every value after state.lastLoud in the block is known not
// to be loud. Returns false when onRun stopped it.
template <class Finder, class OnRun>
bool AdvanceLoudRuns(LoudRunState& state, uint64_t blockStart, size_t count, uint64_t minRun, const Finder& find,
                     OnRun&& onRun) {
  const uint64_t blockEnd = blockStart + count;
  auto local = [blockStart](uint64_t index) { return static_cast<size_t>(index - blockStart); };
  // The last of the minRun values that a long enough run needs after lastLoud;
  // saturates, so a huge minimum means no run is ever long enough.
  auto lastNeeded = [&state, minRun]() {
    const uint64_t first = static_cast<uint64_t>(state.lastLoud + 1);
    return minRun > UINT64_MAX - first ? UINT64_MAX : first + minRun - 1;
  };
  for (;;) {
    if (state.inRun) {
      const size_t end = find.FirstLoud(local(state.cleanTo), count);
      if (end == kNoValue) {
        state.cleanTo = blockEnd;
        return true;
      }
      const uint64_t at = blockStart + end;
      state.inRun = false;
      const uint64_t runStart = static_cast<uint64_t>(state.lastLoud + 1);
      state.lastLoud = static_cast<int64_t>(at);
      state.cleanTo = at + 1;
      if (!onRun(runStart, at)) return false;
      continue;
    }
    const uint64_t probe = lastNeeded();
    const uint64_t checkTo = probe < blockEnd ? probe + 1 : blockEnd;
    const size_t loud = find.LastLoud(local(state.cleanTo), local(checkTo));
    state.cleanTo = checkTo;
    if (loud != kNoValue) {
      state.lastLoud = static_cast<int64_t>(blockStart + loud);
    }
    if (lastNeeded() < state.cleanTo) {
      state.inRun = true;
    } else if (checkTo == blockEnd) {
      return true;
    }
  }
}

}  // namespace hush
