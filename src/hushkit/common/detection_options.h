// What counts as a silence: the options of every command that scans. The
// command line fills one of these for gaps, split, plot and levels alike, so
// a new detection option is a new member here and one declaration there.
// Also how the options become the engine's Detection for one file, and how
// they are recorded in text and JSON.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/silence_scan.h"
#include "engine/wav_reader.h"
#include "hushkit/common/threshold_option.h"

namespace hush {

struct DetectionOptions {
  Threshold threshold;             ///< silence lies below this level
  double minSilence = 0.5;         ///< shortest silence, seconds
  double hysteresisDb = 0;         ///< --hysteresis: dB above the threshold where sound starts
  double minSound = 0;             ///< --min-sound: shorter sound between silences joins them, seconds
  std::vector<unsigned> channels;  ///< --channels: 1-based, ascending, no repeats; empty for all
  bool removeDc = false;           ///< --dc-offset remove: each channel's band is centred on its mean
  std::vector<std::string> given;  ///< the detection options on the command line, by name (e.g. "--threshold")

  // Whether option `name` (e.g. "--min-silence") was on the command line.
  bool Given(const std::string& name) const { return std::find(given.begin(), given.end(), name) != given.end(); }
  // Whether the options beyond --threshold and --min-silence are all at their default.
  bool ShapeDefault() const { return hysteresisDb == 0 && minSound == 0 && channels.empty() && !removeDc; }
};

// `1`, `2,3`, `1-4`, `1,3-5`: channel numbers from 1, ranges inclusive.
// The result is sorted with repeats removed. False, with `error`, otherwise.
bool ParseChannelList(const std::string& text, std::vector<unsigned>& channels, std::string& error);

// A decibel value of at least 0, with an optional `dB` unit.
bool ParseHysteresis(const std::string& text, double& db, std::string& error);

// `keep` or `remove`.
bool ParseDcOffset(const std::string& text, bool& remove, std::string& error);

// What one file is scanned with.
struct FileDetection {
  Detection detection;            ///< for the engine
  std::vector<unsigned> channels; ///< the channels that count, 1-based
  std::vector<double> dcOffsets;  ///< each channel's mean, fraction of full scale, when removed
  bool thresholdChosen = false;   ///< --threshold auto chose detection.thresholdDb
};

// Checks the channels against the file and measures what must be measured
// (the offsets, an automatic threshold). False, with `error`, when a channel
// is past the file's count or the file cannot be read.
// `opened`, when given, is the file the caller parsed, for the plain auto
// measurement.
bool ResolveDetection(const std::string& path, const WavLayout& layout, const DetectionOptions& options,
                      unsigned jobs, FileDetection& out, std::string& error, InputFile* opened = nullptr);

// ", hysteresis 6.0 dB, min sound 0.050 s, channels 1,2, dc offset removed
// (...)" for the options not at their default; empty when all are.
std::string DetectionText(const DetectionOptions& options, const FileDetection& used);

// The same as JSON fields: hysteresis_db, min_sound, counted_channels (the
// list used) and dc_offsets, each only when its option was given.
void AddDetectionJson(nlohmann::ordered_json& object, const DetectionOptions& options, const FileDetection& used);

// The channel list as text: "1", "1,2", "1-3" for runs of three or more.
std::string ChannelListText(const std::vector<unsigned>& channels);

}  // namespace hush
