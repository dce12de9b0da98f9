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

#include "engine/frame_run.h"
#include "engine/wav_reader.h"

namespace hush {

class Recording;

// ⌈seconds × rate⌉ frames; 0 for 0 s. A product within rounding error of a
// whole number counts as that number, so 0.2 s at 8000 Hz is 1600 frames in
// every build. Saturates instead of overflowing.
uint64_t CeilFrames(double seconds, uint32_t sampleRate);

// The same, and at least 1: the shortest silence.
uint64_t MinSilenceFrames(double seconds, uint32_t sampleRate);

// How frames are told apart. The defaults give the plain rule: a silence is
// a run of frames in which every channel lies below the threshold.
struct Detection {
  double thresholdDb = -50;     ///< a frame is quiet when every counted channel lies strictly below this, dBFS
  double hysteresisDb = 0;      ///< dB above the threshold where a frame becomes loud (some counted channel at or above it); frames in between neither start nor end a silence
  uint64_t minSoundFrames = 0;  ///< frames: sound shorter than this between two silences joins them, and a silence shorter than this is not one (else the zero crossings inside words would join every word into a pause)
  std::vector<bool> counted;    ///< per channel, whether it counts; empty for every channel, else one entry per channel (one past its end does not count)
  std::vector<double> centres;  ///< per channel, the centre of its band (its DC offset) as a fraction of full scale; empty for 0
  bool rms = false;             ///< frames are told apart by the RMS of the windows that hold them (see RmsSearch), not by their own values
  uint64_t windowFrames = 1;    ///< with rms: W, frames per window; a file shorter than W is one window

  // True when every field but the threshold is at its default.
  bool Plain() const;
};

// The search over blocks of frames, for callers that read the data
// themselves. The frames may come in several segments, fed at the same time
// from different threads, each segment's blocks in order; together they
// must cover [0, layout.frames) once.
class SilenceSearch {
 public:
  SilenceSearch(const WavLayout& layout, double thresholdDb, uint64_t minFrames, size_t segments);
  SilenceSearch(const WavLayout& layout, const Detection& detection, uint64_t minFrames, size_t segments);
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

  // For a search of one segment fed in order, as a live input is: moves to
  // `closed` the silences closed since the last call, in order, before the
  // minimum sound and silence are applied (Finish no longer sees them).
  // Returns the first frame of the one that may still be running, or
  // kNoOpenSilence when none is. `fed`: the frames fed so far. `frontier`
  // gets the frames whose state is final, and every frame from the open
  // silence's start to it is not loud: `fed` for a measure frame by frame,
  // up to a window less by window RMS.
  static constexpr uint64_t kNoOpenSilence = UINT64_MAX;
  uint64_t TakeRawSilences(std::vector<FrameRun>& closed, uint64_t fed, uint64_t& frontier);
  // By window RMS, after TakeRawSilences: the raw silences from the open one
  // (or the frontier) on if every frame still to come were at its centre,
  // the last of which would never end (its start in `open`). False for a
  // measure frame by frame, whose frontier is the frames fed.
  bool HopefulRawSilences(std::vector<FrameRun>& closed, uint64_t& open);
  // The input ended after the `fed` frames fed: as TakeRawSilences, with
  // every frame's state final (the open silence runs to the end).
  uint64_t TakeLastRawSilences(std::vector<FrameRun>& closed, uint64_t fed);

 private:
  struct State;
  std::unique_ptr<State> state_;  ///< the threshold as raw ranges, and each segment's runs
};

// Finds the silences of frames [0, layout.frames) of the recording: runs
// where every counted value x has |x| < 10^(thresholdDb / 20) of full scale
// around its centre (NaN and infinities are never silent), at least
// `minFrames` long. A silence starts at a quiet frame that follows sound (or
// at frame 0) and ends at the next loud frame (or at the end). With
// minSoundFrames M > 0, silences shorter than M are dropped first, then a
// silence is joined with the next one when the sound between them is shorter
// than M; the minimum length is tested last. A file is read on up to `jobs`
// threads; a stream on one, and its length in the layout is then settled by
// what it held (see SettleStreamLength). False, with `error` set, when the
// recording cannot be read.
bool FindSilences(Recording& recording, const Detection& detection, uint64_t minFrames, unsigned jobs,
                  std::vector<FrameRun>& silences, std::string& error);

// Applies the minimum sound and the minimum silence to the silences of the
// state machine alone (in order, not overlapping).
std::vector<FrameRun> JoinAndKeep(const std::vector<FrameRun>& raw, uint64_t minSoundFrames, uint64_t minFrames);

}  // namespace hush
