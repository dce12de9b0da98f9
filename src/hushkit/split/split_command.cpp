#include "hushkit/split/split_command.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "hushkit/common/reports/csv_field.h"
#include "hushkit/common/options/quiet_channels.h"
#include "hushkit/common/reports/diagnostics.h"
#include "hushkit/common/reports/exit_status.h"
#include "hushkit/common/options/jobs.h"
#include "hushkit/common/reports/json_output.h"
#include "hushkit/common/reports/terminal_text.h"
#include "platform/path_text.h"
#include "engine/level_scan.h"
#include "engine/parallel_tasks.h"
#include "engine/resampler.h"
#include "hushkit/common/legacy/legacy_gap_list.h"
#include "hushkit/common/legacy/legacy_time.h"
#include "hushkit/common/reports/number_format.h"
#include "hushkit/common/outputs/standard_output.h"
#include "hushkit/common/outputs/whole_file_output.h"
#include "hushkit/common/inputs/standard_input.h"
#include "engine/byte_source.h"
#include "engine/sound_file.h"
#include "platform/output_file.h"
#include "platform/platform.h"
#include "engine/silence_scan.h"
#include "hushkit/split/split_plan.h"
#include "hushkit/split/split_points.h"
#include "hushkit/split/split_progress.h"
#include "hushkit/split/split_writer.h"
#include "engine/wav_metadata.h"
#include "platform/terminal.h"
#include "engine/wav_reader.h"

