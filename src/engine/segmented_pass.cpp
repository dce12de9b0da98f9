#include "engine/segmented_pass.h"

#include <algorithm>

#include "engine/frame_stream.h"
#include "engine/parallel_tasks.h"

namespace hush {

namespace {

// Below this much data per thread, starting threads costs more than it saves.
constexpr uint64_t kMinSegmentBytes = 4u << 20;

bool StreamOne(ByteSource* source, const WavLayout& layout, size_t index, const FrameRun& segment,
               const SegmentConsumer& consume, uint64_t* framesRead) {
  FrameStream stream;
  if (source == nullptr || !stream.Open(*source, layout, segment.start, segment.end)) return false;
  size_t frames = 0;
  while (const unsigned char* block = stream.Next(&frames)) consume(index, block, frames, stream.BlockStart());
  if (framesRead != nullptr) *framesRead = stream.FramesRead();
  // A file cut short since it was parsed must not pass for silence at its
  // end. A stream that ends early is only a warning, as a file found short
  // when parsed is: the caller settles its length.
  return !stream.Truncated() || source->IsStream();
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

unsigned JobsFor(const ByteSource& source, unsigned jobs) { return source.IsStream() ? 1u : jobs; }

bool StreamSegments(ByteSource& source, const WavLayout& layout, const std::vector<FrameRun>& segments,
                    const SegmentConsumer& consume, std::string& error, uint64_t* framesRead) {
  if (source.IsStream() && segments.size() > 1) {
    error = "a stream cannot be read in segments";
    return false;
  }
  std::vector<char> ok(segments.size(), 0);
  // Another() of a file shares its open file between the threads, so that
  // every segment comes from the file that was parsed. A segment that runs
  // out of memory fails the whole pass, on the calling thread.
  RunTasks(segments.size(), [&](size_t i) {
    if (i == 0) {
      ok[i] = StreamOne(&source, layout, i, segments[i], consume, framesRead) ? 1 : 0;
      return;
    }
    const std::unique_ptr<ByteSource> reader = source.Another();
    ok[i] = StreamOne(reader.get(), layout, i, segments[i], consume, nullptr) ? 1 : 0;
  });
  if (std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; })) return true;
  error = "cannot read the samples";
  return false;
}

}  // namespace hush
