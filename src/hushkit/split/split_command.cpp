#include "hushkit/split/split_command.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "hushkit/common/diagnostics.h"
#include "hushkit/common/exit_status.h"
#include "hushkit/common/jobs.h"
#include "hushkit/common/json_output.h"
#include "hushkit/common/terminal_text.h"
#include "platform/path_text.h"
#include "engine/level_scan.h"
#include "hushkit/common/legacy_gap_list.h"
#include "hushkit/common/legacy_time.h"
#include "hushkit/common/number_format.h"
#include "platform/output_file.h"
#include "platform/platform.h"
#include "engine/silence_scan.h"
#include "hushkit/split/split_plan.h"
#include "hushkit/split/split_progress.h"
#include "hushkit/split/split_writer.h"
#include "platform/terminal.h"
#include "engine/wav_reader.h"

namespace hush {

namespace {

// An input that runs longer than this gets a progress line on a terminal.
constexpr auto kProgressDelay = std::chrono::seconds(1);
// Threads that write pieces side by side; more gain nothing on the page cache.
constexpr unsigned kWriters = 4;

struct SplitResult {
  std::string error;          ///< why the input failed; empty when it was handled
  std::string errorPath;      ///< the file the error is about, when not the input (the gap list)
  std::vector<PlannedPiece> pieces;  ///< the pieces written, in time order
  uint32_t sampleRate = 0;    ///< the input's rate, for the times
  bool thresholdChosen = false;  ///< --threshold auto: thresholdDb was chosen for this input
  double thresholdDb = 0;        ///< the level used, dBFS, when thresholdChosen
  std::vector<std::string> warnings;  ///< also reported on stderr as they came
};

// The silences to cut at: scanned, or the gaps of the gap list converted as
// show converts them. A fault of the gap list names the gap list.
bool FindCuts(const std::string& path, const WavLayout& layout, const SplitOptions& options,
              std::vector<FrameRun>& silences, SplitResult& result) {
  if (options.gapList.empty()) {
    const uint64_t minFrames = MinSilenceFrames(options.detection.minSilence, layout.sampleRate);
    double thresholdDb = options.detection.threshold.db;
    if (options.detection.threshold.automatic) {
      if (!SuggestThreshold(path, layout, EffectiveJobs(0), thresholdDb, result.error)) return false;
      result.thresholdChosen = true;
      result.thresholdDb = thresholdDb;
    }
    return FindSilences(path, layout, thresholdDb, minFrames, EffectiveJobs(0), silences, result.error);
  }
  std::vector<GapRecord> records;
  if (!ReadGapListFile(options.gapList, records, result.error)) {
    result.errorPath = options.gapList;
    return false;
  }
  return LegacyGapFrames(path, layout, records, silences, result.error);
}

std::string ExistingList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

void PrintPieceLine(const PlannedPiece& piece, uint32_t rate) {
  const std::string line = ForTerminal(piece.path) + "  " + ClockTime(piece.frames.start, rate) + "  " +
                           ClockTime(piece.frames.end, rate) + "  " +
                           ClockTime(piece.frames.end - piece.frames.start, rate) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

SplitResult SplitOne(const std::string& input, const SplitOptions& options) {
  const auto started = ProgressLine::Clock::now();
  SplitResult result;
  WavParse parse = ParseWavFile(input);
  if (!parse.ok) {
    result.error = parse.error;
    return result;
  }
  const WavLayout& layout = parse.layout;
  result.sampleRate = layout.sampleRate;
  const auto warn = [&](const std::string& warning) {
    ReportWarning(input, warning);
    result.warnings.push_back(warning);
  };
  for (const std::string& warning : layout.warnings) warn(warning);

  std::vector<FrameRun> silences;
  if (!FindCuts(input, layout, options, silences, result)) return result;
  const std::vector<FrameRun> plan =
      PlanPieces(silences, layout.frames, CeilFrames(options.minPiece, layout.sampleRate),
                 CeilFrames(options.keep, layout.sampleRate));
  if (plan.empty()) {
    warn("all silence: no pieces written");
    return result;
  }

  const std::string directory = options.outputDirectory.empty() ? DirectoryOf(input) : options.outputDirectory;
  const std::string stem = PieceStem(BaseName(input));
  std::vector<PlannedPiece> pieces;
  std::vector<std::string> existing;
  uint64_t totalBytes = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    PlannedPiece piece;
    piece.name = PieceName(stem, i + 1, plan.size());
    piece.path = JoinPath(directory, piece.name);
    piece.frames = plan[i];
    if (!options.force && PathExists(piece.path)) existing.push_back(piece.path);
    totalBytes += (plan[i].end - plan[i].start) * layout.blockAlign;
    pieces.push_back(piece);
  }
  if (!existing.empty()) {
    result.error = "nothing written, since " + std::string(existing.size() == 1 ? "a piece exists" : "pieces exist") +
                   " (--force replaces them): " + ExistingList(existing);
    return result;
  }
  if (!directory.empty() && !CreateDirectories(directory, result.error)) return result;

  std::unique_ptr<ProgressLine> progress;
  if (StderrIsTerminal()) {
    progress.reset(new ProgressLine("hushkit: " + ForTerminal(input), totalBytes, started, kProgressDelay, [](const std::string& text) {
      std::fputs(text.c_str(), stderr);
      std::fflush(stderr);
    }));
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
    if (options.format == OutputFormat::kText) PrintPieceLine(piece, layout.sampleRate);
    result.pieces.push_back(piece);
  };
  const unsigned writers = std::max(1u, std::min(kWriters, std::thread::hardware_concurrency()));
  const PiecesWritten written = WritePieces(input, layout, directory, pieces, options.force, writers, onBytes, onPiece);
  if (progress) progress->Finish();
  if (!written.error.empty()) {
    result.error = "cannot write " + pieces[written.count].path + ": " + written.error;
    if (written.count > 0) {
      result.error += " (" + std::to_string(written.count) + " earlier " +
                      (written.count == 1 ? "piece stays" : "pieces stay") + ")";
    }
  }
  return result;
}

std::string SplitJsonLine(const std::string& input, const SplitResult& result) {
  Json object;
  SetPath(object, "input", input);
  if (!result.error.empty()) {
    object["error"] = result.errorPath.empty() ? result.error : result.errorPath + ": " + result.error;
  } else {
    if (result.thresholdChosen) object["threshold_db"] = result.thresholdDb;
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
  }
  SetWarnings(object, result.warnings);
  return JsonLine(object);
}

}  // namespace

int RunSplit(const SplitOptions& options) {
  if (options.format != OutputFormat::kText && options.format != OutputFormat::kJson) {
    ReportUsageError("split writes text or json only");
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
  bool allHandled = true;
  for (const std::string& input : options.files) {
    const SplitResult result = SplitOne(input, options);
    if (!result.error.empty()) {
      ReportError(result.errorPath.empty() ? input : result.errorPath, result.error);
      allHandled = false;
    }
    if (options.format == OutputFormat::kJson) {
      const std::string line = SplitJsonLine(input, result);
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    }
  }
  return allHandled ? kExitHandled : kExitInputFailed;
}

}  // namespace hush
