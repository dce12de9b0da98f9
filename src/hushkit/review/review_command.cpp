#include "hushkit/review/review_command.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "engine/envelope.h"
#include "engine/parallel_tasks.h"
#include "engine/recording.h"
#include "engine/segmented_pass.h"
#include "engine/silence_scan.h"
#include "engine/wav_reader.h"
#include "hushkit/common/options/quiet_channels.h"
#include "hushkit/common/reports/diagnostics.h"
#include "hushkit/common/reports/exit_status.h"
#include "hushkit/common/outputs/standard_output.h"
#include "hushkit/common/outputs/whole_file_output.h"
#include "hushkit/common/reports/terminal_text.h"
#include "hushkit/common/reports/gap_report.h"
#include "hushkit/common/options/jobs.h"
#include "hushkit/common/reports/number_format.h"
#include "hushkit/common/reports/progress_line.h"
#include "hushkit/review/review_page.h"
#include "hushkit/review/tuning_peak_table.h"
#include "platform/output_file.h"
#include "platform/path_text.h"
#include "platform/platform.h"

namespace hush {

namespace {

// Envelope columns of the overview: the page draws it 1200 px wide.
constexpr uint32_t kOverviewColumns = 1200;

bool IsAbsolute(const std::string& path) {
  if (!path.empty() && IsPathSeparator(path[0])) return true;
  return path.size() >= 3 && path[1] == ':' && IsPathSeparator(path[2]);
}

// The components of `path`, without empty ones and "."; ".." cancels the
// component before it where there is one.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsPathSeparator(path[i])) {
      part += path[i];
      continue;
    }
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  }
  return parts;
}

std::string PercentEncoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string FileUrl(const std::vector<std::string>& parts) {
  std::string url = "file://";
  for (size_t i = 0; i < parts.size(); ++i) {
    // A drive letter stays as it is ("C:").
    url += "/" + (i == 0 && parts[i].size() == 2 && parts[i][1] == ':' ? parts[i] : PercentEncoded(parts[i]));
  }
  return url;
}

// A word a POSIX shell reads as itself: plain when every character is one
// no shell gives a meaning to, else in single quotes, where only "'" needs
// care ('\'' ends the quotes, adds one, and opens them again). A backslash
// is never plain: sh would drop it.
std::string ShellWord(const std::string& text) {
  bool plain = !text.empty();
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::string("-._/:+,=@%").find(c) != std::string::npos;
    plain = plain && ok;
  }
  if (plain) return text;
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string OptionsText(const ReviewOptions& options, double thresholdDb, const FileDetection& used) {
  const DetectionOptions& d = options.detection;
  return "threshold " + FixedDecimal(thresholdDb, 1) + " dBFS" + (d.threshold.automatic ? " (auto)" : "") +
         ", min silence " + FixedDecimal(d.minSilence, 3) + " s" + DetectionText(d, used, kReviewCommand);
}

bool ReadWhole(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
  InputFile file;
  if (!file.Open(path)) {
    error = "cannot be read";
    return false;
  }
  bytes.resize(static_cast<size_t>(file.Size()));
  if (file.Read(bytes.data(), bytes.size()) != bytes.size()) {
    error = "cannot be read to its end";
    return false;
  }
  return true;
}

