#include "hushkit/common/reports/progress_line.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "hushkit/common/inputs/input_paths.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace hush {

namespace {

// Redraws more often than this only flicker.
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);
// Plain lines go to logs: one a second is plenty.
constexpr auto kPlainLineEvery = std::chrono::seconds(1);
// Unasked, a run shorter than this shows nothing.
constexpr auto kUnaskedDelay = std::chrono::seconds(1);
// How often the run's thread looks at the counts.
constexpr auto kTick = std::chrono::milliseconds(100);

std::atomic<ProgressWish> wished{ProgressWish::kAuto};  ///< what the command line asked for

// One lock for everything written to stderr, and the display whose line is
// on it now (null when none is).
std::mutex& ScreenLock() {
  static std::mutex lock;
  return lock;
}
ProgressDisplay* onScreen = nullptr;  ///< the display whose terminal line is drawn on stderr; guarded by ScreenLock

void PutOnStderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string Tenths(uint64_t tenths) { return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10); }

// "1:05" or "2:01:05".
std::string Clock(uint64_t seconds) {
  const uint64_t hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
  std::string text = hours > 0 ? std::to_string(hours) + ":" + (minutes < 10 ? "0" : "") : std::string();
  return text + std::to_string(minutes) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

}  // namespace

void SetProgressWish(ProgressWish wish) { wished = wish; }
ProgressWish GetProgressWish() { return wished; }

ProgressChoice ChooseProgress(ProgressWish wish, bool stderrIsTerminal) {
  ProgressChoice choice;
  if (wish == ProgressWish::kNever) return choice;
  if (stderrIsTerminal) {
    choice.mode = ProgressMode::kTerminal;
    if (wish == ProgressWish::kAuto) choice.delay = kUnaskedDelay;
  } else if (wish == ProgressWish::kAlways) {
    choice.mode = ProgressMode::kPlainLines;
  }
  return choice;
}

std::string MegabytesText(uint64_t bytes) { return Tenths(bytes / 100000 + (bytes % 100000 >= 50000)); }

std::string MegabytesPerSecondText(uint64_t bytes, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(bytes) / seconds / 1e5 : 0;
  return Tenths(rate < 1e15 ? static_cast<uint64_t>(std::llround(rate)) : 0);
}

void WriteStderrText(const std::string& text) {
  MakeRoomForOutput([&text] { PutOnStderr(text); });
}

void MakeRoomForOutput(const std::function<void()>& write) {
  std::lock_guard<std::mutex> guard(ScreenLock());
  if (onScreen != nullptr) onScreen->WipeLocked();
  write();
}

ProgressDisplay::ProgressDisplay(ProgressMode mode, Clock::time_point started, Clock::duration delay, Sink sink)
    : mode_(mode), started_(started), delay_(delay), sink_(std::move(sink)) {}

ProgressDisplay::~ProgressDisplay() { Wipe(); }

void ProgressDisplay::Put(const std::string& text) {
  if (sink_) {
    sink_(text);
  } else {
    PutOnStderr(text);
  }
}

bool ProgressDisplay::DueLocked(Clock::time_point now) const {
  if (mode_ == ProgressMode::kOff || ended_ || now - started_ < delay_) return false;
  if (mode_ == ProgressMode::kPlainLines) return now - (drawn_ ? lastDraw_ : started_) >= kPlainLineEvery;
  return !drawn_ || now - lastDraw_ >= kRedrawEvery;
}

bool ProgressDisplay::Due(Clock::time_point now) const {
  std::lock_guard<std::mutex> guard(ScreenLock());
  return DueLocked(now);
}

void ProgressDisplay::Show(const std::string& text, Clock::time_point now) {
  std::lock_guard<std::mutex> guard(ScreenLock());
  if (!DueLocked(now)) return;
  drawn_ = true;
  lastDraw_ = now;
  if (mode_ == ProgressMode::kPlainLines) {
    Put(text + "\n");
    return;
  }
  std::string line = "\r" + text;
  // Blanks over the rest of a longer line drawn before.
  if (text.size() < drawnWidth_) line.append(drawnWidth_ - text.size(), ' ');
  Put(line);
  drawnWidth_ = text.size();
  if (!sink_) onScreen = this;
}

void ProgressDisplay::WipeLocked() {
  if (drawnWidth_ == 0) return;
  Put("\r" + std::string(drawnWidth_, ' ') + "\r");
  drawnWidth_ = 0;
  if (onScreen == this) onScreen = nullptr;
}

void ProgressDisplay::Wipe() {
  std::lock_guard<std::mutex> guard(ScreenLock());
  WipeLocked();
}

