#include "engine/frame_stream.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace hush {

namespace {

// Blocks of streams that have gone, for the next ones: a run over many small
// files would otherwise map and unmap a block for each file. One pool under
// a lock, not one per thread: thread_local objects with destructors are not
// safe in the mingw builds.
// A fixed array: giving a block back happens in a destructor, which must
// not allocate (a failure there would end the process).
constexpr size_t kSpareBlocks = 32;
std::mutex spareLock;
std::unique_ptr<unsigned char[]> spareBlocks[kSpareBlocks];
size_t spareCount = 0;

std::unique_ptr<unsigned char[]> TakeBlock() {
  {
    const std::lock_guard<std::mutex> guard(spareLock);
    if (spareCount > 0) return std::move(spareBlocks[--spareCount]);
  }
  return std::unique_ptr<unsigned char[]>(new unsigned char[FrameStream::kBlockBytes]);
}

}  // namespace

FrameStream::~FrameStream() {
  if (!block_) return;
  const std::lock_guard<std::mutex> guard(spareLock);
  if (spareCount < kSpareBlocks) spareBlocks[spareCount++] = std::move(block_);
}

bool FrameStream::Open(const std::string& path, const WavLayout& layout, uint64_t fromFrame, uint64_t toFrame) {
  return own_.Open(path) && Open(own_, layout, fromFrame, toFrame);
}

bool FrameStream::Open(ByteSource& file, const WavLayout& layout, uint64_t fromFrame, uint64_t toFrame) {
  file_ = &file;
  frameBytes_ = layout.blockAlign;
  if (frameBytes_ == 0) return false;
  // A frame is at most 65535 channels of 8 bytes, well within a block.
  if (frameBytes_ > kBlockBytes) return false;
  const size_t preferred = file.PreferredReadBytes();
  const size_t blockBytes = preferred != 0 && preferred < kBlockBytes ? std::max<size_t>(preferred, frameBytes_) : kBlockBytes;
  blockFrames_ = blockBytes / frameBytes_;
  if (!block_) block_ = TakeBlock();
  truncated_ = false;
  toEndOfStream_ = layout.toEndOfStream;
  next_ = std::min(fromFrame, layout.frames);
  first_ = next_;
  end_ = std::min(toFrame, layout.frames);
  blockStart_ = next_;
  offset_ = layout.dataOffset + next_ * frameBytes_;
  return true;
}

const unsigned char* FrameStream::Next(size_t* frames) {
  *frames = 0;
  if (next_ >= end_) return nullptr;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(blockFrames_, end_ - next_));
  const size_t got = file_->ReadAt(offset_, block_.get(), want * frameBytes_) / frameBytes_;
  offset_ += got * frameBytes_;
  if (got == 0) {
    truncated_ = true;
    end_ = next_;
    return nullptr;
  }
  blockStart_ = next_;
  next_ += got;
  // A short read means the file shrank: stop after what it still holds.
  if (got < want) {
    truncated_ = true;
    end_ = next_;
  }
  *frames = got;
  return block_.get();
}

}  // namespace hush
