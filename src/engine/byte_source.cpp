#include "engine/byte_source.h"

#include <algorithm>
#include <cstring>

namespace hush {

bool FileSource::Open(const std::string& path) {
  std::string reason;
  return Open(path, reason);
}

bool FileSource::Open(const std::string& path, std::string& reason) {
  path_ = path;
  return file_.Open(path, reason);
}

// Positional reads share the one open file between threads, so that every
// reader sees the file that was parsed, not one saved under its name since.
std::unique_ptr<ByteSource> FileSource::Another() const {
  return std::unique_ptr<ByteSource>(new InputFileView(file_, path_));
}

std::unique_ptr<ByteSource> InputFileView::Another() const {
  return std::unique_ptr<ByteSource>(new InputFileView(file_, path_));
}

size_t MemorySource::ReadAt(uint64_t offset, unsigned char* into, size_t want) {
  if (offset >= size_) return 0;
  const size_t take = static_cast<size_t>(std::min<uint64_t>(want, size_ - offset));
  if (take != 0) std::memcpy(into, bytes_ + offset, take);
  return take;
}

size_t StreamSource::Pull(unsigned char* into, size_t want) {
  size_t done = 0;
  while (done < want && !ended_) {
    const size_t got = reader_(into + done, want - done);
    if (got == 0) ended_ = true;
    done += got;
  }
  if (position_ < kKeptBytes) {
    const size_t keep = static_cast<size_t>(std::min<uint64_t>(done, kKeptBytes - position_));
    kept_.insert(kept_.end(), into, into + keep);
  }
  position_ += done;
  return done;
}

size_t StreamSource::ReadAt(uint64_t offset, unsigned char* into, size_t want) {
  size_t done = 0;
  // Behind the position: only what was kept.
  if (offset < position_) {
    if (offset >= kept_.size()) return 0;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(want, kept_.size() - offset));
    if (take != 0) std::memcpy(into, kept_.data() + offset, take);
    done = take;
    if (done == want) return done;
    // The kept bytes end before the position: the rest is gone.
    if (offset + done < position_) return done;
  }
  // Ahead of it: skip to the offset.
  unsigned char skip[4096];
  while (offset + done > position_ && !ended_) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(sizeof skip, offset + done - position_));
    if (Pull(skip, step) < step) return done;
  }
  if (offset + done != position_) return done;
  return done + Pull(into + done, want - done);
}

}  // namespace hush
