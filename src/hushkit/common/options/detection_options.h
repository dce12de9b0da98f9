// What counts as a silence: the options of every command that scans, and
// DetectionOptionRows(), their one description. The command line registers them
// from the table for each command that takes them; refusals, the text and
// JSON records of a run (levels' too, in its own words where it has them)
// and the review page's names, defaults and run values come from it too. A
// new detection option is one row here, its member, its use in the engine
// (through ResolveDetection) and its tests; docs/architecture.md has the
// recipe. Also how the options become the engine's Detection for one file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/recording.h"
#include "engine/silence_scan.h"
#include "engine/wav_reader.h"
#include "hushkit/common/options/threshold_option.h"

namespace hush {

struct DetectionOptions {
  Threshold threshold;             ///< silence lies below this level
  double minSilence = 0.5;         ///< shortest silence, seconds
  double hysteresisDb = 0;         ///< --hysteresis: dB above the threshold where sound starts
  double minSound = 0;             ///< --min-sound: shorter sound between silences joins them, seconds
  std::vector<unsigned> channels;  ///< --channels: 1-based, ascending, no repeats; empty for all
  bool removeDc = false;           ///< --dc-offset remove: each channel's band is centred on its mean
  bool rms = false;                ///< --measure rms: frames go by the RMS of the windows that hold them, not their peaks
  double window = 0.02;            ///< --window: length of those windows, seconds
  std::vector<std::string> given;  ///< the detection options on the command line, by name (e.g. "--threshold")

