// The rule is JoinAndKeep's: a raw silence shorter than the minimum sound
// is none; one that starts less than the minimum sound after the joined
// silences before it joins them; joined silences of at least the minimum
// silence are kept. Raw silences only grow and only later ones join, so a
// start is certain once the frames so far, taken as the whole recording,
// already hold the silence, and an end once no raw silence can still start
// within the minimum sound of it.
#include "engine/live_silences.h"

#include <algorithm>

namespace hush {

namespace {

uint64_t Plus(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

SilenceEvents::SilenceEvents(uint64_t minSoundFrames, uint64_t minFrames)
    : minSound_(minSoundFrames), minFrames_(std::max<uint64_t>(1, minFrames)) {}

void SilenceEvents::Report(uint64_t start, std::vector<SilenceEvent>& events) {
  if (reported_ == start) return;
  reported_ = start;
  reportedOpen_ = true;
  events.push_back({SilenceEvent::Kind::kStart, start, 0, false});
}

void SilenceEvents::EndChain(bool stopped, std::vector<SilenceEvent>& events) {
  if (!chain_) return;
  chain_ = false;
  if (reported_ == chainStart_ && reportedOpen_) {
    reportedOpen_ = false;
    events.push_back({SilenceEvent::Kind::kEnd, chainStart_, chainEnd_, stopped});
  }
}

void SilenceEvents::Take(const FrameRun& run, std::vector<SilenceEvent>& events) {
  if (run.end - run.start < minSound_) return;  // too short to part two sounds
  if (chain_ && run.start < Plus(chainEnd_, minSound_)) {
    chainEnd_ = run.end;
  } else {
    EndChain(false, events);
    chain_ = true;
    chainStart_ = run.start;
    chainEnd_ = run.end;
  }
  if (chainEnd_ - chainStart_ >= minFrames_) Report(chainStart_, events);
}

void SilenceEvents::Advance(const std::vector<FrameRun>& closed, uint64_t openStart, uint64_t frontier,
                            std::vector<SilenceEvent>& events) {
  for (const FrameRun& run : closed) Take(run, events);
  const bool open = openStart < frontier;
  // Over once no raw silence can start within the minimum sound of it.
  if (chain_ && frontier >= Plus(chainEnd_, minSound_) && !(open && openStart < Plus(chainEnd_, minSound_))) {
    EndChain(false, events);
  }
  // The running raw silence counts once it is as long as the minimum sound.
  if (!open || frontier - openStart < minSound_) return;
  const uint64_t start = chain_ && openStart < Plus(chainEnd_, minSound_) ? chainStart_ : openStart;
  if (frontier - start >= minFrames_) Report(start, events);
}

void SilenceEvents::Finish(uint64_t openStart, uint64_t frontier, bool stopped, std::vector<SilenceEvent>& events) {
  if (openStart < frontier) Take({openStart, frontier}, events);
  EndChain(stopped, events);
}

void SilenceEvents::EndIfCertain(uint64_t openStart, uint64_t frontier, const std::vector<FrameRun>& hopeful,
                                 uint64_t hopefulOpen, std::vector<SilenceEvent>& events) {
  if (!reportedOpen_) return;
  const auto endOf = [&](const std::vector<SilenceEvent>& given, uint64_t& end) {
    for (const SilenceEvent& e : given) {
      if (e.kind == SilenceEvent::Kind::kEnd && e.start == reported_) {
        end = e.end;
        return true;
      }
    }
    return false;
  };
  std::vector<SilenceEvent> now, quiet;
  SilenceEvents ending = *this;
  ending.Finish(openStart, frontier, false, now);
  SilenceEvents hoping = *this;
  hoping.Advance(hopeful, hopefulOpen, UINT64_MAX, quiet);
  uint64_t endNow = 0, endQuiet = 0;
  if (!endOf(now, endNow) || !endOf(quiet, endQuiet) || endNow != endQuiet) return;
  reportedOpen_ = false;
  events.push_back({SilenceEvent::Kind::kEnd, reported_, endNow, false});
}

LiveSilenceDetector::LiveSilenceDetector(const WavLayout& layout, const Detection& detection, uint64_t minFrames)
    : search_(layout, detection, minFrames, 1), joined_(detection.minSoundFrames, minFrames) {}

void LiveSilenceDetector::Feed(const unsigned char* block, size_t frames, std::vector<SilenceEvent>& events) {
  if (ended_ || frames == 0) return;
  search_.Feed(0, block, frames, frames_);
  frames_ += frames;
  closed_.clear();
  uint64_t frontier = 0;
  const uint64_t open = search_.TakeRawSilences(closed_, frames_, frontier);
  joined_.Advance(closed_, open, frontier, events);
  hopeful_.clear();
  uint64_t hopefulOpen = SilenceSearch::kNoOpenSilence;
  if (joined_.AwaitingEnd() && search_.HopefulRawSilences(hopeful_, hopefulOpen)) {
    joined_.EndIfCertain(open, frontier, hopeful_, hopefulOpen, events);
  }
}

void LiveSilenceDetector::End(bool stopped, std::vector<SilenceEvent>& events) {
  if (ended_) return;
  ended_ = true;
  closed_.clear();
  const uint64_t open = search_.TakeLastRawSilences(closed_, frames_);
  joined_.Advance(closed_, open, frames_, events);
  joined_.Finish(open, frames_, stopped, events);
}

void LiveSilenceDetector::Finish(std::vector<SilenceEvent>& events) { End(false, events); }

void LiveSilenceDetector::Stop(std::vector<SilenceEvent>& events) { End(true, events); }

}  // namespace hush
