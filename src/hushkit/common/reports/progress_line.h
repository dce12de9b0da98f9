// Progress on standard error for a long run: a line redrawn in place on a
// terminal and wiped at the end, or, asked for with --progress where
// standard error is not a terminal, plain lines at most once a second.
// Nothing is shown on a pipe or in a log unless asked for.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hush {

struct InputEntry;

// What the command line asked for: --progress, --no-progress, or neither.
enum class ProgressWish { kAuto, kAlways, kNever };
// Set once by the command line, before the command runs.
void SetProgressWish(ProgressWish wish);
ProgressWish GetProgressWish();

enum class ProgressMode {
  kOff,         // nothing shown
  kTerminal,    // one line redrawn with carriage returns, wiped at the end
  kPlainLines,  // whole lines, at most one a second, no carriage return or escape
};

struct ProgressChoice {
  ProgressMode mode = ProgressMode::kOff;       ///< how the progress is shown
  std::chrono::steady_clock::duration delay{};  ///< run time before the first draw
};

// Unasked, a terminal gets the line once a run has taken a second; asked
// for, it shows from the start, as plain lines where there is no terminal.
ProgressChoice ChooseProgress(ProgressWish wish, bool stderrIsTerminal);

// Tenths of a megabyte (10^6 bytes), rounded: "12.3". Integer arithmetic,
// so no locale applies.
std::string MegabytesText(uint64_t bytes);
// Bytes a second as megabytes: "250.0"; "0.0" before any time has passed.
std::string MegabytesPerSecondText(uint64_t bytes, double seconds);

// Writes `text` to stderr, first wiping a progress line drawn there, so that
// a message never lands in the middle of one.
void WriteStderrText(const std::string& text);
// Wipes a progress line drawn on stderr and runs `write`, which puts
// results on a terminal, before the line can be drawn again.
void MakeRoomForOutput(const std::function<void()>& write);

// How one progress text reaches the screen: when it is drawn, how often,
// and how it is wiped. Thread-safe.
class ProgressDisplay {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(const std::string& text)>;

  // Nothing is shown before `delay` has passed since `started`. An empty
  // `sink` writes to stderr.
  ProgressDisplay(ProgressMode mode, Clock::time_point started, Clock::duration delay, Sink sink);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // True when Show at `now` would draw: callers may skip making the text.
  bool Due(Clock::time_point now) const;
  // Draws `text` if it is due.
  void Show(const std::string& text, Clock::time_point now);
  // On a terminal, wipes the line if it is drawn; it comes back at the next
  // Show. Plain lines stay.
  void Wipe();
  // The end of the run: a terminal's line is wiped; plain lines end with
  // `text`, if the rate allows a line now or none was written yet.
  void End(const std::string& text, Clock::time_point now);

  // With the shared lock held.
  void WipeLocked();

 private:
  bool DueLocked(Clock::time_point now) const;
  void Put(const std::string& text);

  ProgressMode mode_;             ///< terminal line or plain lines
  Clock::time_point started_;     ///< when the run's work began
  Clock::duration delay_;         ///< time before the first draw
  Sink sink_;                     ///< where the text goes; empty for stderr
  bool drawn_ = false;            ///< something has been drawn at least once
  Clock::time_point lastDraw_{};  ///< when it was last drawn
  size_t drawnWidth_ = 0;         ///< terminal: characters on screen now; 0 when nothing is shown
  bool ended_ = false;            ///< End has run: nothing more is drawn
};

// The progress of a run over files: files done and total, bytes read,
// speed and time left, drawn from a thread of its own while the command
// scans. The bytes are those the run's inputs have been read by, so far.
class RunProgress {
 public:
  // `paths`: the run's inputs, handled in this order, `inFlight` at a time;
  // their sizes are taken off the command's thread. Shows nothing, and
  // starts no thread, when ChooseProgress says so.
  explicit RunProgress(std::vector<std::string> paths, size_t inFlight = 1);
  // The same for the entries of a run's inputs.
  explicit RunProgress(const std::vector<InputEntry>& inputs, size_t inFlight = 1);
  ~RunProgress();
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  // One more input is handled (scanned, or failed).
  void FileDone();
  // Stops the thread and wipes the line (or writes the last plain line).
  void Finish();

  // "hushkit: 3 of 10 files, 12.3 MB of 318.0 MB, 250.0 MB/s, 0:05 left".
  static std::string Text(size_t filesDone, size_t files, uint64_t doneBytes, uint64_t totalBytes, double seconds);

 private:
  void Loop();
  std::string TextNow(ProgressDisplay::Clock::time_point now, bool ending);

  std::vector<std::string> paths_;               ///< the inputs, for their sizes
  size_t inFlight_;                              ///< inputs handled at once
  std::vector<uint64_t> sizesBefore_;            ///< bytes of the inputs before each one (and all, last); set by the thread before it draws
  ProgressDisplay::Clock::time_point started_;   ///< when the run began
  uint64_t readAtStart_ = 0;                     ///< bytes read from inputs before the run
  std::atomic<size_t> filesDone_{0};             ///< inputs handled so far
  std::atomic<uint64_t> totalBytes_{0};          ///< the inputs' sizes, all told, once known
  uint64_t shownBytes_ = 0;                      ///< the most bytes shown, so the count never goes back
  std::unique_ptr<ProgressDisplay> display_;     ///< null when nothing is shown
  std::mutex lock_;                              ///< guards `stop_`
  std::condition_variable wake_;                 ///< wakes the thread to stop
  bool stop_ = false;                            ///< the thread is to end
  std::thread thread_;                           ///< draws the line
};

}  // namespace hush
