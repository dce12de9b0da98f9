// Streams the frames of a parsed WAV file in blocks of whole frames, in
// constant memory, from a file, a stream or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/byte_source.h"
#include "engine/wav_reader.h"

namespace hush {

class FrameStream {
 public:
  // Bytes per block; rounded down to whole frames.
  static constexpr size_t kBlockBytes = 1024 * 1024;

  FrameStream() = default;
  ~FrameStream();
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;

  // Opens `path` to read frames [fromFrame, toFrame) of `layout`.
  bool Open(const std::string& path, const WavLayout& layout, uint64_t fromFrame, uint64_t toFrame);
  // The same through `source`, already open, which must outlive the reading.
  bool Open(ByteSource& source, const WavLayout& layout, uint64_t fromFrame, uint64_t toFrame);
  // The next block: `*frames` frames at the returned bytes; null at the end
  // (or when the file turns out shorter than parsed).
  const unsigned char* Next(size_t* frames);
  // Index of the first frame of the block Next() returned last.
  uint64_t BlockStart() const { return blockStart_; }
  // True once the file turned out to hold fewer frames than asked for. The
  // end of a stream read to its end is no truncation.
  bool Truncated() const { return truncated_ && !toEndOfStream_; }
  // Frames delivered so far.
  uint64_t FramesRead() const { return next_ - first_; }

 private:
  FileSource own_;              ///< the file, when the stream opened it itself
  ByteSource* file_ = &own_;    ///< the bytes read from
  std::unique_ptr<unsigned char[]> block_;  ///< kBlockBytes, holding whole frames
  size_t blockFrames_ = 0;    ///< frames one block holds
  uint32_t frameBytes_ = 0;   ///< bytes per frame
  uint64_t first_ = 0;        ///< first frame asked for
  uint64_t next_ = 0;         ///< first frame not yet read
  uint64_t offset_ = 0;       ///< byte offset of that frame in the file
  uint64_t end_ = 0;          ///< frame after the last one to read
  uint64_t blockStart_ = 0;   ///< first frame of the current block
  bool truncated_ = false;    ///< a read came back short before the last frame
  bool toEndOfStream_ = false;  ///< the layout runs to the end of a stream
};

}  // namespace hush
