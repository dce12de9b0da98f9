#include "hushkit/tighten/tighten_writer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <system_error>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "hushkit/tighten/crossfade.h"
#include "platform/platform.h"

namespace hush {

namespace {

// Bytes per block, and blocks in flight between a reader and the writer:
// one reader reads a few ahead; several each hold a whole stripe (and the
// empty block that closes it), so that all decode while one is written.
constexpr size_t kBlockBytes = 1u << 20;
constexpr size_t kBlocks = 4;
constexpr size_t kStripeBlocks = 5;
constexpr size_t kStripeRing = kStripeBlocks + 1;
// Readers at most: decoding scales to about as many cores, and each holds
// its blocks in flight.
constexpr unsigned kMostReaders = 8;

// The blocks handed from the reader thread to the writer, in order.
struct Pipe {
  std::mutex lock;
  std::condition_variable changed;
  // Room for any reason, so that failing needs no memory.
  explicit Pipe(size_t ring = kBlocks) : blocks(ring), sizes(ring) { error.reserve(64); }
  std::vector<std::vector<unsigned char>> blocks;  ///< the ring of blocks
  std::vector<size_t> sizes;  ///< bytes used in each block
  uint64_t filled = 0;   ///< blocks made so far
  uint64_t emptied = 0;  ///< blocks written so far
  bool finished = false;  ///< the reader made its last block, or failed
  bool stop = false;      ///< the writer failed: the reader gives up
  std::string error;      ///< why the reader failed; empty when it did not
};

// A run of the output: frames [from, from + count) copied, or frames
// [at, at + count) of a splice's fade of `fade` frames, mixing the frames
// from `from` on before it with those from `rightFrom` on after it.
struct Op {
  bool isFade = false;
  uint64_t from = 0;       ///< first input frame (before the splice, for a fade)
  uint64_t rightFrom = 0;  ///< a fade's first input frame after the splice
  uint64_t fade = 0;       ///< a fade's whole length, frames
  uint64_t at = 0;         ///< a fade's first frame of this run, counted in the fade
  uint64_t count = 0;      ///< frames of this run
};

// The plan as runs, cut into stripes that a reader makes in at most
// `stripeBlocks` blocks of `blockFrames` frames (one stripe when 0).
std::vector<std::vector<Op>> Stripes(const TightenPlan& plan, uint64_t stripeBlocks, uint64_t blockFrames) {
  std::vector<std::vector<Op>> stripes(1);
  uint64_t room = stripeBlocks == 0 ? UINT64_MAX / blockFrames : stripeBlocks;  // blocks left in the last stripe
  const auto add = [&](Op op) {
    while (op.count > 0) {
      if (room == 0) {
        stripes.emplace_back();
        room = stripeBlocks;
      }
      Op part = op;
      part.count = std::min(op.count, room * blockFrames);
      stripes.back().push_back(part);
      room -= (part.count + blockFrames - 1) / blockFrames;
      op.count -= part.count;
      if (op.isFade) {
        op.at += part.count;
      } else {
        op.from += part.count;
      }
    }
  };
  for (size_t i = 0; i < plan.segments.size(); ++i) {
    const KeptSegment& segment = plan.segments[i];
    const uint64_t fadeIn = segment.fadeIn;
    const uint64_t fadeOut = i + 1 < plan.segments.size() ? plan.segments[i + 1].fadeIn : 0;
    if (fadeIn > 0) {
      Op fade;
      fade.isFade = true;
      fade.from = plan.segments[i - 1].source.end - fadeIn;
      fade.rightFrom = segment.source.start;
      fade.fade = fade.count = fadeIn;
      add(fade);
    }
    Op copy;
    copy.from = segment.source.start + fadeIn;
    const uint64_t to = segment.source.end - fadeOut;
    copy.count = to > copy.from ? to - copy.from : 0;
    add(copy);
  }
  return stripes;
}

class Reader {
 public:
  // Without `direct`, blocks go through `pipe` to a writer thread; with it,
  // each block is written by `direct` at once (no thread could be started).
  using Direct = std::function<bool(const unsigned char* bytes, size_t length)>;
  Reader(ByteSource& input, const WavLayout& layout, Pipe& pipe, Direct direct = nullptr)
      : input_(input), layout_(layout), pipe_(pipe), direct_(std::move(direct)),
        blockFrames_(std::max<uint64_t>(1, kBlockBytes / layout.blockAlign)) {}