// The detection as gaps makes it for these options, then one pass over the
// samples that feeds the envelope, the peak table and the silence search
// (segments start on window edges for the peak table), on `jobs` threads.
bool ScanForPage(const ReviewOptions& options, Recording& recording, unsigned jobs, ReviewData& data,
                 FileDetection& used, std::string& error) {
  const WavLayout& layout = recording.Layout();
  if (!ResolveDetection(recording, options.detection, jobs, used, error)) return false;
  data.detection = options.detection;
  data.detection.threshold.db = used.detection.thresholdDb;
  data.automatic = used.thresholdChosen;
  data.windowFrames = PeakWindowFrames(layout.sampleRate);
  const std::vector<FrameRun> segments = PlanSegments(layout, jobs, data.windowFrames);
  SilenceSearch silences(layout, used.detection, MinSilenceFrames(data.detection.minSilence, layout.sampleRate),
                         segments.size());
  // The page tunes by window RMS from each peak window's RMS, taken from
  // the same blocks: only pages of an rms run pay for it.
  std::unique_ptr<WindowRmsTable> rms;
  if (used.detection.rms) rms.reset(new WindowRmsTable(layout, data.windowFrames, segments.size()));
  const SegmentConsumer feed = [&silences, &rms](size_t segment, const unsigned char* block, size_t frames,
                                                 uint64_t first) {
    silences.Feed(segment, block, frames, first);
    if (rms) rms->Feed(segment, block, frames, first);
  };
  std::vector<ValueExtremes> windows;
  if (!ComputeEnvelope(recording, kOverviewColumns, segments, feed, data.envelope, error,
                       data.windowFrames, &windows))
    return false;
  data.peakLanes = data.envelope.lanes;
  data.peaks = PeakTable(windows);
  data.silences = silences.Finish();
  if (rms) data.rmsCodes = rms->Codes();
  return true;
}

// Everything but writing the file; false, with `error` set, when the
// recording cannot be used.
bool BuildPage(const ReviewOptions& options, const std::string& output, std::string& html, std::string& error) {
  RecordingUse use;
  use.readTwice = true;        // measured, then drawn
  use.standardInput = false;   // `-` is a file's name here
  const std::unique_ptr<Recording> recording = OpenRecording(options.file, use, error);
  if (recording == nullptr) return false;
  InputFile& input = *recording->File();
  recording->Layout().fmtChunk.clear();
  const WavLayout& layout = recording->Layout();
  for (const std::string& warning : layout.warnings) ReportWarning(options.file, warning);
  if (options.embedAudio && input.Size() > kMaxEmbeddedBytes) {
    error = "is " + FixedDecimal(static_cast<double>(input.Size()) / 1e6, 1) +
            " MB; --embed-audio takes recordings of at most 50 MB, so that the page stays small enough to mail "
            "and to open (without it the page plays the file beside it)";
    return false;
  }
  // A thread short of memory gives the recording back to be read on one.
  ReviewData data;
  FileDetection used;
  if (!OnOneThreadIfShort(EffectiveJobs(options.jobs), [&](unsigned jobs) {
        data = ReviewData();
        used = FileDetection();
        return ScanForPage(options, *recording, jobs, data, used, error);
      }))
    return false;
  WarnOfChannelsNeverQuiet(*recording, MinSilenceFrames(options.detection.minSilence, layout.sampleRate),
                           EffectiveJobs(options.jobs), data.silences, used);
  for (const std::string& warning : used.warnings) ReportWarning(options.file, warning);

  FileReport report;
  report.path = BaseName(options.file);
  report.layout = layout;
  report.gaps = data.silences;
  report.thresholdChosen = data.automatic;
  report.thresholdDb = data.detection.threshold.db;
  report.detection = used;
  const ScanSettings settings{options.detection.threshold.db, data.detection.minSilence, options.detection};
  const std::string text = ReportWriter(OutputFormat::kText, &settings).Render(report);
  data.summary = text.substr(0, text.find('\n'));

  data.name = BaseName(options.file);
  // "--" first where the name could pass for an option.
  data.commandPath = (options.file.rfind('-', 0) == 0 ? "-- " : "") + ShellWord(options.file);
  data.optionsText = OptionsText(options, data.detection.threshold.db, used);
  data.sampleRate = layout.sampleRate;
  data.frames = layout.frames;
  data.channels = layout.channels;
  if (options.embedAudio) {
    std::vector<unsigned char> bytes;
    if (!ReadWhole(options.file, bytes, error)) return false;
    data.audioUrl = "data:audio/wav;base64," + Base64(bytes.data(), bytes.size());
  } else {
    std::string cwd;
    if (!CurrentWorkingDirectory(cwd)) cwd.clear();
    data.audioUrl = RelativeAudioUrl(output, options.file, cwd);
  }
  html = ReviewPage(data);
  return true;
}

}  // namespace

