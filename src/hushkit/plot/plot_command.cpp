/*
 * Takes the plot command from its options to a written SVG. RunPlot first refuses options that
 * contradict each other and an output name that may not be used, then lets BuildPicture make the
 * whole picture as a string, and only then writes it to a file or standard output. BuildPicture
 * gets the silences from one of two sources: its own search, fed by the same pass that computes
 * the envelope, or the gaps of a hushfind list. Either way they end in PlotData, from which the
 * caption and the drawing are made.
 */
#include "hushkit/plot/plot_command.h"
#include "platform/path_text.h"

#include <cstdio>
#include <vector>

#include "hushkit/common/options/quiet_channels.h"
#include "hushkit/common/reports/diagnostics.h"
#include "hushkit/common/reports/exit_status.h"
#include "engine/envelope.h"
#include "hushkit/common/options/jobs.h"
#include "hushkit/common/legacy/legacy_gap_list.h"
#include "hushkit/common/legacy/legacy_time.h"
#include "engine/level_scan.h"
#include "hushkit/common/reports/number_format.h"
#include "hushkit/common/reports/terminal_text.h"
#include "hushkit/common/outputs/standard_output.h"
#include "hushkit/common/outputs/whole_file_output.h"
#include "hushkit/common/inputs/standard_input.h"
#include "hushkit/common/reports/progress_line.h"
#include "engine/recording.h"
#include "platform/output_file.h"
#include "platform/platform.h"
#include "hushkit/plot/plot_drawing.h"
#include "engine/segmented_pass.h"
#include "engine/silence_scan.h"
#include "engine/wav_reader.h"

