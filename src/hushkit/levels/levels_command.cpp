#include "hushkit/levels/levels_command.h"

#include <cstdio>

#include "hushkit/common/diagnostics.h"
#include "hushkit/common/exit_status.h"
#include "hushkit/common/jobs.h"
#include "hushkit/common/input_paths.h"
#include "hushkit/levels/levels_report.h"
#include "engine/legacy/wave_header.h"
#include "hushkit/common/standard_output.h"
#include "engine/wav_reader.h"
#include "platform/platform.h"

namespace hush {

namespace {

LevelsResult MeasureOne(const InputEntry& entry, const LevelsOptions& options) {
  LevelsResult result;
  result.path = entry.path;
  if (!entry.error.empty()) {
    result.error = entry.error;
    return result;
  }
  InputFile file;
  WavParse parse = ParseWavFile(entry.path, file);
  if (!parse.ok) {
    result.error = parse.error;
    return result;
  }
  result.layout = std::move(parse.layout);
  result.warnings = result.layout.warnings;
  for (const std::string& warning : result.warnings) ReportWarning(entry.path, warning);
  // Where hushfind takes its header from.
  unsigned char head[kWaveHeaderSize] = {};
  const size_t got = file.ReadAt(0, head, sizeof head);
  file.Close();
  const DetectionOptions& detection = options.detection;
  LevelOptions levelOptions;
  levelOptions.removeDc = detection.removeDc;
  levelOptions.suggest = true;
  if (!detection.channels.empty()) {
    if (detection.channels.back() > result.layout.channels) {
      result.error = "--channels names channel " + std::to_string(detection.channels.back()) + ", but the file has " +
                     std::to_string(result.layout.channels) + (result.layout.channels == 1 ? " channel" : " channels");
      return result;
    }
    levelOptions.counted.assign(result.layout.channels, false);
    for (unsigned c : detection.channels) levelOptions.counted[c - 1] = true;
  }
  if (!MeasureLevels(entry.path, result.layout, EffectiveJobs(0), levelOptions, result.report, result.error))
    return result;
  for (const std::string& warning : SilentChannelWarnings(result.report)) ReportWarning(entry.path, warning);
  result.hushfindProblem = HushfindScanProblem(result.layout, head, got);
  SuggestHushfind(result, detection.minSilence);
  return result;
}

}  // namespace

int RunLevels(const LevelsOptions& options) {
  std::vector<InputNote> notes;
  const std::vector<InputEntry> inputs = ExpandInputs(options.paths, false, notes);
  for (const InputNote& note : notes) ReportWarning(note.path, note.reason);
  bool allHandled = true;
  for (const InputEntry& input : inputs) {
    const LevelsResult result = MeasureOne(input, options);
    if (!result.error.empty()) {
      ReportError(result.path, result.error);
      allHandled = false;
    }
    const std::string text = options.format == LevelsFormat::kJson ? LevelsJson(result) : LevelsText(result);
    if (!StandardOutput::Write(text) || !StandardOutput::Flush()) return kExitInputFailed;
  }
  return allHandled ? kExitHandled : kExitInputFailed;
}

}  // namespace hush