std::string DefaultReviewPath(const std::string& input) { return WithoutExtension(input) + ".html"; }

std::string RelativeAudioUrl(const std::string& output, const std::string& input,
                             const std::string& currentDirectory) {
  std::string from = DirectoryOf(output), to = input;
  if (IsAbsolute(from) != IsAbsolute(to)) {
    if (!IsAbsolute(from)) from = JoinPath(currentDirectory, from);
    if (!IsAbsolute(to)) to = JoinPath(currentDirectory, to);
  }
  const std::vector<std::string> base = Components(from), target = Components(to);
  size_t common = 0;
  while (common < base.size() && common + 1 < target.size() && SameFileName(base[common], target[common]))
    ++common;
  // Different drives, or a page directory below "..": no relative path.
  const bool drives = !base.empty() && !target.empty() && base[0].size() == 2 && base[0][1] == ':' && common == 0;
  bool climbsOut = false;
  for (size_t i = common; i < base.size(); ++i) climbsOut = climbsOut || base[i] == "..";
  if (drives || climbsOut) {
    if (IsAbsolute(to)) return FileUrl(target);
    std::vector<std::string> whole = Components(JoinPath(currentDirectory, to));
    return FileUrl(whole);
  }
  std::string url;
  for (size_t i = common; i < base.size(); ++i) url += "../";
  for (size_t i = common; i < target.size(); ++i) url += PercentEncoded(target[i]) + (i + 1 < target.size() ? "/" : "");
  return url;
}

int RunReview(const ReviewOptions& options) {
  // The page's peak table holds every channel as it is, and its tuning
  // counts them all, so a run on some channels or with the offset removed
  // could not be retuned.
  const std::string refused = RefusedDetectionOptions(kReviewCommand, "review's page", options.detection);
  if (!refused.empty()) {
    ReportUsageError(refused);
    return kExitUsageError;
  }
  const std::string output = options.output.empty() ? DefaultReviewPath(options.file) : options.output;
  // "-o -": the page on standard output, its recording found from the
  // working directory, where such a page is usually saved.
  const bool toStdout = options.output == "-";
  // The recording, by identity: no spelling of its name may be written over.
  std::vector<FileIdentity> inputs;
  FileIdentity identity;
  if (IdentityOf(options.file, identity)) inputs.push_back(identity);
  // Checked first too, so that nothing is read when the answer is no.
  std::string reason;
  switch (toStdout ? NameRefusal::kNone : CheckOutputName(output, options.force, inputs, reason)) {
    case NameRefusal::kNone: break;
    case NameRefusal::kKept:
      ReportError(output, "is the recording itself; choose another name for the page with -o");
      return kExitInputFailed;
    default: ReportError(output, reason); return kExitInputFailed;
  }
  std::string html, error;
  bool built = false;
  RunProgress progress({options.file});
  try {
    built = BuildPage(options, output, html, error);
  } catch (const std::exception& e) {
    error = FailureReason(e);  // even on one thread, the recording does not fit
  }
  progress.FileDone();
  progress.Finish();
  if (!built) {
    ReportError(options.file, error);
    return kExitInputFailed;
  }
  // The page is the output: no line naming it. A failure is said at the
  // end, as for every command's standard output.
  if (toStdout) return StandardOutput::Write(html) && StandardOutput::Flush() ? kExitHandled : kExitInputFailed;
  if (!WriteWholeFile(output, html, options.force, inputs, error)) {
    ReportError(output, error);
    return kExitInputFailed;
  }
  return StandardOutput::Write(ForTerminal(output) + "\n") ? kExitHandled : kExitInputFailed;
}

}  // namespace hush
