#include "hushkit/gaps/gaps_events.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/byte_source.h"
#include "engine/frame_stream.h"
#include "engine/live_silences.h"
#include "engine/recording.h"
#include "engine/silence_scan.h"
#include "engine/wav_reader.h"
#include "hushkit/common/inputs/standard_input.h"
#include "hushkit/common/options/jobs.h"
#include "hushkit/common/outputs/standard_output.h"
#include "hushkit/common/reports/diagnostics.h"
#include "hushkit/common/reports/exit_status.h"
#include "hushkit/common/reports/json_output.h"
#include "platform/live_input.h"
#include "platform/platform.h"
#include "platform/standard_input.h"

namespace hush {

namespace {

// Bytes asked of a stream at once; a read returns with what has come.
constexpr size_t kStreamReadBytes = 64 * 1024;

class EventWriter {
 public:
  EventWriter(const std::string& path, uint32_t rate) : path_(path), rate_(rate) {}

  // Each line is pushed out at once: a reader acts on it as it comes.
  // False once standard output has failed.
  bool Write(const std::vector<SilenceEvent>& events) {
    for (const SilenceEvent& e : events) {
      const bool start = e.kind == SilenceEvent::Kind::kStart;
      Json object;
      object["event"] = start ? "silence_start" : "silence_end";
      SetPath(object, "path", path_);
      const uint64_t frame = start ? e.start : e.end;
      object["frame"] = frame;
      object["time"] = static_cast<double>(frame) / rate_;
      if (!start) {
        object["start_frame"] = e.start;
        object["duration"] = static_cast<double>(e.end - e.start) / rate_;
        if (e.open) object["open"] = true;
      }
      if (!StandardOutput::Write(JsonLine(object))) return false;
    }
    return events.empty() || StandardOutput::Flush();
  }

 private:
  std::string path_;  ///< the input as given
  uint32_t rate_;     ///< frames per second
};

void ReportWarnings(const std::string& path, const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) ReportWarning(path, warning);
}

// The detection for the recording; false, reported, when the options do not
// fit it.
bool Resolve(const std::string& path, Recording& recording, const GapsOptions& options, FileDetection& detection) {
  std::string error;
  if (!ResolveDetection(recording, options.detection, EffectiveJobs(options.jobs), detection, error)) {
    ReportError(path, error);
    return false;
  }
  ReportWarnings(path, recording.Layout().warnings);
  ReportWarnings(path, detection.warnings);
  return true;
}

// The input ended (or was stopped, or failed): the last events.
int End(LiveSilenceDetector& detector, EventWriter& writer, bool failed) {
  std::vector<SilenceEvent> events;
  if (PendingInterrupt() != 0 || failed) {
    detector.Stop(events);
  } else {
    detector.Finish(events);
  }
  const bool written = writer.Write(events);
  return failed || !written ? kExitInputFailed : kExitHandled;
}

// A stream, read as it comes, without a copy.
int StreamEvents(const std::string& path, LiveInput& input, const GapsOptions& options) {
  StreamSource stream([&input](unsigned char* into, size_t want) { return input.ReadSome(into, want); });
  std::string error;
  const std::unique_ptr<Recording> recording = OpenRecording(stream, error);
  if (recording == nullptr) {
    if (PendingInterrupt() == 0) ReportError(path, input.Failure().empty() ? error : input.Failure());
    return kExitInputFailed;
  }
  WavLayout& layout = recording->Layout();
  FileDetection detection;
  if (!Resolve(path, *recording, options, detection)) return kExitInputFailed;
  const uint64_t minFrames = MinSilenceFrames(options.detection.minSilence, layout.sampleRate);
  LiveSilenceDetector detector(layout, detection.detection, minFrames);
  EventWriter writer(path, layout.sampleRate);

  // The parser may have read past the start of the samples; those bytes
  // are among the ones the stream keeps.
  const size_t frameBytes = layout.blockAlign;
  const uint64_t ahead = stream.Position() > layout.dataOffset ? stream.Position() - layout.dataOffset : 0;
  std::vector<unsigned char> buffer(static_cast<size_t>(std::max<uint64_t>(kStreamReadBytes, ahead)) + frameBytes);
  size_t held = stream.ReadAt(layout.dataOffset, buffer.data(), static_cast<size_t>(ahead));
  if (held != ahead || stream.Position() < layout.dataOffset) {
    if (PendingInterrupt() == 0) ReportError(path, "the stream ended before its samples");
    return kExitInputFailed;
  }
  const uint64_t limit = layout.toEndOfStream ? UINT64_MAX : layout.frames;
  std::vector<SilenceEvent> events;
  for (;;) {
    const size_t frames = static_cast<size_t>(std::min<uint64_t>(held / frameBytes, limit - detector.Frames()));
    events.clear();
    detector.Feed(buffer.data(), frames, events);
    if (!writer.Write(events)) return kExitInputFailed;
    held -= frames * frameBytes;
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(frames * frameBytes),
              buffer.begin() + static_cast<std::ptrdiff_t>(frames * frameBytes + held), buffer.begin());
    if (detector.Frames() >= limit || PendingInterrupt() != 0) break;
    const size_t got = input.ReadSome(buffer.data() + held, buffer.size() - held);
    if (got == 0) break;
    held += got;
  }
  const bool failed = !input.Failure().empty();
  if (failed) ReportError(path, input.Failure());
  if (PendingInterrupt() == 0 && !failed) {
    const size_t warned = layout.warnings.size();
    SettleStreamLength(layout, detector.Frames());
    ReportWarnings(path, std::vector<std::string>(layout.warnings.begin() + static_cast<std::ptrdiff_t>(warned),
                                                  layout.warnings.end()));
  }
  return End(detector, writer, failed);
}

