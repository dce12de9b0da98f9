// Finds the silences of a parsed WAV file: maximal runs of frames in which
// every channel stays below an amplitude, at least a minimum length long.
// Built on the same loud-run search as the gap scan; one large file may be
// cut into segments scanned on several threads, with the same result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/byte_source.h"
#include "engine/frame_run.h"
#include "engine/wav_reader.h"

namespace hush {

// ⌈seconds × rate⌉ frames; 0 for 0 s. A product within rounding error of a
// whole number counts as that number, so 0.2 s at 8000 Hz is 1600 frames in
// every build. Saturates instead of overflowing.
uint64_t CeilFrames(double seconds, uint32_t sampleRate);

// The same, and at least 1: the shortest silence.
uint64_t MinSilenceFrames(double seconds, uint32_t sampleRate);

// The search over blocks of frames, for callers that read the data
// themselves. The frames may come in several segments, fed at the same time
// from different threads, each segment's blocks in order; together they
// must cover [0, layout.frames) once.
class SilenceSearch {
 public:
  SilenceSearch(const WavLayout& layout, double thresholdDb, uint64_t minFrames, size_t segments);
  ~SilenceSearch();
  SilenceSearch(const SilenceSearch&) = delete;
  SilenceSearch& operator=(const SilenceSearch&) = delete;

  // True when no frame can be silent at this threshold: nothing to read.
  bool NothingSilent() const;
  // The next `frames` frames of `segment`, starting at frame `firstFrame`.
  void Feed(size_t segment, const unsigned char* block, size_t frames, uint64_t firstFrame);
  // For a stream, whose length is known only at its end: the frames there
  // were, when fewer than the layout said.
  void EndAt(uint64_t frames);
  // The silences, once every frame has been fed.
  std::vector<FrameRun> Finish() const;

 private:
  struct State;
  std::unique_ptr<State> state_;  ///< the threshold as raw ranges, and each segment's runs
};

// Finds the silences of frames [0, layout.frames) of the file at `path`:
// runs where every value x has |x| < 10^(thresholdDb / 20) of full scale
// (NaN and infinities are never silent), at least `minFrames` long. Uses up
// to `jobs` threads, the first through `opened` when the caller has the
// file open already. False, with `error` set, when the file cannot be read.
bool FindSilences(const std::string& path, const WavLayout& layout, double thresholdDb, uint64_t minFrames,
                  unsigned jobs, std::vector<FrameRun>& silences, std::string& error,
                  ByteSource* opened = nullptr);

// The same through a platform file the caller has open.
bool FindSilences(const std::string& path, const WavLayout& layout, double thresholdDb, uint64_t minFrames,
                  unsigned jobs, std::vector<FrameRun>& silences, std::string& error, InputFile* opened);

// The same through `source`: a file, memory, or a stream, which is read on
// one thread and whose length in `layout` is then settled by what it held
// (see SettleStreamLength).
bool FindSilences(ByteSource& source, WavLayout& layout, double thresholdDb, uint64_t minFrames, unsigned jobs,
                  std::vector<FrameRun>& silences, std::string& error);

}  // namespace hush
