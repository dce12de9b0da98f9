/*
 * Measures how loud each input is and writes a text block or a JSON line for it. RunLevels checks
 * the options, gathers the inputs and takes them one at a time; MeasureOne opens an input, prints
 * its warnings and hands it to MeasureLevels, which reads the channel windows, summarises them and
 * derives the hushfind arguments. One LevelsResult carries everything from there to the writers. A
 * non-empty error in it marks a failed input, which changes the exit status but does not stop the
 * run.
 */
#include "hushkit/levels/levels_command.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "hushkit/common/reports/diagnostics.h"
#include "hushkit/common/reports/exit_status.h"
#include "hushkit/common/options/jobs.h"
#include "hushkit/common/inputs/input_paths.h"
#include "hushkit/common/inputs/standard_input.h"
#include "engine/recording.h"
#include "engine/parallel_tasks.h"
#include "engine/silence_scan.h"
#include "hushkit/levels/levels_report.h"
#include "engine/legacy/wave_header.h"
#include "hushkit/common/outputs/standard_output.h"
#include "hushkit/common/reports/progress_line.h"
#include "engine/wav_reader.h"
#include "platform/platform.h"

namespace hush {

bool MeasureLevels(Recording& recording, const DetectionOptions& detection, unsigned jobs, LevelsResult& result) {
  const bool stream = recording.IsStream();
  result.layout = recording.Layout();
  result.warnings = result.layout.warnings;
  // Where hushfind takes its header from (a stream keeps its first bytes).
  unsigned char head[kWaveHeaderSize] = {};
  // An input shorter than the header leaves got below 44; HushfindScanProblem takes that length
  // and treats ids past it as absent.
  const size_t got = recording.Bytes().ReadAt(0, head, sizeof head);
  LevelOptions levelOptions;
  levelOptions.removeDc = detection.removeDc;
  levelOptions.suggest = true;
  if (!detection.channels.empty()) {
    // Testing the last entry alone relies on the list being in ascending order. It also keeps the
    // index c - 1 below inside counted.
    if (detection.channels.back() > result.layout.channels) {
      result.error = "--channels names channel " + std::to_string(detection.channels.back()) + ", but the file has " +
                     std::to_string(result.layout.channels) + (result.layout.channels == 1 ? " channel" : " channels");
      return false;
    }
    // Channel 2 of a three-channel file gives {false, true, false}; without --channels the vector
    // stays empty.
    levelOptions.counted.assign(result.layout.channels, false);
    for (unsigned c : detection.channels) levelOptions.counted[c - 1] = true;
  }
  // Reading a stream to its end can add warnings to the layout. This count separates them from
  // those already copied, so that none is listed twice.
  const size_t warned = result.layout.warnings.size();
  // A thread short of memory gives the file back to be measured on one; a
  // stream is read once, on one thread, whatever happens.
  ChannelWindows windows;
  // --measure rms: window RMS over windows of --window, else peaks over 10 ms.
  const uint64_t rmsFrames =
      detection.rms ? std::max<uint64_t>(1, CeilFrames(detection.window, result.layout.sampleRate)) : 0;
  // An rmsFrames of 0 selects peaks, which is why a tiny rms window is raised to 1 frame above.
  const bool measured =
      stream ? MeasureChannelWindows(recording, 1, windows, result.error, rmsFrames)
             : OnOneThreadIfShort(jobs, [&](unsigned threads) {
                 return MeasureChannelWindows(recording, threads, windows, result.error, rmsFrames);
               });
  // Taken again because measuring can change the layout of a stream; the hushfind checks below
  // need the settled one.
  result.layout = recording.Layout();
  if (measured) {
    result.report = OnOneThreadIfShort(
        jobs, [&](unsigned threads) { return SummariseChannels(windows, levelOptions, threads); });
  }
  for (size_t i = warned; i < result.layout.warnings.size(); ++i) result.warnings.push_back(result.layout.warnings[i]);
  if (!measured) return false;
  result.detection = detection;
  result.used.channels = CountedChannelList(detection, result.layout.channels);
  // For a stream: what hushfind would make of the same bytes saved as a file.
  result.hushfindProblem = HushfindScanProblem(result.layout, head, got);
  // Comes last: it reads the report, the layout and hushfindProblem, and suggests nothing if a
  // problem is already set.
  SuggestHushfind(result, detection.minSilence);
  return true;
}

namespace {

LevelsResult MeasureOne(const InputEntry& entry, const LevelsOptions& options) {
  LevelsResult result;
  result.path = entry.path;
  if (!entry.error.empty()) {
    result.error = entry.error;
    return result;
  }
  // One pass: a stream is read as it comes.
  const std::unique_ptr<Recording> recording = OpenRecording(entry.path, RecordingUse(), result.error);
  if (recording == nullptr) return result;
  // result.warnings will begin with these same entries, so the loop after measuring can start at
  // this index and print just the new ones.
  const size_t warned = recording->Layout().warnings.size();
  for (const std::string& warning : recording->Layout().warnings) ReportWarning(entry.path, warning);
  const bool measured = MeasureLevels(*recording, options.detection, EffectiveJobs(options.jobs), result);
  // A stream says only at its end whether it was cut short.
  for (size_t i = warned; i < result.warnings.size(); ++i) ReportWarning(entry.path, result.warnings[i]);
  // The report is filled only on success, so the silent-channel warnings wait until here. They go
  // to the diagnostics alone, not into result.warnings.
  if (!measured) return result;
  for (const std::string& warning : SilentChannelWarnings(result.report)) ReportWarning(entry.path, warning);
  return result;
}

}  // namespace

int RunLevels(const LevelsOptions& options) {
  if (options.paths.empty() && options.selection.filesFrom.empty()) {
    ReportUsageError("levels needs at least one PATH, or --files-from FILE");
    return kExitUsageError;
  }
  if (!options.selection.resume.empty() && options.format != LevelsFormat::kJson) {
    ReportUsageError("--resume appends JSON Lines: it needs --format json");
    return kExitUsageError;
  }
  std::vector<InputNote> notes;
  std::vector<InputEntry> inputs;
  std::string error;
  if (!GatherInputs(options.paths, false, options.selection, inputs, notes, error)) {
    ReportUsageError(error);
    return kExitUsageError;
  }
  // A note is only a warning: it leaves the exit status at success.
  for (const InputNote& note : notes) ReportWarning(note.path, note.reason);
  bool allHandled = true;
  RunProgress progress(inputs);
  for (const InputEntry& input : inputs) {
    LevelsResult result;
    try {
      result = MeasureOne(input, options);
    } catch (const std::exception& e) {
      // Even on one thread the file does not fit: it fails alone.
      result = LevelsResult();
      result.path = input.path;
      result.error = FailureReason(e);
    }
    progress.FileDone();
    if (!result.error.empty()) {
      ReportError(result.path, result.error);
      allHandled = false;
    }
    // A failed input gives an empty text here, but a JSON object with its error.
    const std::string text = options.format == LevelsFormat::kJson ? LevelsJson(result) : LevelsText(result);
    // Flushed per input, so each result is out before the next is measured. Once output fails, the
    // remaining inputs are not measured.
    if (!StandardOutput::Write(text) || !StandardOutput::Flush()) return kExitInputFailed;
  }
  return allHandled ? kExitHandled : kExitInputFailed;
}

}  // namespace hush