namespace hush {

namespace {

// Threads that write pieces side by side; more gain nothing on the page cache.
constexpr unsigned kWriters = 4;

struct SplitResult {
  std::string error;          ///< why the input failed; empty when it was handled
  std::string errorPath;      ///< the file the error is about, when not the input (the gap list)
  std::vector<PlannedPiece> pieces;  ///< the pieces written, in time order
  std::vector<FrameRun> dropped;     ///< --drop-shorter: pieces left out, in time order
  bool usageError = false;    ///< the error is the command line's (a --name that cannot work)
  uint32_t sampleRate = 0;    ///< the input's rate, for the times
  uint16_t channels = 0;      ///< the input's channels, which its pieces have too
  uint64_t frames = 0;        ///< the input's length, frames
  std::string stem;           ///< the input's name as the pieces' {stem}
  bool thresholdChosen = false;  ///< --threshold auto: thresholdDb was chosen for this input
  double thresholdDb = 0;        ///< the level used, dBFS, when thresholdChosen
  std::vector<std::string> warnings;  ///< also reported on stderr as they came
  FileDetection detection;       ///< what the input was scanned with
};

// What one run has to keep intact: its inputs, and the pieces it wrote.
struct RunFiles {
  std::vector<FileIdentity> inputs;   ///< every input of the run and the gap list, by identity
  std::vector<FileIdentity> written;  ///< the pieces this run has written so far
};

// The silences to cut at: scanned from the open input, or the gaps of the
// gap list converted as show converts them. A fault of the gap list names
// the gap list.
bool FindCuts(Recording& recording, const SplitOptions& options, std::vector<FrameRun>& silences,
              SplitResult& result) {
  const WavLayout& layout = recording.Layout();
  if (options.gapList.empty()) {
    const uint64_t minFrames = MinSilenceFrames(options.detection.minSilence, layout.sampleRate);
    // A thread short of memory gives the file back to be scanned on one.
    return OnOneThreadIfShort(EffectiveJobs(0), [&](unsigned jobs) {
      result.detection = FileDetection();
      if (!ResolveDetection(recording, options.detection, jobs, result.detection, result.error)) return false;
      if (result.detection.thresholdChosen) {
        result.thresholdChosen = true;
        result.thresholdDb = result.detection.detection.thresholdDb;
      }
      return FindSilences(recording, result.detection.detection, minFrames, jobs, silences, result.error);
    });
  }
  std::vector<GapRecord> records;
  std::vector<std::string> warnings;
  const bool read = ReadGapListFile(options.gapList, records, result.error, warnings);
  for (const std::string& warning : warnings) ReportWarning(options.gapList, warning);
  if (!read) {
    result.errorPath = options.gapList;
    return false;
  }
  LegacyFit fit;
  const bool fits = LegacyGapFrames(recording.ReadPath(), layout, records, silences, result.error, fit);
  for (const std::string& warning : fit.warnings) ReportWarning(options.gapList, warning);
  if (!fits && fit.listAtFault) result.errorPath = options.gapList;
  return fits;
}

std::string ExistingList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// The listing is only a report: once standard output fails, it stops, and
// the pieces are still written.
void PrintLine(const std::string& line) {
  if (StandardOutput::Write(line)) StandardOutput::Flush();
}

// Why no piece of this input may be written, or empty: a name this run has
// written already, one that leads to an input, one held by something other
// than a regular file, or (without --force) pieces that exist.
std::string RefusedNames(const std::vector<PlannedPiece>& pieces, bool force, const RunFiles& files) {
  std::vector<std::string> existing;
  std::string reason;
  for (const PlannedPiece& piece : pieces) {
    if (CheckOutputName(piece.path, true, files.written, reason) == NameRefusal::kKept) {
      return "nothing written, since " + piece.path +
             " was written by this run for an earlier input, and no piece replaces another";
    }
  }
  for (const PlannedPiece& piece : pieces) {
    const NameRefusal refusal = CheckOutputName(piece.path, force, files.inputs, reason);
    if (refusal == NameRefusal::kKept || refusal == NameRefusal::kNotRegular) {
      return "nothing written, since " + piece.path + " " + reason;
    }
    if (refusal == NameRefusal::kExists) existing.push_back(piece.path);
  }
  if (existing.empty()) return "";
  return "nothing written, since " + std::string(existing.size() == 1 ? "a piece exists" : "pieces exist") +
         " (--force replaces them): " + ExistingList(existing);
}

std::string SpanText(const FrameRun& frames, uint32_t rate) {
  return ClockTime(frames.start, rate) + "  " + ClockTime(frames.end, rate) + "  " +
         ClockTime(frames.end - frames.start, rate);
}

// The first line and a piece's row of --format csv on standard output,
// paths as reported; --manifest writes its own layouts.
const char kManifestHeader[] = "path,start_frame,end_frame,start,end,duration\n";
std::string ManifestRow(const PlannedPiece& piece, uint32_t rate) {
  const FrameRun& f = piece.frames;
  return CsvField(piece.path) + "," + std::to_string(f.start) + "," + std::to_string(f.end) + "," +
         FixedSeconds(f.start, rate, 6) + "," + FixedSeconds(f.end, rate, 6) + "," +
         FixedSeconds(f.end - f.start, rate, 6) + "\n";
}

// A piece as text, csv or a label, as it is written (json comes per input).
void PrintPiece(OutputFormat format, const PlannedPiece& piece, uint32_t rate) {
  const FrameRun& f = piece.frames;
  if (format == OutputFormat::kText) {
    PrintLine(ForTerminal(piece.path) + "  " + SpanText(f, rate) + "\n");
  } else if (format == OutputFormat::kCsv) {
    PrintLine(ManifestRow(piece, rate));
  } else if (format == OutputFormat::kAudacity) {
    PrintLine(FixedSeconds(f.start, rate, 6) + "\t" + FixedSeconds(f.end, rate, 6) + "\t" + WithoutExtension(piece.name) +
              "\n");
  }
}

// Why the pieces cannot be listed as Audacity labels, or empty: a tab ends
// a label's name and a line break its line, and Audacity reads no escape.
std::string LabelProblem(const std::vector<PlannedPiece>& pieces) {
  for (const PlannedPiece& piece : pieces) {
    const std::string label = WithoutExtension(piece.name);
    const char* why = label.find('\t') != std::string::npos ? "a tab, which would end the label"
                      : label.find_first_of("\r\n") != std::string::npos
                          ? "a line break, which would end the label's line"
                          : nullptr;
    if (why != nullptr) return std::string("an Audacity label cannot hold the piece's name: it holds ") + why +
                               "; nothing written";
  }
  return "";
}

// The names of the pieces, from --name; false with a usage error when one
// would leave the directory or two are the same.
bool NamePieces(const SplitOptions& options, const std::string& stem, uint32_t rate, const std::string& extension,
                std::vector<PlannedPiece>& pieces,
                std::string& error) {
  for (size_t i = 0; i < pieces.size(); ++i) {
    const PieceFields fields{stem, i + 1, pieces.size(), FrameMilliseconds(pieces[i].frames.start, rate),
                             FrameMilliseconds(pieces[i].frames.end, rate)};
    if (!ExpandPieceName(options.nameTemplate, fields, extension, pieces[i].name, error)) return false;
  }
  std::vector<std::string> names;
  for (const PlannedPiece& piece : pieces) names.push_back(piece.name);
  std::sort(names.begin(), names.end());
  const auto twice = std::adjacent_find(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return SameFileName(a, b);
  });
  if (twice != names.end()) {
    error = "--name \"" + options.nameTemplate + "\" gives two pieces the name " + *twice +
            " (use {n}, {start_ms} or {end_ms})";
    return false;
  }
  return true;
}

// `named`: the paths that a --name template gave the pieces of earlier
// inputs of this run; `files`: what the run keeps intact.
// The recording (the input itself, or the spool of standard input),
// reported as `input`, cut into pieces named after `stem`. It is parsed,
// scanned and copied through its one open file, so that a new file saved
// under the name meanwhile changes nothing.
SplitResult SplitFile(const std::string& input, Recording& recording, const std::string& stem,
                      const SplitOptions& options, std::vector<std::string>& named, RunFiles& files,
                      ProgressLine::Clock::time_point started) {
  SplitResult result;
  InputFile& file = *recording.File();
  FileIdentity identity;
  if (file.Identity(identity)) files.inputs.push_back(identity);
  const WavLayout& layout = recording.Layout();
  result.sampleRate = layout.sampleRate;
  result.channels = layout.channels;
  result.frames = layout.frames;
  result.stem = stem;
  const auto warn = [&](const std::string& warning) {
    ReportWarning(input, warning);
    result.warnings.push_back(warning);
  };
  for (const std::string& warning : layout.warnings) warn(warning);

  std::vector<FrameRun> silences;
  if (!FindCuts(recording, options, silences, result)) return result;
  if (options.gapList.empty())
    WarnOfChannelsNeverQuiet(recording, MinSilenceFrames(options.detection.minSilence, layout.sampleRate),
                             EffectiveJobs(0), silences, result.detection);
  for (const std::string& warning : result.detection.warnings) warn(warning);
  DataSetPlan planned;
  bool tooShort = false;
  if (!PlanRecordingPieces(recording, silences,
                           PieceOptions{options.keep, options.minPiece, options.maxPiece, options.dropShorter},
                           planned, result.error, tooShort)) {
    if (tooShort) result.error = "--max-piece " + result.error;
    return result;
  }
  const std::vector<FrameRun>& plan = planned.pieces;
  result.dropped = planned.dropped;
  if (plan.empty()) {
    warn(planned.dropped.empty() ? "all silence: no pieces written"
                                 : "every piece is shorter than --drop-shorter: no pieces written");
    return result;
  }
  // FLAC pieces of FLAC and WAV of the rest, unless --piece-format says;
  // any change of format, rate or channels goes through the conversion.
  const bool flacInput = layout.container == "flac";
  const bool flac = options.pieceFormat.empty() ? flacInput : options.pieceFormat == "flac";
  const bool converting = options.conversion.Any() || flac != flacInput;
  const WavLayout packed = ConvertedLayout(layout, options.conversion);
  if (converting && flac && !FlacEncoder::Encodes(packed)) {
    result.error = std::string("FLAC holds integers of 8, 16 or 24 bits, and this input's pieces would be ") +
                   (IsFloat(packed.encoding) ? "floats" : std::to_string(packed.containerBits) + "-bit") +
                   " (--piece-format wav keeps them; --rate makes 16-bit pieces)";
    return result;
  }
  std::vector<ExtraChunk> metadata;
  // Chunks go only into pieces of the input's own kind: INFO and bext into
  // WAV from WAV, Vorbis comments into FLAC from FLAC.
  const bool carries = flac ? flacInput : layout.container.empty();
  if (!options.stripMetadata && !options.dryRun && !options.noPieces && carries) {
    std::vector<std::string> warnings;
    metadata = ReadCarriedMetadata(file, layout, warnings);
    for (const std::string& warning : warnings) warn(warning);
    if (converting) metadata = RescaleTimeReference(metadata, layout.sampleRate, packed.sampleRate);
  }

  const std::string directory = options.outputDirectory.empty() ? DirectoryOf(input) : options.outputDirectory;
  std::vector<PlannedPiece> pieces;
  uint64_t totalBytes = 0;
  for (const FrameRun& frames : plan) {
    PlannedPiece piece;
    piece.frames = frames;
    pieces.push_back(piece);
  }
  if (!NamePieces(options, stem, layout.sampleRate, flac ? ".flac" : ".wav", pieces, result.error)) {
    result.usageError = true;
    return result;
  }
  if (options.format == OutputFormat::kAudacity) {
    result.error = LabelProblem(pieces);
    if (!result.error.empty()) return result;
  }
  // Cut on the source, then mapped: the pieces of a conversion are frames
  // of the converted whole, and everything after this counts them so.
  if (converting) {
    const auto map = [&](FrameRun run) {
      return FrameRun{MapCut(run.start, layout.frames, layout.sampleRate, packed.sampleRate),
                      MapCut(run.end, layout.frames, layout.sampleRate, packed.sampleRate)};
    };
    for (PlannedPiece& piece : pieces) piece.frames = map(piece.frames);
    for (FrameRun& run : result.dropped) run = map(run);
    result.sampleRate = packed.sampleRate;
    result.channels = packed.channels;
    result.frames = packed.frames;
  }
  for (PlannedPiece& piece : pieces) {
    piece.path = JoinPath(directory, piece.name);
    piece.chunks = MoveTimeReference(metadata, piece.frames.start);
    totalBytes += (piece.frames.end - piece.frames.start) * layout.blockAlign;
  }
  // The conversion reads the whole recording once.
  if (converting) totalBytes = layout.frames * layout.blockAlign;
  // A template of the user's that names pieces of two inputs alike cannot
  // work (two inputs of one stem under the default are a clash of inputs).
  if (options.nameTemplate != kDefaultNameTemplate) {
    for (const PlannedPiece& piece : pieces) {
      for (const std::string& earlier : named) {
        if (SameFileName(earlier, piece.path)) {
          result.usageError = true;
          result.error = "--name \"" + options.nameTemplate + "\" gives " + piece.path +
                         " to a piece of an earlier input too (use {stem})";
          return result;
        }
      }
    }
    for (const PlannedPiece& piece : pieces) named.push_back(piece.path);
  }
  // --no-pieces lists the segments as a dry run lists its plan.
  if (options.dryRun || options.noPieces) {
    for (const PlannedPiece& piece : pieces) PrintPiece(options.format, piece, result.sampleRate);
    result.pieces = pieces;
    return result;
  }
  result.error = RefusedNames(pieces, options.force, files);
  if (!result.error.empty()) return result;
  if (!directory.empty() && !CreateDirectories(directory, result.error)) return result;

  std::unique_ptr<ProgressLine> progress;
  const ProgressChoice shown = ChooseProgress(GetProgressWish(), StderrIsTerminal());
  if (shown.mode != ProgressMode::kOff) {
    progress.reset(new ProgressLine("hushkit: " + ForTerminal(input), totalBytes, started, shown.delay, nullptr, shown.mode));
  }
  // The progress line and the piece lines may share one terminal.
  std::mutex screen;
  const BytesProgress onBytes = [&](uint64_t done) {
    std::lock_guard<std::mutex> guard(screen);
    if (progress) progress->Update(done, ProgressLine::Clock::now());
  };
  const PieceCommitted onPiece = [&](const PlannedPiece& piece) {
    std::lock_guard<std::mutex> guard(screen);
    if (progress) progress->Finish();
    PrintPiece(options.format, piece, result.sampleRate);
    result.pieces.push_back(piece);
  };
  const unsigned writers = std::max(1u, std::min(kWriters, std::thread::hardware_concurrency()));
  // A piece is never replaced by a later one, nor is an input.
  std::vector<FileIdentity> kept = files.inputs;
  kept.insert(kept.end(), files.written.begin(), files.written.end());
  // An interrupt now lets the pieces in flight be removed first.
  DeferInterrupts(true);
  PiecesWritten written;
  const PieceSource source{file, recording.ReadPath(), layout, kept, flac};
  if (converting) {
    std::unique_ptr<ByteSource> own;
    ByteSource* frames = recording.Frames(own, result.error);
    if (frames == nullptr) {
      DeferInterrupts(false);
      return result;
    }
    ConvertedFrames converted(*frames, layout, options.conversion);
    if (!converted.Begin(result.error)) {
      DeferInterrupts(false);
      return result;
    }
    written = WriteConvertedPieces(source, converted, directory, pieces, options.force, onBytes, onPiece);
  } else {
    written = WritePieces(source, directory, pieces, options.force, writers, onBytes, onPiece);
  }
  DeferInterrupts(false);
  if (progress && written.error.empty()) progress->End(totalBytes, ProgressLine::Clock::now());
  if (progress) progress->Finish();
  EndIfInterrupted();
  files.written.insert(files.written.end(), written.identities.begin(), written.identities.end());
  if (!written.error.empty()) {
    result.error = "cannot write " + pieces[written.count].path + ": " + written.error;
    if (written.count > 0) {
      result.error += " (" + std::to_string(written.count) + " earlier " +
                      (written.count == 1 ? "piece stays" : "pieces stay") + ")";
    }
  }
  return result;
}

// `named`: the paths that a --name template gave the pieces of earlier
// inputs of this run; `files`: what the run keeps intact.
SplitResult SplitOne(const std::string& input, const SplitOptions& options, std::vector<std::string>& named,
                     RunFiles& files) {
  const auto started = ProgressLine::Clock::now();
  SplitResult result;
  RecordingUse use;
  use.readTwice = true;  // scanned, then copied from
  if (IsStandardInput(input)) {
    // The stream goes to disk: spooled beside the pieces, or for a dry run,
    // which writes nothing there, in the temporary directory.
    use.spoolDirectory = options.dryRun ? std::string() : options.outputDirectory;
    if (!options.dryRun && !CreateDirectories(options.outputDirectory, result.error)) return result;
  }
  const std::unique_ptr<Recording> recording = OpenRecording(input, use, result.error);
  if (recording == nullptr) return result;
  const std::string stem = recording->Spooled() ? std::string(kStandardInputStem) : PieceStem(BaseName(input));
  return SplitFile(input, *recording, stem, options, named, files, started);
}

std::string SplitJsonLine(const std::string& input, const SplitOptions& options, const SplitResult& result,
                          bool withDropped) {
  Json object;
  SetPath(object, "input", input);
  if (!result.error.empty()) {
    object["error"] = result.errorPath.empty() ? result.error : result.errorPath + ": " + result.error;
  } else {
    if (result.thresholdChosen) object["threshold_db"] = result.thresholdDb;
    AddDetectionJson(object, options.detection, result.detection, kSplitCommand);
    Json pieces = Json::array();
    for (const PlannedPiece& piece : result.pieces) {
      Json entry;
      SetPath(entry, "path", piece.path);
      entry["start_frame"] = piece.frames.start;
      entry["end_frame"] = piece.frames.end;
      entry["start"] = static_cast<double>(piece.frames.start) / result.sampleRate;
      entry["end"] = static_cast<double>(piece.frames.end) / result.sampleRate;
      pieces.push_back(entry);
    }
    object["pieces"] = pieces;
    if (withDropped) {
      Json dropped = Json::array();
      for (const FrameRun& run : result.dropped) {
        Json entry;
        entry["start_frame"] = run.start;
        entry["end_frame"] = run.end;
        entry["start"] = static_cast<double>(run.start) / result.sampleRate;
        entry["end"] = static_cast<double>(run.end) / result.sampleRate;
        dropped.push_back(entry);
      }
      object["dropped"] = dropped;
    }
  }
  SetWarnings(object, result.warnings);
  return JsonLine(object);
}

// Why the manifest options cannot go together, or empty.
std::string ManifestUsageProblem(const SplitOptions& options) {
  if (options.noPieces) {
    if (options.manifest.empty() ||
        (options.manifestFormat != ManifestFormat::kKaldi && options.manifestFormat != ManifestFormat::kJsonl)) {
      return "--no-pieces writes only a manifest that cuts its segments from the sources: it needs "
             "--manifest FILE with --manifest-format kaldi or jsonl";
    }
    for (const std::string& input : options.files) {
      if (IsStandardInput(input)) {
        return "--no-pieces leaves the segments in their sources, and standard input leaves no file";
      }
    }
  }
  if (options.manifestFormatGiven && options.manifest.empty()) {
    return "--manifest-format says how --manifest FILE is laid out, and no --manifest was given";
  }
  if (!options.speaker.empty() && (options.manifest.empty() || options.manifestFormat != ManifestFormat::kKaldi)) {
    return "--speaker names the speaker of a Kaldi manifest; it needs --manifest-format kaldi";
  }
  if (!KaldiIdProblem(options.speaker).empty()) {
    return "--speaker " + options.speaker + ": " + KaldiIdProblem(options.speaker);
  }
  if (!options.manifest.empty() && options.manifestFormat == ManifestFormat::kKaldi) {
    // Each line of a Kaldi table is one entry.
    std::vector<std::string> paths = options.files;
    paths.push_back(options.outputDirectory);
    paths.push_back(options.nameTemplate);
    for (const std::string& path : paths) {
      if (path.find_first_of("\r\n") != std::string::npos) {
        return "a Kaldi table holds an entry a line, and " + path + " holds a line break";
      }
    }
  }
  return "";
}

}  // namespace

