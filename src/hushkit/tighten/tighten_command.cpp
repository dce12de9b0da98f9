#include "hushkit/tighten/tighten_command.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "engine/level_scan.h"
#include "engine/silence_scan.h"
#include "engine/sound_file.h"
#include "engine/wav_metadata.h"
#include "engine/wav_reader.h"
#include "engine/wav_writer.h"
#include "hushkit/common/inputs/standard_input.h"
#include "hushkit/common/options/detection_options.h"
#include "hushkit/common/options/quiet_channels.h"
#include "hushkit/common/options/threshold_option.h"
#include "hushkit/common/reports/diagnostics.h"
#include "hushkit/common/reports/exit_status.h"
#include "hushkit/common/outputs/standard_output.h"
#include "hushkit/common/outputs/whole_file_output.h"
#include "hushkit/common/options/jobs.h"
#include "hushkit/common/reports/json_output.h"
#include "hushkit/common/reports/number_format.h"
#include "hushkit/common/reports/terminal_text.h"
#include "hushkit/common/reports/progress_line.h"
#include "hushkit/tighten/tighten_plan.h"
#include "hushkit/tighten/tighten_writer.h"
#include "engine/recording.h"
#include "platform/output_file.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "platform/terminal.h"

namespace hush {

namespace {

// --max-silence when it is not given and neither is --compress, seconds.
constexpr double kDefaultMaxSilence = 0.5;

// The output's data: each segment's frames, the fades in place of the
// frames they mix.
bool WriteTightened(ByteSource& frames, const WavLayout& layout, const std::vector<ExtraChunk>& extras,
                    const TightenPlan& plan, const ByteSink& out, const AnotherSource& another,
                    std::string& error) {
  const uint64_t dataBytes = plan.outputFrames * layout.blockAlign;
  const std::vector<unsigned char> header = WavPieceHeader(layout.fmtChunk, extras, dataBytes, plan.outputFrames);
  if (!out(header.data(), header.size(), error)) return false;
  if (!WriteTightenedData(frames, layout, plan, out, error, another, EffectiveJobs(0))) return false;
  const unsigned char pad = 0;
  return (dataBytes & 1) == 0 || out(&pad, 1, error);
}

// The same as a FLAC stream, encoded as it comes and written once whole.
bool WriteTightenedFlac(ByteSource& frames, const WavLayout& layout, const std::vector<ExtraChunk>& carried,
                        const TightenPlan& plan, const ByteSink& out, const AnotherSource& another,
                        std::string& error) {
  FlacEncoder encoder;
  if (!encoder.Begin(layout, error)) return false;
  const ByteSink encode = [&](const unsigned char* bytes, size_t length, std::string& why) {
    return encoder.Append(bytes, length / layout.blockAlign, why);
  };
  std::vector<unsigned char> stream;
  return WriteTightenedData(frames, layout, plan, encode, error, another, EffectiveJobs(0)) &&
         encoder.Finish(carried, stream, error) &&
         out(stream.data(), stream.size(), error);
}

// True when `path` ends in ".flac", in any case.
bool EndsWithFlac(const std::string& path) {
  if (path.size() < 5) return false;
  std::string tail = path.substr(path.size() - 5);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".flac";
}

// All of `bytes` to `out`, a block at a time: the copy of a file nothing
// is removed from, where no file can take it in the kernel.
bool CopyAll(ByteSource& bytes, const ByteSink& out, std::string& error) {
  std::vector<unsigned char> block(1u << 20);
  const uint64_t size = bytes.Size();
  for (uint64_t at = 0; at < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), size - at));
    if (bytes.ReadAt(at, block.data(), want) != want) {
      error = "the input ended before the bytes it was parsed with";
      return false;
    }
    if (!out(block.data(), want, error)) return false;
    at += want;
  }
  return true;
}

std::string Removed(const TightenPlan& plan, const WavLayout& layout) {
  return ClockTime(layout.frames - plan.outputFrames, layout.sampleRate);
}

