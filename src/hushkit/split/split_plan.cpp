#include "hushkit/split/split_plan.h"
#include "platform/path_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hush {

std::vector<FrameRun> SoundStretches(const std::vector<FrameRun>& silences, uint64_t frames) {
  std::vector<FrameRun> sorted;
  for (const FrameRun& s : silences) {
    const uint64_t end = std::min(s.end, frames);
    if (s.start < end) sorted.push_back({s.start, end});
  }
  std::sort(sorted.begin(), sorted.end(), [](const FrameRun& a, const FrameRun& b) { return a.start < b.start; });
  std::vector<FrameRun> stretches;
  uint64_t soundFrom = 0;
  for (const FrameRun& s : sorted) {
    if (s.start > soundFrom) stretches.push_back({soundFrom, s.start});
    soundFrom = std::max(soundFrom, s.end);
  }
  if (soundFrom < frames) stretches.push_back({soundFrom, frames});
  return stretches;
}

std::vector<FrameRun> JoinShortStretches(const std::vector<FrameRun>& stretches, uint64_t minFrames) {
  // Every stretch before the one being built is long enough and stays so,
  // so the earliest short stretch is always the one being built.
  std::vector<FrameRun> joined;
  if (stretches.empty()) return joined;
  FrameRun building = stretches.front();
  for (size_t i = 1; i < stretches.size(); ++i) {
    if (building.end - building.start < minFrames) {
      building.end = stretches[i].end;
    } else {
      joined.push_back(building);
      building = stretches[i];
    }
  }
  if (building.end - building.start < minFrames && !joined.empty()) {
    joined.back().end = building.end;
  } else {
    joined.push_back(building);
  }
  return joined;
}

std::vector<FrameRun> KeepSilence(const std::vector<FrameRun>& stretches, uint64_t keepFrames, uint64_t frames) {
  std::vector<FrameRun> pieces = stretches;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const uint64_t low = i == 0 ? 0 : stretches[i - 1].end + (stretches[i].start - stretches[i - 1].end) / 2;
    const uint64_t high =
        i + 1 == pieces.size() ? frames : stretches[i].end + (stretches[i + 1].start - stretches[i].end) / 2;
    const uint64_t start = stretches[i].start, end = stretches[i].end;
    pieces[i].start = start - low > keepFrames ? start - keepFrames : low;
    pieces[i].end = high - end > keepFrames ? end + keepFrames : high;
  }
  return pieces;
}

std::vector<FrameRun> PlanPieces(const std::vector<FrameRun>& silences, uint64_t frames, uint64_t minPieceFrames,
                                 uint64_t keepFrames) {
  return KeepSilence(JoinShortStretches(SoundStretches(silences, frames), minPieceFrames), keepFrames, frames);
}

std::string PieceStem(const std::string& fileName) { return WithoutExtension(BaseName(fileName)); }

std::string PieceName(const std::string& stem, size_t index, size_t count) {
  const size_t width = std::max<size_t>(3, std::to_string(count).size());
  std::string digits = std::to_string(index);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return stem + "-" + digits + ".wav";
}

}  // namespace hush
