#include "hushkit/split/split_progress.h"

#include <cmath>
#include <utility>

namespace hush {

namespace {

// Redraws more often than this only flicker.
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

// Tenths of a megabyte as "123.4": integer arithmetic, so no locale applies.
std::string Megabytes(uint64_t tenths) { return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10); }

}  // namespace

ProgressLine::ProgressLine(std::string label, uint64_t totalBytes, Clock::time_point started, Clock::duration delay,
                           Sink sink)
    : label_(std::move(label)), total_(totalBytes), started_(started), delay_(delay), sink_(std::move(sink)) {}

ProgressLine::~ProgressLine() { Finish(); }

std::string ProgressLine::Text(const std::string& label, uint64_t doneBytes, uint64_t totalBytes, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(doneBytes) / seconds / 1e5 : 0;
  const uint64_t rateTenths = rate < 1e15 ? static_cast<uint64_t>(std::llround(rate)) : 0;
  return label + ": " + Megabytes(doneBytes / 100000 + (doneBytes % 100000 >= 50000)) + " MB of " +
         Megabytes(totalBytes / 100000 + (totalBytes % 100000 >= 50000)) + " MB, " + Megabytes(rateTenths) + " MB/s";
}

void ProgressLine::Update(uint64_t doneBytes, Clock::time_point now) {
  if (now - started_ < delay_) return;
  if (drawn_ && now - lastDraw_ < kRedrawEvery) return;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  std::string text = Text(label_, doneBytes, total_, seconds);
  const size_t width = text.size();
  // Blanks over the rest of a longer line drawn before.
  if (width < drawnWidth_) text.append(drawnWidth_ - width, ' ');
  sink_("\r" + text);
  drawnWidth_ = width;
  drawn_ = true;
  lastDraw_ = now;
}

void ProgressLine::Finish() {
  if (drawnWidth_ == 0) return;
  sink_("\r" + std::string(drawnWidth_, ' ') + "\r");
  drawnWidth_ = 0;
}

}  // namespace hush