std::string EditListText(const TightenOptions& options, const WavLayout& layout, const TightenPlan& plan) {
  const uint32_t rate = layout.sampleRate;
  const size_t n = plan.segments.size();
  std::string text = ForTerminal(options.file) + " -> " + ForTerminal(options.output) + ": " + std::to_string(n) +
                     (n == 1 ? " segment, " : " segments, ") + ClockTime(layout.frames, rate) + " -> " +
                     ClockTime(plan.outputFrames, rate) + ", " + Removed(plan, layout) + " removed\n";
  for (const KeptSegment& segment : plan.segments) {
    text += "  " + ClockTime(segment.source.start, rate) + "  " + ClockTime(segment.source.end, rate) + "  ->  " +
            ClockTime(segment.destinationStart, rate) + "\n";
  }
  return text;
}

std::string EditListJson(const TightenOptions& options, const WavLayout& layout, const TightenPlan& plan) {
  Json object;
  SetPath(object, "input", options.file);
  SetPath(object, "output", options.output);
  Json segments = Json::array();
  for (const KeptSegment& segment : plan.segments) {
    Json entry;
    entry["src_start_frame"] = segment.source.start;
    entry["src_end_frame"] = segment.source.end;
    entry["dst_start_frame"] = segment.destinationStart;
    segments.push_back(entry);
  }
  object["segments"] = segments;
  object["removed_frames"] = layout.frames - plan.outputFrames;
  return JsonLine(object);
}

// A label per splice, over the frames its fade mixes (a point without one).
std::string EditListAudacity(const WavLayout& layout, const TightenPlan& plan) {
  std::string text;
  for (size_t i = 1; i < plan.segments.size(); ++i) {
    const KeptSegment& segment = plan.segments[i];
    text += FixedSeconds(segment.destinationStart, layout.sampleRate, 6) + "\t" +
            FixedSeconds(segment.destinationStart + segment.fadeIn, layout.sampleRate, 6) + "\tsplice " +
            std::to_string(i) + "\n";
  }
  return text;
}

std::string ErrorJson(const TightenOptions& options, const std::string& error) {
  Json object;
  SetPath(object, "input", options.file);
  object["error"] = error;
  return JsonLine(object);
}

void PrintOut(const std::string& text) {
  if (StandardOutput::Write(text)) StandardOutput::Flush();
}

// Why a file the run writes (OUT, or the edit list's FILE) may not take
// `path`, before anything is read; empty when it may. `kept` is the
// recording's identity, which no name may lead to.
std::string RefuseName(const std::string& path, bool force, const std::vector<FileIdentity>& kept) {
  std::string reason;
  switch (CheckOutputName(path, force, kept, reason)) {
    case NameRefusal::kNone: return {};
    case NameRefusal::kKept: return path + " is the input; nothing written";
    case NameRefusal::kNotRegular: return path + " exists and is not a regular file; nothing written";
    case NameRefusal::kExists: break;
  }
  return path + " exists (--force replaces it); nothing written";
}

// What one run made: the plan and layout the edit list tells of, and
// whether standard output failed under the audio (said at the end).
struct TightenResult {
  TightenPlan plan;                 ///< the segments kept
  WavLayout layout;                 ///< the input's
  bool standardOutputFailed = false;  ///< -o -: a write to standard output failed
  std::vector<FileIdentity> written;  ///< OUT's identity once in place, for the edit list's file
};

