// The progress line of a long split: bytes done, the total and the speed,
// redrawn in place on a terminal, and wiped when the input is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace hush {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(const std::string& text)>;

  // Nothing is shown before the input has taken `delay` since `started`.
  ProgressLine(std::string label, uint64_t totalBytes, Clock::time_point started, Clock::duration delay, Sink sink);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Draws the line for `doneBytes`, at most a few times a second.
  void Update(uint64_t doneBytes, Clock::time_point now);
  // Wipes the line if it was drawn, so that the next message starts clean.
  void Finish();

  // "LABEL: 12.3 MB of 318.0 MB, 250.0 MB/s" (MB of 10^6 bytes).
  static std::string Text(const std::string& label, uint64_t doneBytes, uint64_t totalBytes, double seconds);

 private:
  std::string label_;             ///< names the input, as messages do
  uint64_t total_;                ///< bytes the input's pieces take, all told
  Clock::time_point started_;     ///< when the input's work began
  Clock::duration delay_;         ///< time before the first draw
  Sink sink_;                     ///< where the text goes (stderr)
  bool drawn_ = false;             ///< the line has been drawn at least once
  Clock::time_point lastDraw_{};  ///< when the line was last drawn
  size_t drawnWidth_ = 0;         ///< characters on screen now; 0 when nothing is shown
};

}  // namespace hush