int RunSplit(const SplitOptions& given) {
  SplitOptions options = given;
  {
    std::string error;
    if (options.files.empty() && options.selection.filesFrom.empty()) {
      ReportUsageError("split needs at least one FILE, or --files-from FILE");
      return kExitUsageError;
    }
    if (!options.selection.resume.empty() && options.dryRun) {
      ReportUsageError("--resume records pieces written, and --dry-run writes none");
      return kExitUsageError;
    }
    if (!options.selection.resume.empty() && options.format != OutputFormat::kJson) {
      ReportUsageError("--resume appends JSON Lines: it needs --format json");
      return kExitUsageError;
    }
    if (!AddListedPaths(options.selection, options.files, error) ||
        !SelectPaths(options.selection, options.files, error)) {
      ReportUsageError(error);
      return kExitUsageError;
    }
  }
  if (options.conversion.rate != 0 && !Resamples()) {
    ReportUsageError("--rate resamples with libsoxr, and this build has none");
    return kExitUsageError;
  }
  if ((options.bitsGiven || options.floatGiven) && options.conversion.rate == 0) {
    ReportUsageError(std::string(options.bitsGiven ? "--bits" : "--float") +
                     " sets the depth of resampled pieces: it needs --rate");
    return kExitUsageError;
  }
  if (options.bitsGiven && options.floatGiven) {
    ReportUsageError("--bits and --float are two depths: give one");
    return kExitUsageError;
  }
  if (options.floatGiven) options.conversion.depth = PieceDepth::kFloat32;
  if (options.conversion.rate != 0 && !options.bitsGiven && !options.floatGiven) {
    options.conversion.depth = PieceDepth::kPcm16;
  }
  if (options.pieceFormat == "flac" && !DecodesOtherFormats()) {
    ReportUsageError("--piece-format flac: this build writes no FLAC");
    return kExitUsageError;
  }
  if (options.noPieces && (options.conversion.Any() || !options.pieceFormat.empty())) {
    ReportUsageError("--no-pieces cuts its segments from the sources themselves, so " +
                     std::string(options.conversion.rate != 0 ? "--rate"
                                 : options.conversion.mono   ? "--mono"
                                                             : "--piece-format") +
                     " does not apply");
    return kExitUsageError;
  }
  if (options.format == OutputFormat::kCue) {
    ReportUsageError("split writes text, json, csv or audacity only");
    return kExitUsageError;
  }
  if (!options.manifest.empty() && options.dryRun) {
    ReportUsageError("--dry-run writes nothing, so no --manifest; --format csv prints the manifest it plans");
    return kExitUsageError;
  }
  const std::string manifestProblem = ManifestUsageProblem(options);
  if (!manifestProblem.empty()) {
    ReportUsageError(manifestProblem);
    return kExitUsageError;
  }
  if (IsStandardInput(options.manifest)) {
    ReportUsageError("--manifest needs a file; --format csv prints the manifest on standard output");
    return kExitUsageError;
  }
  if (TakesOneInput(options.format) && options.files.size() != 1) {
    ReportUsageError("--format audacity describes one FILE; " + std::to_string(options.files.size()) + " given");
    return kExitUsageError;
  }
  std::string templateError;
  if (!CheckNameTemplate(options.nameTemplate, templateError)) {
    ReportUsageError(templateError);
    return kExitUsageError;
  }
  if (!options.gapList.empty() && options.files.size() != 1) {
    ReportUsageError("--gaps takes exactly one FILE; " + std::to_string(options.files.size()) + " given");
    return kExitUsageError;
  }
  if (!options.gapList.empty() && !options.detection.given.empty()) {
    ReportUsageError("--gaps cuts at the gap list's gaps, so " + options.detection.given.front() + " does not apply");
    return kExitUsageError;
  }
  const std::string stdinError = StandardInputUsageError(options.files);
  if (!stdinError.empty()) {
    ReportUsageError(stdinError);
    return kExitUsageError;
  }
  for (const std::string& input : options.files) {
    if (IsStandardInput(input) && options.outputDirectory.empty()) {
      ReportUsageError("split - (standard input) needs -o DIR for its pieces");
      return kExitUsageError;
    }
  }
  // The pieces are the result and the listing only a report: a reader that
  // goes away must not stop the writing half-way.
  IgnoreBrokenPipe();
  RunFiles files;
  for (const std::string& input : options.files) {
    FileIdentity identity;
    if (!IsStandardInput(input) && IdentityOf(input, identity)) files.inputs.push_back(identity);
  }
  FileIdentity identity;
  if (!options.gapList.empty() && IdentityOf(options.gapList, identity)) files.inputs.push_back(identity);

  bool allHandled = true;
  size_t piecesWritten = 0;
  // The manifest is written last, but refused first: no piece is written
  // for a run whose manifest cannot be.
  ManifestRequest request;
  request.format = options.manifestFormat;
  request.path = options.manifest;
  request.speaker = options.speaker;
  request.noPieces = options.noPieces;
  if (!options.manifest.empty()) {
    if (!CurrentWorkingDirectory(request.workingDirectory)) {
      ReportError(options.manifest, "the current directory, which the manifest's paths start from, cannot be "
                                    "found; nothing written");
      return kExitInputFailed;
    }
    if (options.manifestFormat == ManifestFormat::kAudiofolder) {
      if (BaseName(options.manifest) != "metadata.csv") {
        ReportUsageError("--manifest-format audiofolder writes metadata.csv, the one name the audiofolder loader "
                         "reads; --manifest " + options.manifest + " is named otherwise");
        return kExitUsageError;
      }
      for (const std::string& input : options.files) {
        const std::string pieces = options.outputDirectory.empty() ? DirectoryOf(input) : options.outputDirectory;
        if (!InManifestDirectory(request, pieces)) {
          const std::string where = pieces.empty() ? std::string("the current directory") : pieces;
          ReportUsageError("the audiofolder loader finds only files in its metadata.csv's directory or below, and the "
                           "pieces of " + input + " would go to " + where + "; nothing written");
          return kExitUsageError;
        }
      }
    }
    const FileKind kind = KindOfPath(options.manifest);
    if (options.manifestFormat == ManifestFormat::kKaldi && kind != FileKind::kMissing &&
        kind != FileKind::kDirectory) {
      ReportError(options.manifest, "is not a directory, and a Kaldi manifest is one; nothing written");
      return kExitInputFailed;
    }
    for (const std::string& path : ManifestPaths(request)) {
      std::string reason;
      if (CheckOutputName(path, options.force, files.inputs, reason) != NameRefusal::kNone) {
        ReportError(path, reason + "; nothing written");
        return kExitInputFailed;
      }
    }
  }
  std::vector<ManifestInput> manifest;
  // Every piece on disk goes in, those of a failed input too; a piece of
  // this run is never replaced by it, nor is an input. True when written.
  const auto writeManifest = [&]() {
    if (options.manifest.empty()) return true;
    std::vector<FileIdentity> kept = files.inputs;
    kept.insert(kept.end(), files.written.begin(), files.written.end());
    for (const ManifestFile& file : RenderManifest(request, manifest)) {
      std::string error;
      const std::string directory = DirectoryOf(file.path);
      if ((!directory.empty() && !CreateDirectories(directory, error)) ||
          !WriteWholeFile(file.path, file.bytes, options.force, kept, error)) {
        ReportError(file.path, "cannot write the manifest: " + error);
        return false;
      }
    }
    return true;
  };
  if (options.format == OutputFormat::kCsv) PrintLine(kManifestHeader);
  std::vector<std::string> named;
  for (const std::string& input : options.files) {
    SplitResult result;
    try {
      result = SplitOne(input, options, named, files);
    } catch (const std::exception& e) {
      // Even on one thread the input does not fit: it fails alone.
      result = SplitResult();
      result.error = FailureReason(e);
    }
    if (!options.dryRun && !options.noPieces) piecesWritten += result.pieces.size();
    if (!result.pieces.empty()) {
      manifest.push_back(ManifestInput{IsStandardInput(input) ? std::string() : input, result.stem, result.frames,
                                       result.sampleRate, result.channels, result.pieces});
    }
    if (result.usageError) {
      ReportUsageError(input + ": " + result.error);
      writeManifest();  // the pieces of the inputs before stay
      return kExitUsageError;
    }
    if (options.format == OutputFormat::kText) {
      for (const FrameRun& run : result.dropped) PrintLine("(dropped)  " + SpanText(run, result.sampleRate) + "\n");
    }
    if (!result.error.empty()) {
      ReportError(result.errorPath.empty() ? input : result.errorPath, result.error);
      allHandled = false;
    }
    if (options.format == OutputFormat::kJson) {
      // Pieces without sound are dropped whatever --drop-shorter says.
      PrintLine(SplitJsonLine(input, options, result, options.dropShorter > 0 || !result.dropped.empty()));
    }
  }
  if (!writeManifest()) allHandled = false;
  if (StandardOutput::Failed()) {
    // A dry run has only the listing, and no pieces to count.
    StandardOutput::ReportFailure(options.dryRun ? std::string("; the dry run's listing could not be written")
                                                 : std::string(allHandled ? "; all " : "; ") +
                                                       std::to_string(piecesWritten) +
                                                       (piecesWritten == 1 ? " piece written" : " pieces written"));
    return kExitInputFailed;
  }
  return allHandled ? kExitHandled : kExitInputFailed;
}

}  // namespace hush