  // Whether option `name` (e.g. "--min-silence") was on the command line.
  bool Given(const std::string& name) const { return std::find(given.begin(), given.end(), name) != given.end(); }
  // Whether the options beyond --threshold and --min-silence are all at
  // their default, by their rows of DetectionOptionRows().
  bool ShapeDefault() const;
};

// The commands that scan, as bits of DetectionOptionRow::takes and ::refuses.
enum ScanningCommand : unsigned {
  kGapsCommand = 1u << 0,
  kSplitCommand = 1u << 1,
  kTightenCommand = 1u << 2,
  kLevelsCommand = 1u << 3,
  kPlotCommand = 1u << 4,
  kReviewCommand = 1u << 5,
};

struct FileDetection;

// One detection option: everything the command line, the records of a run
// and the review page need to know of it.
struct DetectionOptionRow {
  const char* name;         ///< on the command line, e.g. "--hysteresis"
  const char* valueName;    ///< its value in the help, e.g. "DB"
  const char* defaultText;  ///< the default the help shows; nullptr for none shown
  const char* help;         ///< help text; nullptr where each command gives its own (--min-silence)
  const char* jsonKey;      ///< key of its value in JSON records and the review page's data
  unsigned takes;           ///< ScanningCommand bits of the commands that take it
  unsigned refuses;         ///< bits of commands that know it but refuse it, saying why
  const char* refusal;      ///< why they refuse it: what the command keeps, e.g. "counts every channel"
  bool onEveryCommandLine;  ///< the review page's commands name it even at its default
  bool tuned;               ///< the review page tunes it: its value is a number, its default defaultText
  // Parses `text` into its member of `into`; false, with `error`, when the text is not a value.
  bool (*parse)(const std::string& text, DetectionOptions& into, std::string& error);
  // Whether `options` holds its default.
  bool (*atDefault)(const DetectionOptions& options);
  // Its value as data, for the review page's run (-50, "rms"); nullptr for an option review refuses.
  nlohmann::ordered_json (*value)(const DetectionOptions& options);
  // Its part of a run's text line (", hysteresis 6.0 dB"); nullptr where the report writes it itself.
  std::string (*text)(const DetectionOptions& options, const FileDetection& used);
  // Its field of a run's JSON record (JsonOfValue: its value under its
  // key); nullptr where the report writes it itself.
  void (*json)(const DetectionOptionRow& row, nlohmann::ordered_json& object, const DetectionOptions& options,
               const FileDetection& used);
  // levels' own words for the two above, where they differ: levels names
  // each channel and shows the offsets per channel. nullptr where the
  // common ones serve.
  std::string (*levelsText)(const DetectionOptions& options, const FileDetection& used);
  void (*levelsJson)(const DetectionOptionRow& row, nlohmann::ordered_json& object, const DetectionOptions& options,
                     const FileDetection& used);
};

// The table, one row per option, in the order of the help and the records.
const std::vector<DetectionOptionRow>& DetectionOptionRows();

// The row of option `name`, or nullptr.
const DetectionOptionRow* FindDetectionOption(const std::string& name);

// Empty when `options` hold no option that `command` refuses; else the
// message that says why, naming each such option, e.g. "review's page
// counts every channel and keeps the DC offset, so --channels and
// --dc-offset do not apply".
std::string RefusedDetectionOptions(unsigned command, const char* commandName, const DetectionOptions& options);

// A level or `auto`. Above full scale every sample would lie below it, and
// `50` for `-50` is an easy slip, so such a level is refused with the
// negative one as the likely meaning.
bool ParseLevelOrAuto(const std::string& text, Threshold& out, std::string& error);

// `1`, `2,3`, `1-4`, `1,3-5`: channel numbers from 1, ranges inclusive.
// The result is sorted with repeats removed. False, with `error`, otherwise.
bool ParseChannelList(const std::string& text, std::vector<unsigned>& channels, std::string& error);

// A decibel value of at least 0, with an optional `dB` unit.
bool ParseHysteresis(const std::string& text, double& db, std::string& error);

// `keep` or `remove`.
bool ParseDcOffset(const std::string& text, bool& remove, std::string& error);

// `peak` or `rms`.
bool ParseMeasure(const std::string& text, bool& rms, std::string& error);

// What one file is scanned with.
struct FileDetection {
  Detection detection;            ///< for the engine
  std::vector<unsigned> channels; ///< the channels that count, 1-based
  std::vector<double> dcOffsets;  ///< each channel's mean, fraction of full scale, when removed
  bool thresholdChosen = false;   ///< --threshold auto chose detection.thresholdDb
  std::vector<std::string> warnings;  ///< slips the options show on this file (a --min-silence past its end)
};

// True when the options measure the recording before the scan (the
// offsets, an automatic threshold), so that it is read twice.
bool ReadsTwice(const DetectionOptions& options);

// Checks the channels against the recording and measures what must be
// measured (the offsets, an automatic threshold). False, with `error`, when
// a channel is past the recording's count or it cannot be read.
bool ResolveDetection(Recording& recording, const DetectionOptions& options, unsigned jobs, FileDetection& out,
                      std::string& error);

// ", hysteresis 6.0 dB, min sound 0.050 s, channels 1,2, dc offset removed
// (...)" for the options `command` (a ScanningCommand) takes that are not
// at their default, in the table's order; empty when all are. levels
// records in its own words where a row has them (", channels 1,2,3, dc
// offset removed").
std::string DetectionText(const DetectionOptions& options, const FileDetection& used, unsigned command);

// The same as JSON fields: hysteresis_db, min_sound, counted_channels (the
// list used), dc_offsets (levels: dc_offset "remove"), measure and window,
// each only when its option is not at its default.
void AddDetectionJson(nlohmann::ordered_json& object, const DetectionOptions& options, const FileDetection& used,
                      unsigned command);

// The channels `options` count in a recording of `channels` channels, from 1.
std::vector<unsigned> CountedChannelList(const DetectionOptions& options, unsigned channels);

// The channel list as text: "1", "1,2", "1-3" for runs of three or more.
std::string ChannelListText(const std::vector<unsigned>& channels);
// The same with every channel named: "1,2,3".
std::string ChannelNumbersText(const std::vector<unsigned>& channels);

}  // namespace hush
