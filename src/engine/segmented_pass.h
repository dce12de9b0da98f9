// One pass over a file's frames cut into segments, one thread per segment:
// the plan of the segments, and the streaming that hands each segment's
// blocks, in order, to a consumer. The silence search, the levels, the
// envelope and plot's shared pass all read through it, and merge their
// segments' partial results into what one thread would have found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/byte_source.h"
#include "engine/frame_run.h"
#include "engine/wav_reader.h"

namespace hush {

// Splits frames [0, layout.frames) into at most `jobs` segments whose starts
// are multiples of `alignFrames`; small files stay in one segment. Always
// gives at least one segment (an empty one for an empty file).
std::vector<FrameRun> PlanSegments(const WavLayout& layout, unsigned jobs, uint64_t alignFrames);

// Called with each block of a segment, in order: the segment's index, the
// block's bytes, its frame count and the index of its first frame.
using SegmentConsumer =
    std::function<void(size_t segment, const unsigned char* block, size_t frames, uint64_t firstFrame)>;

// Streams every segment on a thread of its own: the first on the calling
// thread through `source` (and those whose thread cannot be created, after
// it), the others through its Another(), which shares an open file. A
// stream has one segment only, and may end early: `framesRead` (when not
// null) tells how far it went. False, with `error` set, when a segment
// cannot be read.
bool StreamSegments(ByteSource& source, const WavLayout& layout, const std::vector<FrameRun>& segments,
                    const SegmentConsumer& consume, std::string& error, uint64_t* framesRead = nullptr);

// The threads a pass over `source` may use: one for a stream.
unsigned JobsFor(const ByteSource& source, unsigned jobs);

}  // namespace hush
