#include "hushkit/tighten/tighten_writer.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <system_error>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "hushkit/tighten/crossfade.h"
#include "platform/platform.h"

namespace hush {

namespace {

// Bytes per block, and blocks in flight between the reader and the writer.
constexpr size_t kBlockBytes = 1u << 20;
constexpr size_t kBlocks = 4;

// The blocks handed from the reader thread to the writer, in order.
struct Pipe {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::vector<unsigned char>> blocks{kBlocks};  ///< the ring of blocks
  std::vector<size_t> sizes = std::vector<size_t>(kBlocks);  ///< bytes used in each block
  uint64_t filled = 0;   ///< blocks made so far
  uint64_t emptied = 0;  ///< blocks written so far
  bool finished = false;  ///< the reader made its last block, or failed
  bool stop = false;      ///< the writer failed: the reader gives up
  std::string error;      ///< why the reader failed; empty when it did not
  Pipe() { error.reserve(64); }  // room for any reason, so failing needs no memory
};

class Reader {
 public:
  // Without `direct`, blocks go through `pipe` to a writer thread; with it,
  // each block is written by `direct` at once (no thread could be started).
  using Direct = std::function<bool(const unsigned char* bytes, size_t length)>;
  Reader(ByteSource& input, const WavLayout& layout, Pipe& pipe, Direct direct = nullptr)
      : input_(input), layout_(layout), pipe_(pipe), direct_(std::move(direct)),
        blockFrames_(std::max<uint64_t>(1, kBlockBytes / layout.blockAlign)) {}

  void Run(const TightenPlan& plan) {
    bool ok = true;
    // On the reader thread, an exception would end the process: a block
    // that finds no memory fails the run instead.
    try {
      for (size_t i = 0; ok && i < plan.segments.size(); ++i) {
        const KeptSegment& segment = plan.segments[i];
        const uint64_t fadeIn = segment.fadeIn;
        const uint64_t fadeOut = i + 1 < plan.segments.size() ? plan.segments[i + 1].fadeIn : 0;
        if (fadeIn > 0) ok = Fade(plan.segments[i - 1].source.end - fadeIn, segment.source.start, fadeIn);
        if (ok) ok = Copy(segment.source.start + fadeIn, segment.source.end - fadeOut);
      }
    } catch (const std::bad_alloc&) {
      Fail("out of memory");
    }
    std::lock_guard<std::mutex> guard(pipe_.lock);
    pipe_.finished = true;
    pipe_.changed.notify_all();
  }

 private:
  // The next free block, once the writer has emptied one; null to give up.
  std::vector<unsigned char>* Take() {
    if (direct_) {
      own_.resize(static_cast<size_t>(blockFrames_ * layout_.blockAlign));
      return stopped_ ? nullptr : &own_;
    }
    std::unique_lock<std::mutex> guard(pipe_.lock);
    pipe_.changed.wait(guard, [&] { return pipe_.stop || pipe_.filled - pipe_.emptied < kBlocks; });
    if (pipe_.stop) return nullptr;
    std::vector<unsigned char>& block = pipe_.blocks[pipe_.filled % kBlocks];
    block.resize(static_cast<size_t>(blockFrames_ * layout_.blockAlign));
    return &block;
  }
  void Give(size_t bytes) {
    if (direct_) {
      stopped_ = !direct_(own_.data(), bytes);
      return;
    }
    std::lock_guard<std::mutex> guard(pipe_.lock);
    pipe_.sizes[pipe_.filled % kBlocks] = bytes;
    ++pipe_.filled;
    pipe_.changed.notify_all();
  }
  bool Fail(const char* why = "the input ended before the bytes it was parsed with") {
    std::lock_guard<std::mutex> guard(pipe_.lock);
    pipe_.error = why;
    return false;
  }
  bool ReadFrames(uint64_t from, size_t count, unsigned char* into) {
    const size_t bytes = static_cast<size_t>(count * layout_.blockAlign);
    return input_.ReadAt(layout_.dataOffset + from * layout_.blockAlign, into, bytes) == bytes;
  }

  bool Copy(uint64_t from, uint64_t to) {
    for (uint64_t at = from; at < to;) {
      std::vector<unsigned char>* block = Take();
      if (block == nullptr) return false;
      const size_t count = static_cast<size_t>(std::min(blockFrames_, to - at));
      if (!ReadFrames(at, count, block->data())) return Fail();
      Give(static_cast<size_t>(count * layout_.blockAlign));
      at += count;
    }
    return !stopped_;
  }

  bool Fade(uint64_t leftFrom, uint64_t rightFrom, uint64_t fade) {
    for (uint64_t j = 0; j < fade;) {
      std::vector<unsigned char>* block = Take();
      if (block == nullptr) return false;
      const size_t count = static_cast<size_t>(std::min(blockFrames_, fade - j));
      left_.resize(static_cast<size_t>(count * layout_.blockAlign));
      right_.resize(left_.size());
      if (!ReadFrames(leftFrom + j, count, left_.data()) || !ReadFrames(rightFrom + j, count, right_.data())) {
        return Fail();
      }
      MixFrames(layout_.encoding, layout_.channels, left_.data(), right_.data(), fade, j, count, block->data());
      Give(left_.size());
      j += count;
    }
    return !stopped_;
  }

  ByteSource& input_;
  const WavLayout& layout_;
  Pipe& pipe_;
  Direct direct_;                     ///< writes blocks at once when set
  bool stopped_ = false;              ///< direct writing failed
  std::vector<unsigned char> own_;    ///< the one block of direct writing
  uint64_t blockFrames_;              ///< whole frames per block
  std::vector<unsigned char> left_;   ///< the frames before a splice, for its fade
  std::vector<unsigned char> right_;  ///< the frames after it
};

}  // namespace

bool WriteTightenedData(ByteSource& input, const WavLayout& layout, const TightenPlan& plan, const ByteSink& out,
                        std::string& error) {
  Pipe pipe;
  Reader reader(input, layout, pipe);
  std::thread reading;
  try {
    reading = std::thread([&] { reader.Run(plan); });
  } catch (const std::system_error&) {
    // No thread to read ahead: read and write in turn.
    bool written = true;
    Reader inTurn(input, layout, pipe, [&](const unsigned char* bytes, size_t length) {
      return written = out(bytes, length, error);
    });
    inTurn.Run(plan);
    if (written && !pipe.error.empty()) error = pipe.error;
    return written && pipe.error.empty();
  }
  bool ok = true;
  for (;;) {
    std::unique_lock<std::mutex> guard(pipe.lock);
    pipe.changed.wait(guard, [&] { return pipe.emptied < pipe.filled || pipe.finished; });
    if (pipe.emptied == pipe.filled) break;  // finished, and everything written
    const size_t slot = static_cast<size_t>(pipe.emptied % kBlocks);
    guard.unlock();
    // The reader never touches a block between its making and its emptying.
    if (!out(pipe.blocks[slot].data(), pipe.sizes[slot], error)) {
      ok = false;
      guard.lock();
      pipe.stop = true;
      pipe.changed.notify_all();
      break;
    }
    guard.lock();
    ++pipe.emptied;
    pipe.changed.notify_all();
  }
  reading.join();
  if (ok && !pipe.error.empty()) {
    error = pipe.error;
    ok = false;
  }
  return ok;
}

}  // namespace hush