// Handles the one input; an error text, or empty when OUT was written.
std::string TightenOne(const TightenOptions& options, TightenResult& result) {
  const bool toStdout = options.output == "-";
  const bool fromStdin = IsStandardInput(options.file);
  std::vector<FileIdentity> kept;
  FileIdentity identity;
  // `-o take.wav - < take.wav` would replace what it reads as well.
  if (fromStdin ? StandardInputIdentity(identity) : IdentityOf(options.file, identity)) kept.push_back(identity);
  if (toStdout) {
    // `tighten -o - x.wav >> x.wav` would read what it writes.
    FileIdentity out;
    if (StandardOutputIdentity(out) && std::find(kept.begin(), kept.end(), out) != kept.end()) {
      return "standard output is the input; nothing written";
    }
  } else {
    const std::string refused = RefuseName(options.output, options.force, kept);
    if (!refused.empty()) return refused;
  }
  if (!options.editList.empty() && options.editList != "-") {
    const std::string refused = RefuseName(options.editList, options.force, kept);
    if (!refused.empty()) return refused;
  }
  RecordingUse use;
  use.readTwice = true;  // scanned, then copied from: a stream is spooled
  // Beside OUT, as split spools beside its pieces; in TMPDIR for a stream out.
  if (fromStdin && !toStdout) use.spoolDirectory = DirectoryOf(options.output);
  std::string error;
  const std::unique_ptr<Recording> recording = OpenRecording(options.file, use, error);
  if (recording == nullptr) return error;
  InputFile& input = *recording->File();
  WavLayout& layout = result.layout;
  layout = recording->Layout();
  // A decoded format has no bytes of its own to copy between the cuts: its
  // frames are repacked to the source's depth, as split's WAV pieces are,
  // and cut, faded and written as a WAV file of that depth's would be.
  const bool decoded = !layout.container.empty();
  std::unique_ptr<ByteSource> ownFrames;
  ByteSource* frames = recording->Frames(ownFrames, error);
  if (frames == nullptr) return error;
  WavLayout frameLayout = layout;  // the frames as the writer takes them
  std::unique_ptr<ByteSource> packed;
  ByteSource& decodedFrames = *frames;
  if (decoded) {
    packed = PackedDecodedFrames(*frames, layout, frameLayout, true);
    frames = packed.get();
  }
  // Decoding costs more than writing: a lossless decoder seeks exactly, so
  // several decode stripes of the output side by side. A lossy one would
  // give other last bits after a seek, so it decodes straight through.
  std::vector<std::unique_ptr<ByteSource>> moreDecoded;  // alive while the readers of them are
  AnotherSource another;
  if (decoded && layout.lossless) {
    another = [&]() -> std::unique_ptr<ByteSource> {
      std::unique_ptr<ByteSource> source = decodedFrames.Another();
      if (source == nullptr) return nullptr;
      moreDecoded.push_back(std::move(source));
      WavLayout same;
      return PackedDecodedFrames(*moreDecoded.back(), layout, same, true);
    };
  }
  const bool toFlac = !toStdout && EndsWithFlac(options.output);
  if (toFlac && (!decoded || !FlacEncoder::Encodes(frameLayout))) {
    const std::string what = !decoded ? FileOfFormat(layout.container.empty() ? "wav" : layout.container)
                                      : layout.sourceBits == 0 ? "a lossy or float recording"
                                                               : std::to_string(layout.sourceBits) + "-bit samples";
    return options.output + ": FLAC is written from a decoded recording of 8, 16 or 24 bits, not from " + what +
           "; give OUT a .wav name; nothing written";
  }
  for (const std::string& warning : layout.warnings) ReportWarning(options.file, warning);

  FileDetection used;  // every detection option, as gaps and split take them
  if (!ResolveDetection(*recording, options.detection, EffectiveJobs(0), used, error)) return error;
  for (const std::string& warning : used.warnings) ReportWarning(options.file, warning);
  std::vector<FrameRun> silences;
  if (!FindSilences(*recording, used.detection, MinSilenceFrames(options.detection.minSilence, layout.sampleRate),
                    EffectiveJobs(0), silences, error)) {
    return error;
  }
  const size_t warned = used.warnings.size();
  WarnOfChannelsNeverQuiet(*recording, MinSilenceFrames(options.detection.minSilence, layout.sampleRate),
                           EffectiveJobs(0), silences, used);
  for (size_t i = warned; i < used.warnings.size(); ++i) ReportWarning(options.file, used.warnings[i]);
  TightenRules rules;
  const bool compress = options.compressMillionths != 0;
  // --compress alone compresses only: no length bounds the inner silences.
  if (options.maxSilence >= 0) {
    rules.maxSilenceFrames = CeilFrames(options.maxSilence, layout.sampleRate);
  } else {
    rules.maxSilenceFrames =
        compress ? std::numeric_limits<uint64_t>::max() : CeilFrames(kDefaultMaxSilence, layout.sampleRate);
  }
  if (compress) rules.compressMillionths = options.compressMillionths;
  // --ends defaults to --max-silence as given, or to its default.
  double ends = options.ends;
  if (ends < 0) ends = options.maxSilence >= 0 ? options.maxSilence : kDefaultMaxSilence;
  rules.endFrames = CeilFrames(ends, layout.sampleRate);
  rules.onlyEnds = options.onlyEnds;
  rules.crossfadeFrames = CeilFrames(options.crossfade, layout.sampleRate);
  TightenPlan& plan = result.plan;
  plan = PlanTighten(silences, layout.frames, rules);
  if (plan.allSilence) return "all silence: nothing to keep; nothing written";

  std::vector<ExtraChunk> extras;
  // A WAV file of a decoded input carries no metadata, as split's WAV
  // pieces of one carry none; FLAC carries the FLAC's own blocks.
  if (!options.stripMetadata && (!decoded || toFlac)) {
    std::vector<std::string> warnings;
    // The output's first frame is the first kept one: bext's time moves with it.
    extras = MoveTimeReference(ReadCarriedMetadata(input, layout, warnings), plan.segments.front().source.start);
    for (const std::string& warning : warnings) ReportWarning(options.file, warning);
  }
  // Nothing removed: the file is copied as it is, every chunk with it.
  const bool whole = plan.outputFrames == layout.frames && !options.stripMetadata && !decoded;
  if (toStdout) {
    // The sizes are known from the plan, so the header goes first and
    // nothing is sought back to. No temporary file: an interrupt simply
    // ends the run, and the reader sees a short stream.
    BinaryStandardOutput();
    const ByteSink out = [](const unsigned char* bytes, size_t length, std::string& why) {
      if (StandardOutput::WriteBytes(bytes, length)) return true;
      why = "standard output failed";
      return false;
    };
    const bool ok = (whole ? CopyAll(recording->Bytes(), out, error)
                           : WriteTightened(*frames, frameLayout, extras, plan, out, another, error)) &&
                    StandardOutput::Flush();
    if (ok) return {};
    if (StandardOutput::Failed()) {
      result.standardOutputFailed = true;
      return {};
    }
    return error;
  }
  // An interrupt while OUT is written removes its temporary file and keeps
  // the old OUT: the writes and the commit stop once one is pending.
  DeferInterrupts(true);
  bool written = false;
  {
    OutputFile out;
    const ByteSink sink = [&out](const unsigned char* bytes, size_t length, std::string& why) {
      return out.Write(bytes, length, why);
    };
    written = out.Create(DirectoryOf(options.output), BaseName(options.output), error) &&
              (whole  ? out.AppendRange(input, 0, input.Size(), nullptr, error)
               : toFlac ? WriteTightenedFlac(*frames, frameLayout, extras, plan, sink, another, error)
                        : WriteTightened(*frames, frameLayout, extras, plan, sink, another, error)) &&
              out.Commit(options.output, options.force, error, kept);
    if (written) result.written.push_back(out.Identity());
  }
  if (written) {
    // OUT is in place: an interrupt now is too late to keep the old one,
    // and the edit list still describes what was written.
    DropLateInterrupts();
    return {};
  }
  DeferInterrupts(false);
  EndIfInterrupted();
  return "cannot write " + options.output + ": " + error;
}

}  // namespace

