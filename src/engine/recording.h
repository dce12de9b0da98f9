// One recording opened for the passes over it: a file by its path (WAV, or
// another format through the decoder), standard input (`-`) as a stream,
// bytes already open, or frames already decoded. It knows its layout, where its bytes come from, how its
// frames are read, and whether they can be read more than once. The passes
// (FindSilences, the level measurements, the envelope) take it and ask it for
// what they need, so no caller chooses between a path, an open file and a
// stream.
#pragma once

#include <memory>
#include <string>

#include "engine/byte_source.h"
#include "engine/wav_reader.h"
#include "platform/platform.h"
#include "platform/standard_input.h"

namespace hush {

// What the caller will do with the recording.
struct RecordingUse {
  bool readTwice = false;       ///< a pass reads the frames more than once or out of order (a measurement first, the length first, pieces cut from it): a stream is spooled to a file before it is parsed
  std::string spoolDirectory;   ///< where such a spool goes; empty for the temporary directory (TMPDIR)
  bool standardInput = true;    ///< `-` names standard input; false where `-` is a file's name like any other
};

class Recording {
 public:
  Recording() = default;
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Its layout; a pass over a stream settles the length in it.
  const WavLayout& Layout() const { return layout_; }
  WavLayout& Layout() { return layout_; }
  // The path as given ("-" for standard input).
  const std::string& Path() const { return path_; }
  // The file that is read: the path itself, or the spool of standard input;
  // "-" for a stream.
  const std::string& ReadPath() const { return readPath_; }
  // True when the frames can be read only once, front to back.
  bool IsStream() const { return bytes_ != nullptr && bytes_->IsStream(); }
  // True when a pass may read the frames again, or out of order.
  bool ReadableTwice() const { return !IsStream(); }
  // True for the spool of a stream.
  bool Spooled() const { return !spool_.Path().empty(); }
  // The recording's own bytes, header included (for a stream, what it keeps
  // of them): for metadata chunks and hushfind's header.
  ByteSource& Bytes() { return *bytes_; }
  // The open file, or null for a stream or bytes in memory.
  InputFile* File() { return file_ != nullptr ? &file_->File() : nullptr; }
  // The frames for one pass: the bytes themselves for WAV, a decoder kept in
  // `own` for other formats. Null, with `error` set, when the decoder cannot
  // be opened.
  ByteSource* Frames(std::unique_ptr<ByteSource>& own, std::string& error);

 private:
  friend std::unique_ptr<Recording> OpenRecording(const std::string&, const RecordingUse&, std::string&);
  friend std::unique_ptr<Recording> OpenRecording(ByteSource&, std::string&);
  friend std::unique_ptr<Recording> OpenRecording(ByteSource&, const WavLayout&);

  std::string path_;                      ///< as given
  std::string readPath_;                  ///< the file read: path_, the spool's path, or "-" for a stream
  TemporaryFile spool_;                   ///< standard input copied to disk, removed with the recording; empty otherwise
  std::unique_ptr<FileSource> file_;      ///< the open file (or spool); null for a stream or outside bytes
  std::unique_ptr<StreamSource> stream_;  ///< standard input read as it comes; null otherwise
  ByteSource* bytes_ = nullptr;           ///< file_, stream_ or the caller's bytes
  bool decoded_ = false;                  ///< bytes_ are the frames already, as `layout_` says: no decoder over them
  WavLayout layout_;                      ///< as parsed
};

// Opens and parses the recording at `path`: a regular file (any format the
// build reads), or with `-` standard input, read as a WAV stream, or, when
// `use.readTwice`, copied whole into a spool first and parsed as a file.
// Null, with `error` set (the parser's words, or the spool's), when it cannot
// be used.
std::unique_ptr<Recording> OpenRecording(const std::string& path, const RecordingUse& use, std::string& error);

// The same over bytes the caller has open (a file, memory, a stream), which
// must outlive the recording: any format the build reads.
std::unique_ptr<Recording> OpenRecording(ByteSource& bytes, std::string& error);

// Frames the caller already holds in the engine's sample layout (a decoder's
// output, a test's samples), read as `layout` says from `frames`, which must
// outlive the recording; nothing is parsed.
std::unique_ptr<Recording> OpenRecording(ByteSource& frames, const WavLayout& layout);

// Copies all of standard input into `spool`, created in `directory` (the
// temporary directory when empty). False, with `error` set, on failure,
// with the spool already removed.
bool SpoolStandardInput(const std::string& directory, TemporaryFile& spool, std::string& error);

}  // namespace hush
