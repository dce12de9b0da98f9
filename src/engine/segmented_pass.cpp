#include "engine/segmented_pass.h"

#include <algorithm>

#include "engine/frame_stream.h"
#include "engine/parallel_tasks.h"

namespace hush {

namespace {

// Below this much data per thread, starting threads costs more than it saves.
constexpr uint64_t kMinSegmentBytes = 4u << 20;

bool StreamOne(const std::string& path, InputFile* opened, const WavLayout& layout, size_t index,
               const FrameRun& segment, const SegmentConsumer& consume) {
  FrameStream stream;
  const bool open = opened != nullptr ? stream.Open(*opened, layout, segment.start, segment.end)
                                      : stream.Open(path, layout, segment.start, segment.end);
  if (!open) return false;
  size_t frames = 0;
  while (const unsigned char* block = stream.Next(&frames)) consume(index, block, frames, stream.BlockStart());
  // A file cut short since it was parsed must not pass for silence at its end.
  return !stream.Truncated();
}

}  // namespace

std::vector<FrameRun> PlanSegments(const WavLayout& layout, unsigned jobs, uint64_t alignFrames) {
  const uint64_t frames = layout.frames;
  const uint64_t align = std::max<uint64_t>(1, alignFrames);
  const uint64_t bytes = frames * std::max<uint32_t>(1, layout.blockAlign);
  const uint64_t bySize = std::max<uint64_t>(1, bytes / kMinSegmentBytes);
  const uint64_t count = std::min<uint64_t>(std::max(1u, jobs), bySize);
  std::vector<FrameRun> segments;
  uint64_t start = 0;
  for (uint64_t i = 1; i <= count; ++i) {
    uint64_t end = frames;
    if (i < count) {
      // Evenly spread, then rounded down to the alignment.
      end = frames / count * i + frames % count * i / count;
      end -= end % align;
    }
    if (end <= start && i < count) continue;
    segments.push_back({start, end});
    start = end;
  }
  return segments;
}

bool StreamSegments(const std::string& path, const WavLayout& layout, const std::vector<FrameRun>& segments,
                    const SegmentConsumer& consume, std::string& error, InputFile* opened) {
  std::vector<char> ok(segments.size(), 0);
  // Positional reads share one open file between the threads, so that every
  // segment comes from the file that was parsed. A segment that runs out of
  // memory fails the whole pass, on the calling thread.
  RunTasks(segments.size(),
           [&](size_t i) { ok[i] = StreamOne(path, opened, layout, i, segments[i], consume) ? 1 : 0; });
  if (std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; })) return true;
  error = "cannot read the samples";
  return false;
}

}  // namespace hush
