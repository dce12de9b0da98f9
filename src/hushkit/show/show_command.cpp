/*
 * Converts each gap list to frames of its recording and writes one report per list. RunShow
 * settles the usage questions before any output begins, then passes the lists one by one to
 * ShowOne and its reports to the writer. A list that fails still yields a report, carrying its
 * error, and the remaining lists are still handled; the failure shows in the exit status.
 */
#include "hushkit/show/show_command.h"

#include "hushkit/common/reports/diagnostics.h"
#include "hushkit/common/reports/exit_status.h"
#include "hushkit/common/reports/gap_report.h"
#include "hushkit/common/outputs/standard_output.h"
#include "hushkit/common/legacy/legacy_gap_list.h"
#include "hushkit/common/legacy/legacy_time.h"
#include "platform/platform.h"
#include "engine/wav_reader.h"
#include "engine/legacy/wave_header.h"

namespace hush {

namespace {

FileReport ShowOne(const std::string& gapListPath, const std::string& givenWav) {
  FileReport report;
  report.gapList = gapListPath;
  // The file that an error is blamed on: the gap list until the recording's path is known, then
  // the recording, and the list again if the conversion finds it at fault.
  report.errorPath = gapListPath;
  std::vector<GapRecord> records;
  if (!ReadGapListFile(gapListPath, records, report.error, report.listWarnings)) return report;
  if (givenWav.empty()) {
    if (!FindRecordingFor(gapListPath, report.path, report.error)) return report;
  } else {
    report.path = givenWav;
  }
  report.errorPath = report.path;
  WavParse parse = ParseWavFile(report.path);
  if (!parse.ok) {
    report.error = parse.error;
    return report;
  }
  report.layout = std::move(parse.layout);
  // Read from the report's layout, since parse.layout has just been moved from.
  report.warnings = report.layout.warnings;

  LegacyFit fit;
  const bool fits = LegacyGapFrames(report.path, report.layout, records, report.gaps, report.error, fit);
  // Added before the result is tested, so a list that fails to fit still shows its warnings.
  report.listWarnings.insert(report.listWarnings.end(), fit.warnings.begin(), fit.warnings.end());
  if (!fits) {
    if (fit.listAtFault) report.errorPath = gapListPath;
    return report;
  }
  report.legacy = records;
  return report;
}

}  // namespace

int RunShow(const ShowOptions& options) {
  std::vector<std::string> gapLists = options.gapLists;
  std::string error;
  // Listed paths join those of the command line before the counts below: one of each makes two,
  // which --wav refuses.
  if (!AddListedPaths(options.selection, gapLists, error)) {
    ReportUsageError(error);
    return kExitUsageError;
  }
  if (gapLists.empty()) {
    ReportUsageError(options.selection.filesFrom.empty() ? "show needs at least one GAPLIST, or --files-from FILE"
                                                         : "--files-from " + options.selection.filesFrom +
                                                               " lists no gap list, and none is given");
    return kExitUsageError;
  }
  if (!options.wav.empty() && gapLists.size() != 1) {
    ReportUsageError("--wav takes exactly one gap list; " + std::to_string(gapLists.size()) + " given");
    return kExitUsageError;
  }
  if (TakesOneInput(options.format) && gapLists.size() != 1) {
    // The format's value is an index into the names, so the enum and that list must keep the same
    // order.
    ReportUsageError("--format " + OutputFormatNames()[static_cast<size_t>(options.format)] +
                     " takes exactly one gap list; " + std::to_string(gapLists.size()) + " given");
    return kExitUsageError;
  }
  ReportWriter writer(options.format, nullptr);
  if (!writer.Begin()) return kExitInputFailed;
  bool allHandled = true;
  for (const std::string& gapList : gapLists) {
    const FileReport report = ShowOne(gapList, options.wav);
    if (!writer.Write(report)) allHandled = false;
    // Once standard output has failed no later report could be read, so the run ends here, even if
    // each list so far was handled.
    if (StandardOutput::Failed()) return kExitInputFailed;
  }
  return allHandled ? kExitHandled : kExitInputFailed;
}

}  // namespace hush
