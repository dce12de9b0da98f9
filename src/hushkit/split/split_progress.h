// The progress line of a long split: bytes done, the total and the speed,
// redrawn in place on a terminal, and wiped when the input is done.
#pragma once

#include <cstdint>
#include <string>

#include "hushkit/common/reports/progress_line.h"

namespace hush {

class ProgressLine {
 public:
  using Clock = ProgressDisplay::Clock;
  using Sink = ProgressDisplay::Sink;

  // Nothing is shown before the input has taken `delay` since `started`.
  // An empty `sink` writes to stderr.
  ProgressLine(std::string label, uint64_t totalBytes, Clock::time_point started, Clock::duration delay, Sink sink,
               ProgressMode mode = ProgressMode::kTerminal);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Draws the line for `doneBytes`, at most a few times a second.
  void Update(uint64_t doneBytes, Clock::time_point now);
  // Wipes the line if it was drawn, so that the next message starts clean.
  void Finish();
  // The input is done: wiped on a terminal, a last plain line elsewhere.
  void End(uint64_t doneBytes, Clock::time_point now);

  // "LABEL: 12.3 MB of 318.0 MB, 250.0 MB/s" (MB of 10^6 bytes).
  static std::string Text(const std::string& label, uint64_t doneBytes, uint64_t totalBytes, double seconds);

 private:
  std::string label_;          ///< names the input, as messages do
  uint64_t total_;             ///< bytes the input's pieces take, all told
  Clock::time_point started_;  ///< when the input's work began
  ProgressDisplay display_;    ///< when and how the text is drawn
};

}  // namespace hush