bool ParseCompressPercent(const std::string& text, uint32_t& millionths, std::string& error) {
  std::string number = text;
  if (!number.empty() && number.back() == '%') number.pop_back();
  double percent = 0;
  if (!ParseDecimal(number, percent) || !(percent > 0) || percent > 100) {
    error = "invalid percentage '" + text + "': expected the share of each pause kept, more than 0 and at most 100 "
            "(50 or 50%)";
    return false;
  }
  const long long steps = std::llround(percent * 10000);
  if (steps < 1) {
    error = "invalid percentage '" + text + "': the smallest share taken is 0.0001";
    return false;
  }
  millionths = static_cast<uint32_t>(steps);
  return true;
}

int RunTighten(const TightenOptions& options) {
  if (options.format != OutputFormat::kText && options.format != OutputFormat::kJson &&
      options.format != OutputFormat::kAudacity) {
    ReportUsageError("tighten writes text, json or audacity only");
    return kExitUsageError;
  }
  if (options.compressMillionths != 0 && options.onlyEnds) {
    ReportUsageError("--compress shortens the inner pauses, which --only-ends leaves as they are; give one of them");
    return kExitUsageError;
  }
  if (options.output.empty()) {
    ReportUsageError("tighten needs -o FILE, the file to write; 'hushkit tighten --help' says more");
    return kExitUsageError;
  }
  const std::string stdinError = StandardInputUsageError({options.file});
  if (!stdinError.empty()) {
    ReportUsageError(stdinError);
    return kExitUsageError;
  }
  const bool toStdout = options.output == "-";
  if (toStdout && options.editList == "-") {
    ReportUsageError("-o - writes the audio to standard output; --edit-list - cannot go there too");
    return kExitUsageError;
  }
  if (!options.editList.empty() && SameFileName(options.editList, options.output)) {
    ReportUsageError("--edit-list and -o name the same file");
    return kExitUsageError;
  }
  // A WAV file's bytes on a terminal would only garble it.
  if (toStdout && StdoutIsTerminal()) {
    ReportUsageError("-o - writes a WAV file to standard output, which is a terminal; redirect it or give -o FILE");
    return kExitUsageError;
  }
  // Where the edit list goes: standard output, unless the audio is there.
  const bool listOnStdout = options.editList.empty() ? !toStdout : options.editList == "-";
  const bool listOnStderr = options.editList.empty() && toStdout;
  // A reader that goes away fails the write instead of ending the
  // process at once, so that a spool of standard input is removed first.
  if (toStdout) IgnoreBrokenPipe();
  TightenResult result;
  RunProgress progress({options.file});
  const std::string error = TightenOne(options, result);
  progress.FileDone();
  progress.Finish();
  if (result.standardOutputFailed) {
    // The spool is gone by now: the run ends as SIGPIPE would have ended
    // it. Any other failure is said at the end, as for every command.
    if (StandardOutput::BrokenPipe()) EndByBrokenPipe();
    return kExitInputFailed;
  }
  if (!error.empty()) {
    ReportError(options.file, error);
    if (options.format == OutputFormat::kJson && listOnStdout) PrintOut(ErrorJson(options, error));
    return kExitInputFailed;
  }
  std::string list;
  switch (options.format) {
    case OutputFormat::kJson: list = EditListJson(options, result.layout, result.plan); break;
    case OutputFormat::kAudacity: list = EditListAudacity(result.layout, result.plan); break;
    default: list = EditListText(options, result.layout, result.plan); break;
  }
  if (listOnStdout) {
    PrintOut(list);
  } else if (listOnStderr) {
    WriteStderrText(list);
  } else {
    // Neither the input nor the OUT just written may be replaced by it.
    std::vector<FileIdentity> kept = result.written;
    FileIdentity identity;
    if (IsStandardInput(options.file) ? StandardInputIdentity(identity) : IdentityOf(options.file, identity)) {
      kept.push_back(identity);
    }
    std::string why;
    if (!WriteWholeFile(options.editList, list, options.force, kept, why)) {
      ReportError(options.editList, why);
      return kExitInputFailed;
    }
  }
  return kExitHandled;
}

}  // namespace hush