namespace hush {

namespace {

// The level comes from `data`, not from the options, so an automatic threshold shows the value it
// resolved to, marked "(auto)". With -40 dBFS, 0.5 s and three silences the text starts "silence
// below -40.0 dBFS for at least 0.500 s" and ends ": 3 silences".
std::string Caption(const PlotOptions& options, const PlotData& data, const FileDetection& used, size_t silences) {
  std::string text;
  if (!options.gapList.empty()) {
    text = "gaps of the hushfind gap list " + BaseName(options.gapList);
  } else {
    text = "silence below " + FixedDecimal(data.thresholdDb, 1) + " dBFS" +
           (options.detection.threshold.automatic ? " (auto)" : "") + " for at least " +
           FixedDecimal(options.detection.minSilence, 3) + " s" + DetectionText(options.detection, used, kPlotCommand);
  }
  return text + ": " + std::to_string(silences) + (silences == 1 ? " silence" : " silences");
}

// Everything but writing the file; false, with `errorPath` and `error` set,
// when the recording or the gap list cannot be used. The length comes first
// in a picture: a stream is spooled.
bool BuildPicture(const PlotOptions& options, std::string& svg, std::string& errorPath, std::string& error) {
  // Failures are put down to the recording unless a branch below finds the gap list at fault.
  errorPath = options.file;
  RecordingUse use;
  use.readTwice = true;
  const std::unique_ptr<Recording> recording = OpenRecording(options.file, use, error);
  if (recording == nullptr) return false;
  recording->Layout().fmtChunk.clear();
  PlotData data;
  data.layout = recording->Layout();
  for (const std::string& warning : data.layout.warnings) ReportWarning(options.file, warning);
  data.name = recording->Spooled() ? kStandardInputStem : BaseName(options.file);
  const WavLayout& layout = data.layout;
  const unsigned jobs = EffectiveJobs(0);

  FileDetection used;
  data.thresholdDb = options.detection.threshold.db;
  if (options.gapList.empty()) {
    if (!ResolveDetection(*recording, options.detection, jobs, used, error)) return false;
    for (const std::string& warning : used.warnings) ReportWarning(options.file, warning);
    data.thresholdDb = used.detection.thresholdDb;
    data.hysteresisDb = used.detection.hysteresisDb;
    data.centres = used.detection.centres;
    data.counted = used.detection.counted;
  }
  // With a gap list the lines show only a level asked for.
  data.hasThreshold = options.gapList.empty() || options.detection.Given("--threshold");

  const bool findSilences = options.gapList.empty();
  if (!findSilences) {
    std::vector<GapRecord> records;
    std::vector<std::string> warnings;
    const bool read = ReadGapListFile(options.gapList, records, error, warnings);
    // Reported before the result is looked at, so the warnings of a list that fails to read are
    // shown too.
    for (const std::string& warning : warnings) ReportWarning(options.gapList, warning);
    if (!read) {
      errorPath = options.gapList;
      return false;
    }
    LegacyFit fit;
    const bool fits = LegacyGapFrames(recording->ReadPath(), layout, records, data.silences, error, fit);
    for (const std::string& warning : fit.warnings) ReportWarning(options.gapList, warning);
    if (!fits) {
      // The list is matched against the recording here, so either can be the cause; without
      // listAtFault the error keeps the recording's name.
      if (fit.listAtFault) errorPath = options.gapList;
      return false;
    }
  }

  // One pass over the samples feeds the envelope and the silence search.
  const PlotGeometry geometry = PlotGeometryFor(options.width);
  const std::vector<FrameRun> segments = PlanSegments(layout, jobs, 1);
  // Built in both cases but fed and finished only when detecting, since `used` holds just its
  // defaults with a gap list. It is told the number of segments because Feed names the segment
  // each block belongs to.
  SilenceSearch silences(layout, used.detection, MinSilenceFrames(options.detection.minSilence, layout.sampleRate),
                         segments.size());
  // Left empty with a gap list: the pass then serves the envelope alone, and data.silences keeps
  // the list's gaps.
  SegmentConsumer feedSilences;
  if (findSilences) {
    feedSilences = [&silences](size_t segment, const unsigned char* block, size_t frames, uint64_t first) {
      silences.Feed(segment, block, frames, first);
    };
  }
  if (!ComputeEnvelope(*recording, geometry.columns, segments, feedSilences, data.envelope, error))
    return false;
  if (findSilences) {
    data.silences = silences.Finish();
    // The first `warned` entries were already reported after ResolveDetection; the check below may
    // append more, and only those are printed. With two earlier warnings the loop starts at index
    // 2.
    const size_t warned = used.warnings.size();
    WarnOfChannelsNeverQuiet(*recording, MinSilenceFrames(options.detection.minSilence, layout.sampleRate), jobs,
                             data.silences, used);
    for (size_t i = warned; i < used.warnings.size(); ++i) ReportWarning(options.file, used.warnings[i]);
  }
  data.caption = Caption(options, data, used, data.silences.size());
  svg = DrawPlot(geometry, data);
  return true;
}

}  // namespace

std::string DefaultPlotPath(const std::string& input) {
  if (IsStandardInput(input)) return std::string(kStandardInputStem) + ".svg";
  return WithoutExtension(input) + ".svg";
}

int RunPlot(const PlotOptions& options) {
  if (options.width < kMinPlotWidth || options.width > kMaxPlotWidth) {
    ReportUsageError("--width must be between " + std::to_string(kMinPlotWidth) + " and " +
                     std::to_string(kMaxPlotWidth) + " px");
    return kExitUsageError;
  }
  if (!options.gapList.empty() && options.detection.Given("--min-silence")) {
    ReportUsageError("--gaps shades the gap list's gaps, so --min-silence does not apply");
    return kExitUsageError;
  }
  if (!options.gapList.empty() && !options.detection.ShapeDefault()) {
    ReportUsageError("--gaps shades the gap list's gaps, so the detection options do not apply");
    return kExitUsageError;
  }
  // An automatic level is settled by ResolveDetection, which a gap list bypasses, so there would
  // be no resolved level to draw.
  if (!options.gapList.empty() && options.detection.threshold.automatic) {
    ReportUsageError("--gaps shades the gap list's gaps, so --threshold auto does not apply");
    return kExitUsageError;
  }
  const std::string output = options.output.empty() ? DefaultPlotPath(options.file) : options.output;
  const bool toStdout = options.output == "-";
  // The inputs, by identity: no spelling of their names may be written over.
  std::vector<FileIdentity> inputs;
  FileIdentity identity;
  // A failed lookup is no error here: the file is just left out of the comparison, and opening it
  // later decides whether it can be used.
  if (IdentityOf(options.file, identity)) inputs.push_back(identity);
  if (!options.gapList.empty() && IdentityOf(options.gapList, identity)) inputs.push_back(identity);
  // Checked first too, so that nothing is read when the answer is no.
  std::string reason;
  if (!toStdout && CheckOutputName(output, options.force, inputs, reason) != NameRefusal::kNone) {
    ReportError(output, reason);
    return kExitInputFailed;
  }
  std::string svg, errorPath, error;
  const std::string stdinError = StandardInputUsageError({options.file});
  if (!stdinError.empty()) {
    ReportUsageError(stdinError);
    return kExitUsageError;
  }
  RunProgress progress({options.file});
  const bool built = BuildPicture(options, svg, errorPath, error);
  // Done whether or not the build worked, so that the progress display is finished before an error
  // is reported.
  progress.FileDone();
  progress.Finish();
  if (!built) {
    ReportError(errorPath, error);
    return kExitInputFailed;
  }
  if (toStdout) {
    // The picture is the output: no line naming it. A failure is said at
    // the end, as for every command's standard output.
    return StandardOutput::Write(svg) && StandardOutput::Flush() ? kExitHandled : kExitInputFailed;
  }
  // Gets the same `force` and inputs as the early check, since the file system may have changed
  // while the recording was read.
  if (!WriteWholeFile(output, svg, options.force, inputs, error)) {
    ReportError(output, error);
    return kExitInputFailed;
  }
  // The picture is complete by now; this status tells whether its name could be printed.
  return StandardOutput::Write(ForTerminal(output) + "\n") ? kExitHandled : kExitInputFailed;
}

}  // namespace hush
