/*
 * Words one input's progress line and passes it to `display_`, which decides when it is due and
 * draws or wipes it. Update may be called repeatedly while work runs; Finish or End closes the
 * line.
 */
#include "hushkit/split/split_progress.h"

#include <utility>

namespace hush {

ProgressLine::ProgressLine(std::string label, uint64_t totalBytes, Clock::time_point started, Clock::duration delay,
                           Sink sink, ProgressMode mode)
    : label_(std::move(label)), total_(totalBytes), started_(started), display_(mode, started, delay, std::move(sink)) {}

std::string ProgressLine::Text(const std::string& label, uint64_t doneBytes, uint64_t totalBytes, double seconds) {
  return label + ": " + MegabytesText(doneBytes) + " MB of " + MegabytesText(totalBytes) + " MB, " +
         MegabytesPerSecondText(doneBytes, seconds) + " MB/s";
}

void ProgressLine::Update(uint64_t doneBytes, Clock::time_point now) {
  // Asked first, so that calls between redraws build no text.
  if (!display_.Due(now)) return;
  display_.Show(Text(label_, doneBytes, total_, std::chrono::duration<double>(now - started_).count()), now);
}

void ProgressLine::Finish() { display_.Wipe(); }

void ProgressLine::End(uint64_t doneBytes, Clock::time_point now) {
  // Skips the Due check, so the final figures reach the display however recent the last redraw.
  display_.End(Text(label_, doneBytes, total_, std::chrono::duration<double>(now - started_).count()), now);
}

}  // namespace hush