  // Stripes `first`, `first + step`, … of `stripes`, each closed by an
  // empty block.
  void Run(const std::vector<std::vector<Op>>& stripes, size_t first, size_t step) {
    bool ok = true;
    // On the reader thread, an exception would end the process: a block
    // that finds no memory fails the run instead.
    try {
      for (size_t k = first; ok && k < stripes.size(); k += step) {
        for (const Op& op : stripes[k]) {
          ok = op.isFade ? Fade(op.from, op.rightFrom, op.fade, op.at, op.count) : Copy(op.from, op.from + op.count);
          if (!ok) break;
        }
        if (ok && !direct_) {
          if (Take() == nullptr) break;
          Give(0);
        }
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
    pipe_.changed.wait(guard, [&] { return pipe_.stop || pipe_.filled - pipe_.emptied < pipe_.blocks.size(); });
    if (pipe_.stop) return nullptr;
    std::vector<unsigned char>& block = pipe_.blocks[static_cast<size_t>(pipe_.filled % pipe_.blocks.size())];
    block.resize(static_cast<size_t>(blockFrames_ * layout_.blockAlign));
    return &block;
  }
  void Give(size_t bytes) {
    if (direct_) {
      stopped_ = !direct_(own_.data(), bytes);
      return;
    }
    std::lock_guard<std::mutex> guard(pipe_.lock);
    pipe_.sizes[static_cast<size_t>(pipe_.filled % pipe_.sizes.size())] = bytes;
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

  // Frames [first, first + length) of the fade.
  bool Fade(uint64_t leftFrom, uint64_t rightFrom, uint64_t fade, uint64_t first, uint64_t length) {
    for (uint64_t j = first; j < first + length;) {
      std::vector<unsigned char>* block = Take();
      if (block == nullptr) return false;
      const size_t count = static_cast<size_t>(std::min(blockFrames_, first + length - j));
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
                        std::string& error, const AnotherSource& another, unsigned jobs) {
  // Readers beside the first, each with a source of its own: worth it where
  // reading costs more than writing, as decoding does.
  std::vector<std::unique_ptr<ByteSource>> more;
  const unsigned readers = std::max(1u, std::min(jobs, kMostReaders));
  const bool overAStripe = plan.outputFrames * layout.blockAlign > kStripeBlocks * kBlockBytes;
  while (another && overAStripe && more.size() + 1 < readers) {
    std::unique_ptr<ByteSource> source = another();
    if (source == nullptr) break;
    more.push_back(std::move(source));
  }
  const size_t count = more.size() + 1;
  // Each reader's stripe fits the blocks in flight, so that every reader
  // can fill one while the writer empties another's.
  const uint64_t blockFrames = std::max<uint64_t>(1, kBlockBytes / layout.blockAlign);
  const std::vector<std::vector<Op>> stripes = Stripes(plan, count == 1 ? 0 : kStripeBlocks, blockFrames);
  std::deque<Pipe> pipes;  // each stays where it is made
  for (size_t r = 0; r < count; ++r) pipes.emplace_back(count == 1 ? kBlocks : kStripeRing);
  std::vector<std::unique_ptr<Reader>> readersMade;
  std::vector<std::thread> reading;
  bool started = true;
  for (size_t r = 0; r < count; ++r) {
    readersMade.push_back(std::make_unique<Reader>(r == 0 ? input : *more[r - 1], layout, pipes[r]));
    try {
      Reader& reader = *readersMade.back();
      reading.emplace_back([&reader, &stripes, r, count] { reader.Run(stripes, r, count); });
    } catch (const std::system_error&) {
      started = false;
      break;
    }
  }
  const auto stopAll = [&] {
    for (Pipe& pipe : pipes) {
      std::lock_guard<std::mutex> guard(pipe.lock);
      pipe.stop = true;
      pipe.changed.notify_all();
    }
    for (std::thread& thread : reading) thread.join();
  };
  if (!started) {
    // Not every reader could start: read and write in turn, on this thread.
    stopAll();
    Pipe pipe;
    bool written = true;
    Reader inTurn(input, layout, pipe, [&](const unsigned char* bytes, size_t length) {
      return written = out(bytes, length, error);
    });
    inTurn.Run(Stripes(plan, 0, blockFrames), 0, 1);
    if (written && !pipe.error.empty()) error = pipe.error;
    return written && pipe.error.empty();
  }
  bool ok = true, outputFailed = false;
  // The stripes in order, each from its reader, up to the empty block that closes it.
  for (size_t k = 0; ok && k < stripes.size(); ++k) {
    Pipe& pipe = pipes[k % count];
    for (;;) {
      std::unique_lock<std::mutex> guard(pipe.lock);
      pipe.changed.wait(guard, [&] { return pipe.emptied < pipe.filled || pipe.finished; });
      if (pipe.emptied == pipe.filled) {
        ok = false;  // the reader ended early: it failed
        break;
      }
      const size_t slot = static_cast<size_t>(pipe.emptied % pipe.blocks.size());
      const size_t bytes = pipe.sizes[slot];
      guard.unlock();
      // The reader never touches a block between its making and its emptying.
      const bool put = bytes == 0 || out(pipe.blocks[slot].data(), bytes, error);
      guard.lock();
      ++pipe.emptied;
      pipe.changed.notify_all();
      if (!put) {
        ok = false;
        outputFailed = true;
        break;
      }
      if (bytes == 0) break;
    }
  }
  stopAll();
  if (outputFailed) return false;
  for (const Pipe& pipe : pipes) {
    if (!pipe.error.empty()) {
      error = pipe.error;
      return false;
    }
  }
  if (!ok && error.empty()) error = "the input ended before the bytes it was parsed with";
  return ok;
}

}  // namespace hush
