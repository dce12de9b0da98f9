// What `gaps` and `show` found for one input, and how it is written out in
// each output format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/legacy/gap_record.h"
#include "hushkit/common/options/detection_options.h"
#include "hushkit/common/options/output_format.h"
#include "engine/silence_scan.h"
#include "engine/wav_reader.h"

namespace hush {

struct FileReport {
  std::string path;     ///< the recording, as given or as found beside a gap list
  std::string gapList;  ///< show: the gap list it came from; empty for gaps
  std::string errorPath;  ///< the file the error is about (the recording or the gap list)
  std::string error;      ///< why the input could not be handled; empty when it was
  std::vector<std::string> warnings;  ///< reader repairs, reported on stderr
  std::vector<std::string> listWarnings;  ///< show: about the gap list, reported with its path
  WavLayout layout;                   ///< the recording's layout, when handled
  std::vector<FrameRun> gaps;         ///< silences in frames [start, end)
  std::vector<GapRecord> legacy;      ///< show: the gap list's records, one per gap
  bool thresholdChosen = false;       ///< gaps --threshold auto: thresholdDb was chosen for this file
  double thresholdDb = 0;             ///< the level used for this file, dBFS, when thresholdChosen
  FileDetection detection;            ///< gaps: what the file was scanned with
};

// Settings that the JSON objects of `gaps` repeat.
struct ScanSettings {
  double thresholdDb = -50;  ///< level in dBFS
  double minSilence = 0.5;   ///< seconds
  DetectionOptions detection;  ///< the other detection options, recorded when not at their default
};

// Writes the reports of one run to stdout, in the order given, and their
// warnings and errors to stderr.
class ReportWriter {
 public:
  // `settings` is null for show, whose objects carry the gap list instead.
  ReportWriter(OutputFormat format, const ScanSettings* settings);
  // Anything that comes before the first report (the CSV header). False
  // when standard output fails (see StandardOutput).
  bool Begin();
  // A report that the format cannot hold (see CueSheetProblem) is written
  // as an error instead. False when the report is of an error; a failure of
  // standard output shows in StandardOutput::Failed().
  bool Write(const FileReport& report);

  // The stdout text for one report, without warnings.
  std::string Render(const FileReport& report) const;
  std::string Header() const;

 private:
  std::string RenderText(const FileReport& report) const;
  std::string RenderJson(const FileReport& report) const;
  std::string RenderCsv(const FileReport& report) const;
  std::string RenderAudacity(const FileReport& report) const;
  std::string RenderCue(const FileReport& report) const;

  OutputFormat format_;    ///< how reports are written
  bool haveSettings_;      ///< gaps: the objects carry threshold_db and min_silence
  ScanSettings settings_;  ///< valid when haveSettings_
};

// Why the cue sheet of `report` cannot be written, or "" when it can: a
// file name with a double quote or a control character (a line break
// included), more than 99 tracks, or an index past 99:59:74.
std::string CueSheetProblem(const FileReport& report);

}  // namespace hush
