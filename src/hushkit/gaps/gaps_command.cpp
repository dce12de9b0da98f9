#include "hushkit/gaps/gaps_command.h"
#include "hushkit/gaps/gaps_events.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <exception>
#include <new>
#include <thread>

#include "hushkit/common/options/quiet_channels.h"
#include "hushkit/common/reports/diagnostics.h"
#include "hushkit/common/reports/exit_status.h"
#include "hushkit/common/reports/gap_report.h"
#include "hushkit/common/outputs/standard_output.h"
#include "hushkit/common/inputs/input_paths.h"
#include "hushkit/common/options/jobs.h"
#include "hushkit/common/inputs/standard_input.h"
#include "hushkit/common/reports/progress_line.h"
#include "engine/level_scan.h"
#include "platform/platform.h"
#include "engine/recording.h"
#include "engine/silence_scan.h"
#include "engine/wav_reader.h"

namespace hush {

namespace {

// A file, or `-`: in one pass as the stream comes, or, when the threshold
// or the offsets need a pass of their own first, through a spool.
FileReport ScanFile(const InputEntry& entry, const GapsOptions& options, unsigned threads) {
  FileReport report;
  report.path = entry.path;
  if (!entry.error.empty()) {
    report.error = entry.error;
    return report;
  }
  RecordingUse use;
  use.readTwice = ReadsTwice(options.detection);
  std::string error;
  const std::unique_ptr<Recording> recording = OpenRecording(entry.path, use, error);
  if (recording == nullptr) {
    report.error = error;
    return report;
  }
  WavLayout& layout = recording->Layout();
  layout.fmtChunk.clear();  // not needed for the output; keeps waiting reports small
  report.layout = layout;
  const uint64_t minFrames = MinSilenceFrames(options.detection.minSilence, layout.sampleRate);
  if (!ResolveDetection(*recording, options.detection, threads, report.detection, error)) {
    // A stream's warnings come with its end, which was not read.
    if (!recording->IsStream()) report.warnings = layout.warnings;
    report.error = error;
    return report;
  }
  if (report.detection.thresholdChosen) {
    report.thresholdChosen = true;
    report.thresholdDb = report.detection.detection.thresholdDb;
  }
  if (!FindSilences(*recording, report.detection.detection, minFrames, threads, report.gaps, error)) {
    report.error = error;
    report.gaps.clear();
  } else {
    // A stream cannot be read again: nothing is said of its channels.
    WarnOfChannelsNeverQuiet(*recording, minFrames, threads, report.gaps, report.detection);
  }
  // A stream's length, and whether it was cut short, are known only now.
  report.layout = layout;
  report.warnings = layout.warnings;
  report.warnings.insert(report.warnings.end(), report.detection.warnings.begin(), report.detection.warnings.end());
  return report;
}

// A file that finds no memory for its scan fails alone, with a reason,
// instead of ending the run.
FileReport ScanOne(const InputEntry& entry, const GapsOptions& options, unsigned threads,
                   bool* outOfMemory = nullptr) {
  try {
    return ScanFile(entry, options, threads);
  } catch (const std::exception& e) {
    if (outOfMemory != nullptr) *outOfMemory = true;
    FileReport report;
    report.path = entry.path;
    report.error = FailureReason(e);
    return report;
  }
}

// Scans the inputs on a pool of workers and hands each report to the writer
// in input order, as soon as it and all before it are done. Files are shared
// out first; when there are fewer files than threads, each file's scan gets
// the spare threads for its segments. Once standard output fails, the
// scans stop: nothing more could be shown.
//
// Under a memory or process limit, fewer workers may start than asked for,
// and a worker whose scan runs out of memory stops, giving its memory back;
// the writer's thread then scans that file (and any left when no worker
// remains) itself, on one thread, after the other workers have ended if
// memory is still short. A file the writer's thread scans on several threads
// is scanned again on one when any of them runs short. The output stays the
// same.
bool ScanAll(const std::vector<InputEntry>& inputs, const GapsOptions& options, ReportWriter& writer) {
  const unsigned jobs = EffectiveJobs(options.jobs);
  const size_t workers = std::max<size_t>(1, std::min<size_t>(jobs, inputs.size()));
  const unsigned threadsPerFile = std::max(1u, static_cast<unsigned>(jobs / workers));
  RunProgress progress(inputs, workers);

  std::vector<FileReport> reports(inputs.size());
  enum : char { kPending, kDone, kAgain };
  std::vector<char> state(inputs.size(), kPending);
  std::mutex lock;
  std::condition_variable finished;
  size_t wanted = 0;   // the report the writer waits for; a wake-up for any other is wasted
  size_t active = 0;   // workers still taking files
  std::atomic<size_t> next{0};

  auto work = [&]() {
    for (size_t i = next++; i < inputs.size(); i = next++) {
      FileReport report;
      bool again = false;
      try {
        report = ScanFile(inputs[i], options, threadsPerFile);
      } catch (const std::exception&) {
        again = true;  // out of memory, most likely; the writer's thread tries again
      }
      std::lock_guard<std::mutex> guard(lock);
      reports[i] = std::move(report);
      state[i] = again ? kAgain : kDone;
      if (again) --active;
      if (i == wanted || again) finished.notify_one();
      if (again) return;
    }
    std::lock_guard<std::mutex> guard(lock);
    --active;
    finished.notify_one();
  };
  std::vector<std::thread> pool;
  // Whatever ends this function, the workers stop after the file they hold
  // and are joined: a joinable thread left behind would end the process.
  struct JoinOnExit {
    std::vector<std::thread>& pool;
    std::atomic<size_t>& next;
    size_t end;
    ~JoinOnExit() {
      next = end;
      for (std::thread& t : pool) {
        if (t.joinable()) t.join();
      }
    }
  } joinOnExit{pool, next, inputs.size()};
  for (size_t w = 0; workers > 1 && w < workers; ++w) {
    try {
      // Counted under the lock, so that the worker cannot count itself out first.
      std::lock_guard<std::mutex> guard(lock);
      pool.emplace_back(work);
      ++active;
    } catch (const std::exception&) {
      break;
    }
  }
  bool allHandled = true;
  for (size_t i = 0; i < inputs.size(); ++i) {
    FileReport report;
    bool ownScan = false;
    {
      std::unique_lock<std::mutex> guard(lock);
      wanted = i;
      finished.wait(guard, [&] { return state[i] != kPending || active == 0; });
      if (state[i] == kDone) {
        report = std::move(reports[i]);
      } else {
        ownScan = true;  // given back, or never taken: no worker is left to take it
      }
    }
    if (ownScan) {
      bool outOfMemory = false;
      const unsigned threads = state[i] == kAgain ? 1 : threadsPerFile;
      report = ScanOne(inputs[i], options, threads, &outOfMemory);
      if (outOfMemory && threads > 1 && !IsStandardInput(inputs[i].path)) {
        // A segment's thread ran short: the file again, on this thread alone
        // (a stream cannot be read again).
        outOfMemory = false;
        report = ScanOne(inputs[i], options, 1, &outOfMemory);
      }
      if (outOfMemory && !pool.empty()) {
        // The workers still hold their memory: let them finish what they
        // hold, then go on alone.
        next = inputs.size();
        for (std::thread& t : pool) t.join();
        pool.clear();
        report = ScanOne(inputs[i], options, 1);
      }
    }
    progress.FileDone();
    if (!writer.Write(report)) allHandled = false;
    if (StandardOutput::Failed()) {
      allHandled = false;
      next = inputs.size();  // the workers finish the file they hold, then stop
      break;
    }
  }
  return allHandled;
}

}  // namespace

int RunGaps(const GapsOptions& options) {
  if (options.events) return RunGapsEvents(options);
  if (options.paths.empty() && options.selection.filesFrom.empty()) {
    ReportUsageError("gaps needs at least one PATH, or --files-from FILE");
    return kExitUsageError;
  }
  if (!options.selection.resume.empty() && options.format != OutputFormat::kJson) {
    ReportUsageError("--resume appends JSON Lines: it needs --format json");
    return kExitUsageError;
  }
  std::vector<InputNote> notes;
  std::vector<InputEntry> inputs;
  std::string error;
  if (!GatherInputs(options.paths, options.recursive, options.selection, inputs, notes, error)) {
    ReportUsageError(error);
    return kExitUsageError;
  }
  if (TakesOneInput(options.format) && inputs.size() != 1) {
    ReportUsageError("--format " + OutputFormatNames()[static_cast<size_t>(options.format)] +
                     " takes exactly one input file; the paths give " + std::to_string(inputs.size()));
    return kExitUsageError;
  }
  for (const InputNote& note : notes) ReportWarning(note.path, note.reason);
  const ScanSettings settings{options.detection.threshold.db, options.detection.minSilence, options.detection};
  ReportWriter writer(options.format, &settings);
  // Joined in order, the shards' outputs are one run's: one header only.
  if ((!options.selection.sharded || options.selection.shard.index == 0) && !writer.Begin()) return kExitInputFailed;
  return ScanAll(inputs, options, writer) ? kExitHandled : kExitInputFailed;
}

}  // namespace hush
