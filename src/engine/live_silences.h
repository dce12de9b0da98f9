// Silences of a live input, reported as soon as they are certain: blocks of
// frames of any size go in, in order, and each silence comes out as a start
// (once it has reached the minimum silence and nothing that follows can undo
// it) and an end (once nothing that follows can extend it). Fed a whole
// recording, the silences are those of FindSilences, frame for frame. By
// window RMS a frame's state may wait for the windows that hold it, up to
// W − 1 frames after it, and so may the events; each still comes with the
// frames that make it certain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/frame_run.h"
#include "engine/silence_scan.h"
#include "engine/wav_reader.h"

namespace hush {

struct SilenceEvent {
  enum class Kind { kStart, kEnd };
  Kind kind;           ///< a silence began or ended
  uint64_t start;      ///< the silence's first frame
  uint64_t end;        ///< kEnd: the frame after its last one; kStart: 0
  bool open = false;   ///< kEnd: the input was stopped before the silence was known to be over
};

// The minimum sound and the minimum silence applied to raw silences as they
// become known, as JoinAndKeep applies them to a whole list. Whatever tells
// frames apart (a band per channel, or a measure over windows) feeds it the
// raw silences of its state machine and where the next may be running.
class SilenceEvents {
 public:
  SilenceEvents(uint64_t minSoundFrames, uint64_t minFrames);

  // `closed`: raw silences closed since the last call, in order. `openStart`:
  // the first frame of a raw silence still running at `frontier` (frames
  // [openStart, frontier) are all not loud), or kNoOpenSilence.
  void Advance(const std::vector<FrameRun>& closed, uint64_t openStart, uint64_t frontier,
               std::vector<SilenceEvent>& events);
  // A silence has been reported and its end not yet.
  bool AwaitingEnd() const { return reportedOpen_; }
  // Where frames before `frontier` are not all settled (window RMS): ends
  // the reported silence now when the input ending here and `hopeful` (the
  // raw silences from there on if every frame to come were as quiet as can
  // be, the last, from `hopefulOpen`, never ending) end it at the same
  // frame. Every input lies between the two, so that end is certain.
  void EndIfCertain(uint64_t openStart, uint64_t frontier, const std::vector<FrameRun>& hopeful,
                    uint64_t hopefulOpen, std::vector<SilenceEvent>& events);
  // The input ended at `frontier`: the open raw silence ends there. With
  // `stopped`, a silence that was running gets open set.
  void Finish(uint64_t openStart, uint64_t frontier, bool stopped, std::vector<SilenceEvent>& events);

 private:
  void Take(const FrameRun& run, std::vector<SilenceEvent>& events);
  void Report(uint64_t start, std::vector<SilenceEvent>& events);
  void EndChain(bool stopped, std::vector<SilenceEvent>& events);

  uint64_t minSound_;                 ///< frames: shorter sound joins silences, shorter raw silence is none
  uint64_t minFrames_;                ///< frames: the shortest silence, at least 1
  bool chain_ = false;                ///< raw silences joined so far may still grow
  uint64_t chainStart_ = 0;           ///< the first frame of the joined silences
  uint64_t chainEnd_ = 0;             ///< the frame after the last closed raw silence in them
  uint64_t reported_ = UINT64_MAX;    ///< first frame of the last silence whose start was reported
  bool reportedOpen_ = false;         ///< that silence's end is not reported yet
};

// A whole recording's detection, block by block, on one thread.
class LiveSilenceDetector {
 public:
  LiveSilenceDetector(const WavLayout& layout, const Detection& detection, uint64_t minFrames);

  // The next `frames` whole frames; appends the events they made certain.
  void Feed(const unsigned char* block, size_t frames, std::vector<SilenceEvent>& events);
  // The input ended after the frames fed: the last events.
  void Finish(std::vector<SilenceEvent>& events);
  // The input was stopped: as Finish, and a silence still running ends
  // with open set.
  void Stop(std::vector<SilenceEvent>& events);
  // Frames fed so far.
  uint64_t Frames() const { return frames_; }

 private:
  void End(bool stopped, std::vector<SilenceEvent>& events);

  SilenceSearch search_;               ///< the whole-file scan's state machine, on one segment
  SilenceEvents joined_;               ///< the minimum sound and silence over its raw silences
  std::vector<FrameRun> closed_;       ///< raw silences taken from the search, reused
  std::vector<FrameRun> hopeful_;      ///< by window RMS: the raw silences if the frames to come were quiet, reused
  uint64_t frames_ = 0;                ///< frames fed so far
  bool ended_ = false;                 ///< Finish or Stop has run
};

}  // namespace hush