void ProgressDisplay::End(const std::string& text, Clock::time_point now) {
  std::lock_guard<std::mutex> guard(ScreenLock());
  if (ended_) return;
  ended_ = true;
  if (mode_ == ProgressMode::kTerminal) {
    WipeLocked();
  } else if (mode_ == ProgressMode::kPlainLines && (!drawn_ || now - lastDraw_ >= kPlainLineEvery)) {
    drawn_ = true;
    lastDraw_ = now;
    Put(text + "\n");
  }
}

std::string RunProgress::Text(size_t filesDone, size_t files, uint64_t doneBytes, uint64_t totalBytes,
                              double seconds) {
  // Unknown until bytes have moved, and for a stream, whose size is not known.
  std::string left = "--:--";
  if (filesDone >= files) {
    left = "0:00";
  } else if (doneBytes > 0 && seconds > 0 && totalBytes > doneBytes) {
    const double rest = static_cast<double>(totalBytes - doneBytes) * seconds / static_cast<double>(doneBytes);
    if (rest < 1e9) left = Clock(static_cast<uint64_t>(std::ceil(rest)));
  }
  return "hushkit: " + std::to_string(filesDone) + " of " + std::to_string(files) + (files == 1 ? " file, " : " files, ") +
         MegabytesText(doneBytes) + " MB of " + MegabytesText(totalBytes) + " MB, " +
         MegabytesPerSecondText(doneBytes, seconds) + " MB/s, " + left + " left";
}

RunProgress::RunProgress(std::vector<std::string> paths, size_t inFlight)
    : paths_(std::move(paths)), inFlight_(std::max<size_t>(1, inFlight)), started_(ProgressDisplay::Clock::now()), readAtStart_(BytesReadFromInputs()) {
  const ProgressChoice choice = ChooseProgress(GetProgressWish(), StderrIsTerminal());
  if (choice.mode == ProgressMode::kOff) return;
  display_.reset(new ProgressDisplay(choice.mode, started_, choice.delay, nullptr));
  try {
    thread_ = std::thread([this] { Loop(); });
  } catch (const std::exception&) {
    display_.reset();  // no thread to draw with: the run goes on without
  }
}

namespace {
std::vector<std::string> PathsOf(const std::vector<InputEntry>& inputs) {
  std::vector<std::string> paths;
  for (const InputEntry& input : inputs) paths.push_back(input.path);
  return paths;
}
}  // namespace

RunProgress::RunProgress(const std::vector<InputEntry>& inputs, size_t inFlight)
    : RunProgress(PathsOf(inputs), inFlight) {}

RunProgress::~RunProgress() { Finish(); }

void RunProgress::FileDone() { ++filesDone_; }

std::string RunProgress::TextNow(ProgressDisplay::Clock::time_point now, bool ending) {
  const uint64_t total = totalBytes_;
  const size_t files = filesDone_;
  // An input read twice (a threshold measured first, a file written from
  // it) would count past its end: no further than the inputs in hand.
  const uint64_t reach = sizesBefore_[std::min(paths_.size(), files + inFlight_)];
  uint64_t done = std::min(reach, BytesReadFromInputs() - readAtStart_);
  done = std::max(done, sizesBefore_[std::min(paths_.size(), files)]);
  if (ending && files >= paths_.size()) done = total;
  shownBytes_ = std::max(shownBytes_, done);
  return Text(files, paths_.size(), shownBytes_, total, std::chrono::duration<double>(now - started_).count());
}

void RunProgress::Loop() {
  // Not cut short by Finish: the last plain line needs the total. The run
  // opens these files too, so their sizes are at hand.
  uint64_t total = 0;
  sizesBefore_.reserve(paths_.size() + 1);
  for (const std::string& path : paths_) {
    sizesBefore_.push_back(total);
    InputFile file;
    if (file.Open(path)) total += file.Size();
  }
  sizesBefore_.push_back(total);
  totalBytes_ = total;
  std::unique_lock<std::mutex> guard(lock_);
  // Drawn once even when the run has ended already: --progress shows a
  // short run too.
  for (;;) {
    const auto now = ProgressDisplay::Clock::now();
    if (display_->Due(now)) display_->Show(TextNow(now, false), now);
    if (stop_) break;
    wake_.wait_for(guard, kTick, [this] { return stop_; });
  }
}

void RunProgress::Finish() {
  if (display_ == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // The thread has taken every size before it ended.
  const auto now = ProgressDisplay::Clock::now();
  display_->End(TextNow(now, true), now);
  display_.reset();
}

}  // namespace hush
