// Where the reader's bytes come from: a file, a stream such as a pipe on
// standard input, or bytes already in memory. The reader and the passes
// over the samples read through this, so one code path serves them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/standard_input.h"

namespace hush {

class ByteSource {
 public:
  // Size() of a stream whose end has not been seen yet.
  static constexpr uint64_t kUnknownSize = UINT64_MAX;

  virtual ~ByteSource() = default;
  // Bytes the source holds; kUnknownSize for a stream until it has ended.
  virtual uint64_t Size() const = 0;
  // Up to `want` bytes from byte `offset` on; fewer only at the end or on a
  // read error (or, for a stream, when `offset` lies behind what it keeps).
  virtual size_t ReadAt(uint64_t offset, unsigned char* into, size_t want) = 0;
  // True when the bytes can be read only once, front to back.
  virtual bool IsStream() const { return false; }
  // True when the bytes were written as a stream (a stream, or a spool of
  // one), so that a size left at 0 or 0xFFFFFFFF is what the writer meant.
  virtual bool WrittenAsStream() const { return IsStream(); }
  // Another reader of the same bytes, for another thread, which must not
  // outlive this one; null when the source cannot have one (a stream).
  virtual std::unique_ptr<ByteSource> Another() const = 0;
  // The most bytes a pass should ask for at once; 0 for no limit. A decoder
  // gives smaller blocks, so they are still in the cache when scanned.
  virtual size_t PreferredReadBytes() const { return 0; }
};

// A regular file on disk.
class FileSource : public ByteSource {
 public:
  // False, with nothing open, unless `path` is a regular file that can be read.
  bool Open(const std::string& path);
  // The same, with the system's reason when it cannot be opened.
  bool Open(const std::string& path, std::string& reason);
  uint64_t Size() const override { return file_.Size(); }
  size_t ReadAt(uint64_t offset, unsigned char* into, size_t want) override {
    return file_.ReadAt(offset, into, want);
  }
  std::unique_ptr<ByteSource> Another() const override;
  // The open file, for readers of its own bytes (metadata chunks).
  InputFile& File() { return file_; }
  // Marks the file as the spool of a stream.
  void SetSpoolOfStream() { spool_ = true; }
  bool WrittenAsStream() const override { return spool_; }

 private:
  std::string path_;   ///< the file's path, for views of it
  mutable InputFile file_;  ///< the open file, shared with its views
  bool spool_ = false; ///< the file holds a stream copied as it came
};

// A file someone else has open, read through it; Another() is a view of the
// same open file. The file must outlive the view.
class InputFileView : public ByteSource {
 public:
  InputFileView(InputFile& file, std::string path) : file_(file), path_(std::move(path)) {}
  uint64_t Size() const override { return file_.Size(); }
  size_t ReadAt(uint64_t offset, unsigned char* into, size_t want) override {
    return file_.ReadAt(offset, into, want);
  }
  std::unique_ptr<ByteSource> Another() const override;

 private:
  InputFile& file_;   ///< the open file, not owned
  std::string path_;  ///< its path, for views of it
};

// Bytes in memory, which must outlive the source and every Another().
class MemorySource : public ByteSource {
 public:
  MemorySource(const unsigned char* bytes, size_t size) : bytes_(bytes), size_(size) {}
  explicit MemorySource(const std::vector<unsigned char>& bytes) : MemorySource(bytes.data(), bytes.size()) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, unsigned char* into, size_t want) override;
  std::unique_ptr<ByteSource> Another() const override {
    return std::unique_ptr<ByteSource>(new MemorySource(bytes_, size_));
  }

 private:
  const unsigned char* bytes_;  ///< the bytes, not owned
  size_t size_;                 ///< how many
};

// A source read front to back from `from` on, for readers that read on from
// where they are (hushfind's header and sample loop).
class SequentialReader {
 public:
  explicit SequentialReader(ByteSource& source, uint64_t from = 0) : source_(source), at_(from) {}
  size_t Read(unsigned char* into, size_t want) {
    const size_t got = source_.ReadAt(at_, into, want);
    at_ += got;
    return got;
  }

 private:
  ByteSource& source_;  ///< where the bytes come from, not owned
  uint64_t at_;         ///< the next byte to read
};

// Bytes that arrive once, in order, from a reader function (standard
// input, or a test's feeder). Reads ahead of the position skip the bytes
// between; the first kKeptBytes are kept, so that the header can be read
// again after the chunk walk has looked at it. Reads further behind fail.
class StreamSource : public ByteSource {
 public:
  // Fills up to `want` bytes, fewer only at the end of the stream.
  using Reader = std::function<size_t(unsigned char* into, size_t want)>;
  static constexpr size_t kKeptBytes = 64 * 1024;

  explicit StreamSource(Reader reader) : reader_(std::move(reader)) {}
  uint64_t Size() const override { return ended_ ? position_ : kUnknownSize; }
  size_t ReadAt(uint64_t offset, unsigned char* into, size_t want) override;
  bool IsStream() const override { return true; }
  std::unique_ptr<ByteSource> Another() const override { return nullptr; }
  // Bytes taken from the stream so far.
  uint64_t Position() const { return position_; }

 private:
  // Takes up to `want` new bytes from the stream; keeps the first ones.
  size_t Pull(unsigned char* into, size_t want);

  Reader reader_;                    ///< where the bytes come from
  std::vector<unsigned char> kept_;  ///< the stream's first bytes, up to kKeptBytes
  uint64_t position_ = 0;            ///< bytes taken from the stream so far
  bool ended_ = false;               ///< the reader has reported the end
};

}  // namespace hush