// A file on disk, in any format the build reads, front to back.
int FileEvents(const std::string& path, const GapsOptions& options) {
  std::string error;
  const std::unique_ptr<Recording> recording = OpenRecording(path, RecordingUse(), error);
  if (recording == nullptr) {
    ReportError(path, error);
    return kExitInputFailed;
  }
  const WavLayout& layout = recording->Layout();
  FileDetection detection;
  if (!Resolve(path, *recording, options, detection)) return kExitInputFailed;
  std::unique_ptr<ByteSource> own;
  ByteSource* samples = recording->Frames(own, error);
  FrameStream frames;
  if (samples == nullptr || !frames.Open(*samples, layout, 0, layout.frames)) {
    ReportError(path, error.empty() ? "cannot read the samples" : error);
    return kExitInputFailed;
  }
  LiveSilenceDetector detector(layout, detection.detection,
                               MinSilenceFrames(options.detection.minSilence, layout.sampleRate));
  EventWriter writer(path, layout.sampleRate);
  std::vector<SilenceEvent> events;
  size_t count = 0;
  while (PendingInterrupt() == 0) {
    const unsigned char* block = frames.Next(&count);
    if (block == nullptr) break;
    events.clear();
    detector.Feed(block, count, events);
    if (!writer.Write(events)) return kExitInputFailed;
  }
  const bool failed = PendingInterrupt() == 0 && frames.Truncated();
  if (failed) ReportError(path, "cannot read the samples");
  return End(detector, writer, failed);
}

}  // namespace

int RunGapsEvents(const GapsOptions& options) {
  if (options.formatGiven && options.format != OutputFormat::kJson) {
    ReportUsageError("--events writes JSON Lines: it takes no --format but json");
    return kExitUsageError;
  }
  const InputSelection& selection = options.selection;
  if (options.paths.size() != 1 || !selection.filesFrom.empty() || selection.sharded || !selection.skipDone.empty() ||
      !selection.resume.empty()) {
    ReportUsageError("--events reads one PATH (a file, a FIFO or -), without --files-from, --shard, --skip-done "
                     "or --resume");
    return kExitUsageError;
  }
  const std::string& path = options.paths.front();
  const bool standardInput = IsStandardInput(path);
  // A FIFO, a device, or what the system will not describe (a named pipe
  // on Windows) is read as a stream.
  const FileKind kind = standardInput ? FileKind::kOther : KindOfPath(path);
  const bool stream = kind == FileKind::kOther || kind == FileKind::kUnknown;
  if (stream && (options.detection.threshold.automatic || options.detection.removeDc)) {
    ReportUsageError(std::string("--events reads a stream once, as it comes: ") +
                     (options.detection.threshold.automatic ? "--threshold auto" : "--dc-offset remove") +
                     " needs a pass of its own first");
    return kExitUsageError;
  }
  LiveInput input;
  if (standardInput) {
    StandardInput::Prepare();
  } else if (stream) {
    // Before interrupts are deferred: waiting for a FIFO's writer, Ctrl+C
    // ends the run at once.
    std::string reason;
    if (!input.Open(path, reason)) {
      ReportError(path, "cannot open: " + reason);
      return kExitInputFailed;
    }
  }
  // An interrupt stops the reading; the silence it cut short is closed,
  // and the run then ends as the signal would have ended it.
  DeferInterrupts(true);
  int status = stream ? StreamEvents(standardInput ? kStandardInputName : path, input, options)
                      : FileEvents(path, options);
  DeferInterrupts(false);
  if (PendingInterrupt() != 0) {
    StandardOutput::Flush();
    EndIfInterrupted();
  }
  return status;
}

}  // namespace hush
