/*
 * Turns the text of the detection options into checked values, those values into the engine's
 * Detection for one recording, and both into the text and JSON records of a run. The table in
 * DetectionOptionRows ties this together: a row points at one option's parser, its default test
 * and its writers, and the loops below ask the rows instead of naming options. Parsers fill
 * DetectionOptions first; ResolveDetection then measures the recording where it must and fills
 * FileDetection. The writers take both, because the channels and offsets actually used are known
 * only from the second.
 */
#include "hushkit/common/options/detection_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/level_scan.h"
#include "hushkit/common/reports/number_format.h"

namespace hush {

namespace {

// A channel number from 1 up: digits only.
bool ParseChannel(const std::string& text, unsigned& channel) {
  // Five digits keep the value at 99999 or less, so the sum below cannot overflow and a range such
  // as 1-99999 builds a list of bounded size.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // Also catches 00. Channels start at 1, and ResolveDetection indexes its flags with c - 1, which
  // would wrap for 0.
  if (value == 0) return false;
  channel = value;
  return true;
}

}  // namespace

bool ParseChannelList(const std::string& text, std::vector<unsigned>& channels, std::string& error) {
  const std::string usage = "invalid channel list '" + text + "': expected channel numbers from 1, e.g. 1, 2,3 or 1-4";
  std::vector<unsigned> list;
  size_t from = 0;
  // The test is <= so that an empty text, or one ending in a comma, gets a pass with an empty
  // item, which ParseChannel refuses. For "1", from becomes 2, past the size of 1, and the loop
  // ends.
  while (from <= text.size()) {
    // After the last comma find gives npos; min turns that into the end of the text.
    const size_t comma = std::min(text.find(',', from), text.size());
    const std::string item = text.substr(from, comma - from);
    // Only the first dash splits. "1-2-3" leaves "2-3" as the upper end, refused for its dash, and
    // "-3" leaves an empty lower end, refused as well.
    const size_t dash = item.find('-');
    unsigned first = 0, last = 0;
    if (dash == std::string::npos) {
      if (!ParseChannel(item, first)) {
        error = usage;
        return false;
      }
      last = first;
    } else if (!ParseChannel(item.substr(0, dash), first) || !ParseChannel(item.substr(dash + 1), last) ||
               last < first) {
      error = usage;
      return false;
    }
    for (unsigned c = first; c <= last; ++c) list.push_back(c);
    from = comma + 1;
  }
  // Later code relies on this order: ResolveDetection checks only the last entry against the file,
  // and ChannelListText finds runs by comparing neighbours. "3,1-3" is collected as 3,1,2,3 and
  // becomes 1,2,3.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  // Assigned only here, so a refused text leaves the caller's list as it was.
  channels = list;
  return true;
}

// Borrows ParseThreshold for the number and its unit, but replaces its message with one about
// hysteresis. A negative value is refused because sound would then start below the threshold that
// silence lies under.
bool ParseHysteresis(const std::string& text, double& db, std::string& error) {
  Threshold parsed;
  std::string ignored;
  if (!ParseThreshold(text, false, parsed, ignored) || parsed.db < 0) {
    error = "invalid hysteresis '" + text + "': expected decibels, a number of at least 0, e.g. 6 or 6dB";
    return false;
  }
  db = parsed.db;
  return true;
}

// The flag is written only for one of the two known words; any other text leaves it alone.
bool ParseDcOffset(const std::string& text, bool& remove, std::string& error) {
  if (text == "keep" || text == "remove") {
    remove = text == "remove";
    return true;
  }
  error = "invalid --dc-offset '" + text + "': expected keep or remove";
  return false;
}

bool ParseMeasure(const std::string& text, bool& rms, std::string& error) {
  if (text == "peak" || text == "rms") {
    rms = text == "rms";
    return true;
  }
  error = "invalid --measure '" + text + "': expected peak or rms";
  return false;
}

// ResolveDetection stops early when this is false, so an option that needs a measuring pass has to
// be counted here.
bool ReadsTwice(const DetectionOptions& options) { return options.threshold.automatic || options.removeDc; }

// The order of steps matters: settings and channel checks come first, so a bad channel list fails
// before any measuring, and the offsets come before the automatic threshold, which is worked out
// around them. When this returns false, `out` may be partly filled.
bool ResolveDetection(Recording& recording, const DetectionOptions& options, unsigned jobs, FileDetection& out,
                      std::string& error) {
  const WavLayout& layout = recording.Layout();
  const Threshold& threshold = options.threshold;
  // Starts afresh, so no warnings, flags or centres of an earlier file stay in `out`.
  out = FileDetection();
  Detection& d = out.detection;
  // With an automatic threshold this value only holds the place until the suggestion replaces it
  // below.
  d.thresholdDb = threshold.db;
  d.hysteresisDb = options.hysteresisDb;
  d.minSoundFrames = CeilFrames(options.minSound, layout.sampleRate);
  d.rms = options.rms;
  // A window holds at least one frame, however short --window is.
  d.windowFrames = std::max<uint64_t>(1, CeilFrames(options.window, layout.sampleRate));
  // Goes by the command line, not by the value: --window 0.02 without --measure rms is warned
  // about too, though it equals the default.
  if (!options.rms && options.Given("--window")) out.warnings.push_back("--window applies to --measure rms only");
  // 500 for 500 ms is the usual slip: no silence can be that long.
  if (layout.frames > 0 && MinSilenceFrames(options.minSilence, layout.sampleRate) > layout.frames) {
    char given[32];
    std::snprintf(given, sizeof given, "%g", options.minSilence);
    out.warnings.push_back("--min-silence " + std::string(given) + " s is longer than the recording (" +
                           FixedDecimal(static_cast<double>(layout.frames) / layout.sampleRate, 1) +
                           " s); durations are in seconds (" + given + "ms for milliseconds)");
  }
  const unsigned channels = layout.channels;
  if (!options.channels.empty()) {
    // The list is ascending, so its last entry is the highest and the only one to check.
    if (options.channels.back() > channels) {
      error = "--channels " + ChannelListText(options.channels) + " names channel " +
              std::to_string(options.channels.back()) + ", but the file has " + std::to_string(channels) +
              (channels == 1 ? " channel" : " channels");
      return false;
    }
    // One flag per channel of the file, from index 0: --channels 1,3 on four channels gives true,
    // false, true, false. Without --channels the flags stay empty.
    d.counted.assign(channels, false);
    for (unsigned c : options.channels) d.counted[c - 1] = true;
  }
  // Filled even when the flags are empty, so the records and warnings have channel numbers to
  // name.
  out.channels = CountedChannelList(options, channels);
  if (!ReadsTwice(options)) return true;
  // Tested only after the return above, since a recording that can be read once is still fit for a
  // scan that needs no measuring.
  if (!recording.ReadableTwice()) {
    error = "a stream cannot be measured before it is scanned";
    return false;
  }
  // Any further option takes the longer way below, even --channels 1 on a mono file: removed
  // offsets and RMS windows change what has to be measured.
  if (threshold.automatic && options.channels.empty() && !options.removeDc && !options.rms && channels <= 1) {
    // The plain measurement: one channel has no other to choose from.
    if (!SuggestThreshold(recording, jobs, d.thresholdDb, error)) return false;
    out.thresholdChosen = true;
    return true;
  }
  // The centres serve twice: the scan gets them in the Detection, and the automatic threshold
  // below is suggested around them.
  if (options.removeDc) {
    if (!MeasureChannelMeans(recording, jobs, d.centres, error)) return false;
    out.dcOffsets = d.centres;
  }
  if (threshold.automatic) {
    LevelOptions levelOptions;
    // Keeps channels that do not count from influencing the suggested threshold.
    levelOptions.counted = d.counted;
    levelOptions.removeDc = options.removeDc;
    // Measured over the channels that suit the quietest one, as levels
    // suggests it: a channel of hum would otherwise lift the threshold to
    // its own level and into the words. The channels counted stay those
    // given; a channel that hides every pause is then named after the scan.
    levelOptions.suggest = true;
    levelOptions.suggestDc = false;
    ChannelWindows windows;
    // With --measure rms the suggestion is of window RMS, over the same windows.
    // The suggestion is around the scan's own centres or around none, so
    // the pass need not measure means.
    if (!MeasureChannelWindows(recording, jobs, windows, error, options.rms ? d.windowFrames : 0, false)) return false;
    // The pass was told not to measure means, so the centres found earlier take their place.
    // Without them the suggestion would be for levels around another centre than the scan uses.
    if (options.removeDc) windows.means = d.centres;
    d.thresholdDb = SummariseChannels(windows, levelOptions, jobs).suggestedThresholdDb;
    out.thresholdChosen = true;
  }
  return true;
}

// A given list comes back without a check against `channels`; ResolveDetection has refused numbers
// past the end before it calls this.
std::vector<unsigned> CountedChannelList(const DetectionOptions& options, unsigned channels) {
  if (!options.channels.empty()) return options.channels;
  std::vector<unsigned> all;
  for (unsigned c = 1; c <= channels; ++c) all.push_back(c);
  return all;
}

std::string ChannelNumbersText(const std::vector<unsigned>& channels) {
  std::string text;
  for (unsigned c : channels) text += (text.empty() ? "" : ",") + std::to_string(c);
  return text;
}

// Expects an ascending list without repeats, as ParseChannelList and CountedChannelList give; a
// run is a stretch where each number is one more than the last.
std::string ChannelListText(const std::vector<unsigned>& channels) {
  std::string text;
  for (size_t i = 0; i < channels.size();) {
    size_t j = i;
    while (j + 1 < channels.size() && channels[j + 1] == channels[j] + 1) ++j;
    if (!text.empty()) text += ",";
    text += std::to_string(channels[i]);
    // Three or more in a row become a range; a pair is written one by one, with i moving a single
    // step so that its second number gets its own turn. 1,2,3,5,6 gives "1-3" with i going from 0
    // to 3, then "5" and "6": "1-3,5,6".
    if (j >= i + 2) {
      text += "-" + std::to_string(channels[j]);
      i = j + 1;
    } else {
      i += 1;
    }
  }
  return text;
}

namespace {

// Each row's parts, in the table's order.

bool ParseThresholdInto(const std::string& text, DetectionOptions& into, std::string& error) {
  return ParseLevelOrAuto(text, into.threshold, error);
}
// These wrappers give parsers with different result types the one signature that a row's parse
// pointer can hold.
bool ParseMinSilenceInto(const std::string& text, DetectionOptions& into, std::string& error) {
  return ParseSeconds(text, into.minSilence, error);
}
bool ParseHysteresisInto(const std::string& text, DetectionOptions& into, std::string& error) {
  return ParseHysteresis(text, into.hysteresisDb, error);
}
bool ParseMinSoundInto(const std::string& text, DetectionOptions& into, std::string& error) {
  return ParseSeconds(text, into.minSound, error);
}
bool ParseChannelsInto(const std::string& text, DetectionOptions& into, std::string& error) {
  return ParseChannelList(text, into.channels, error);
}
bool ParseDcOffsetInto(const std::string& text, DetectionOptions& into, std::string& error) {
  return ParseDcOffset(text, into.removeDc, error);
}
bool ParseMeasureInto(const std::string& text, DetectionOptions& into, std::string& error) {
  return ParseMeasure(text, into.rms, error);
}
bool ParseWindowInto(const std::string& text, DetectionOptions& into, std::string& error) {
  return ParseSeconds(text, into.window, error);
}

// The values the review page's run holds.
nlohmann::ordered_json ThresholdValue(const DetectionOptions& o) { return o.threshold.db; }
nlohmann::ordered_json MinSilenceValue(const DetectionOptions& o) { return o.minSilence; }
nlohmann::ordered_json HysteresisValue(const DetectionOptions& o) { return o.hysteresisDb; }
nlohmann::ordered_json MinSoundValue(const DetectionOptions& o) { return o.minSound; }
nlohmann::ordered_json MeasureValue(const DetectionOptions& o) { return o.rms ? "rms" : "peak"; }
nlohmann::ordered_json WindowValue(const DetectionOptions& o) { return o.window; }

std::string HysteresisText(const DetectionOptions& options, const FileDetection&) {
  return ", hysteresis " + FixedDecimal(options.hysteresisDb, 1) + " dB";
}
std::string MinSoundText(const DetectionOptions& options, const FileDetection&) {
  return ", min sound " + FixedDecimal(options.minSound, 3) + " s";
}
// Names the channels resolved for the file rather than those of the options.
std::string ChannelsText(const DetectionOptions&, const FileDetection& used) {
  return ", channels " + ChannelListText(used.channels);
}
std::string DcOffsetText(const DetectionOptions&, const FileDetection& used) {
  // Spaces separate the offsets because commas already separate the options on the line: means of
  // 0.01 and -0.002 give ", dc offset removed (0.010000 -0.002000)".
  std::string text = ", dc offset removed (";
  for (size_t c = 0; c < used.dcOffsets.size(); ++c) text += (c == 0 ? "" : " ") + FixedDecimal(used.dcOffsets[c], 6);
  return text + ")";
}

std::string MeasureText(const DetectionOptions&, const FileDetection&) { return ", measure rms"; }
std::string WindowText(const DetectionOptions& options, const FileDetection&) {
  return ", window " + FixedDecimal(options.window, 3) + " s";
}

// Calls the row's value function without a test, so a row may use this only if it has one.
// --channels and --dc-offset have none and bring writers of their own.
void JsonOfValue(const DetectionOptionRow& row, nlohmann::ordered_json& object, const DetectionOptions& options,
                 const FileDetection&) {
  object[row.jsonKey] = row.value(options);
}
void ChannelsJson(const DetectionOptionRow& row, nlohmann::ordered_json& object, const DetectionOptions&,
                  const FileDetection& used) {
  object[row.jsonKey] = used.channels;
}
void DcOffsetJson(const DetectionOptionRow& row, nlohmann::ordered_json& object, const DetectionOptions&,
                  const FileDetection& used) {
  object[row.jsonKey] = used.dcOffsets;
}

// levels names each channel, and shows each one's offset on its own line.
std::string LevelsChannelsText(const DetectionOptions&, const FileDetection& used) {
  return ", channels " + ChannelNumbersText(used.channels);
}
std::string LevelsDcOffsetText(const DetectionOptions&, const FileDetection&) { return ", dc offset removed"; }
void LevelsDcOffsetJson(const DetectionOptionRow&, nlohmann::ordered_json& object, const DetectionOptions&,
                        const FileDetection&) {
  // The key differs from the row's dc_offsets on purpose of type: here it holds a word, there a
  // list of numbers.
  object["dc_offset"] = "remove";
}

// Rows build their takes bits from this set by removing commands, so a new scanning command added
// here is taken by all the rows at once.
constexpr unsigned kEveryScan =
    kGapsCommand | kSplitCommand | kTightenCommand | kLevelsCommand | kPlotCommand | kReviewCommand;
// The commands that report silences; levels measures, and takes only what shapes its measure.
constexpr unsigned kFindsSilences = kEveryScan & ~kLevelsCommand;

}  // namespace

// Built once, on the first call, and never changed, so pointers to its rows stay valid. The
// initialisers go by position and must follow the member order of DetectionOptionRow; the last
// four are text, json, levelsText and levelsJson. A default is stated in the help text and again
// in the atDefault test, as well as in DetectionOptions, so a change to one has to reach the
// others.
const std::vector<DetectionOptionRow>& DetectionOptionRows() {
  static const std::vector<DetectionOptionRow> rows = {
    {"--threshold", "DB", "-50",
     "Silence lies below this level in dBFS, e.g. -50 or -50dB; auto: each file's own suggestion", "threshold_db",
     kFindsSilences, 0, nullptr, true, true, ParseThresholdInto,
     [](const DetectionOptions& o) { return !o.threshold.automatic && o.threshold.db == -50; }, ThresholdValue,
     nullptr, nullptr, nullptr, nullptr},
    {"--min-silence", "SECONDS", "0.5", nullptr, "min_silence", kEveryScan, 0, nullptr, true, true,
     ParseMinSilenceInto, [](const DetectionOptions& o) { return o.minSilence == 0.5; }, MinSilenceValue, nullptr,
     nullptr, nullptr, nullptr},
    {"--hysteresis", "DB", "0", "Sound starts only this many dB above the threshold; between the two nothing changes",
     "hysteresis_db", kFindsSilences, 0, nullptr, false, true, ParseHysteresisInto,
     [](const DetectionOptions& o) { return o.hysteresisDb == 0; }, HysteresisValue, HysteresisText, JsonOfValue,
     nullptr, nullptr},
    {"--min-sound", "SECONDS", "0", "Sound shorter than this between two silences (a click) joins them, in seconds",
     "min_sound", kFindsSilences, 0, nullptr, false, true, ParseMinSoundInto,
     [](const DetectionOptions& o) { return o.minSound == 0; }, MinSoundValue, MinSoundText, JsonOfValue, nullptr,
     nullptr},
    {"--channels", "LIST", nullptr, "The channels that count, from 1: 1, 2,3 or 1-4 (default: all)", "counted_channels",
     kEveryScan & ~kReviewCommand, kReviewCommand, "counts every channel", false, false, ParseChannelsInto,
     [](const DetectionOptions& o) { return o.channels.empty(); }, nullptr, ChannelsText, ChannelsJson,
     LevelsChannelsText, nullptr},
    {"--dc-offset", "{keep,remove}", nullptr, "remove: centre each channel's band on its mean (default: keep)",
     "dc_offsets", kEveryScan & ~kReviewCommand, kReviewCommand, "keeps the DC offset", false, false, ParseDcOffsetInto,
     [](const DetectionOptions& o) { return !o.removeDc; }, nullptr, DcOffsetText, DcOffsetJson, LevelsDcOffsetText,
     LevelsDcOffsetJson},
    {"--measure", "{peak,rms}", "peak",
     "peak: each value against the threshold; rms: the root mean square of every window of --window seconds",
     "measure", kEveryScan, 0, nullptr, false, false, ParseMeasureInto,
     [](const DetectionOptions& o) { return !o.rms; }, MeasureValue, MeasureText, JsonOfValue, nullptr, nullptr},
    // Shown with --measure rms, which it belongs to, even at its default.
    {"--window", "SECONDS", "0.02", "The window --measure rms takes the root mean square over, in seconds", "window",
     kEveryScan, 0, nullptr, false, false, ParseWindowInto, [](const DetectionOptions& o) { return !o.rms; },
     WindowValue, WindowText, JsonOfValue, nullptr, nullptr},
  };
  return rows;
}

// The name includes its dashes, as in "--window". The returned row belongs to the table and must
// not be freed.
const DetectionOptionRow* FindDetectionOption(const std::string& name) {
  for (const DetectionOptionRow& row : DetectionOptionRows()) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// The --window row counts as default whenever --measure is peak, so --window 0.05 alone leaves the
// shape at its default.
bool DetectionOptions::ShapeDefault() const {
  for (const DetectionOptionRow& row : DetectionOptionRows()) {
    const std::string name = row.name;
    if (name != "--threshold" && name != "--min-silence" && !row.atDefault(*this)) return false;
  }
  return true;
}

// The reasons and names of all rows the command refuses are collected, but the message is returned
// only if at least one of them was changed. Setting --channels alone therefore still yields a
// message that names --dc-offset too.
std::string RefusedDetectionOptions(unsigned command, const char* commandName, const DetectionOptions& options) {
  std::string why, names;
  bool given = false;
  for (const DetectionOptionRow& row : DetectionOptionRows()) {
    if ((row.refuses & command) == 0) continue;
    why += (why.empty() ? "" : " and ") + std::string(row.refusal);
    names += (names.empty() ? "" : " and ") + std::string(row.name);
    given = given || !row.atDefault(options);
  }
  if (!given) return "";
  return std::string(commandName) + " " + why + ", so " + names + " do not apply";
}

// `out` is already written when a level is refused further down, so a caller must go by the result
// before using it.
bool ParseLevelOrAuto(const std::string& text, Threshold& out, std::string& error) {
  if (!ParseThreshold(text, true, out, error)) return false;
  // 0.01 is sox's and pydub's habit for an amplitude, not a level of +0.01 dB.
  if (!out.automatic && out.bareNumber && out.db > 0 && out.db < 1) {
    // For 0.01 this is 20 * log10(0.01) = -40, and the message offers -40 or 1%. The test above
    // keeps the value over 0, where the logarithm is defined, and under 1, where it is negative.
    const double db = 20 * std::log10(out.db);
    std::string rounded = FixedDecimal(db, 1);
    // Drops a trailing ".0" from the suggested level: 0.02 is -33.98 dB, rounded to "-34.0" and
    // offered as -34.
    if (rounded.size() > 2 && rounded.compare(rounded.size() - 2, 2, ".0") == 0) rounded.resize(rounded.size() - 2);
    char percent[32];
    std::snprintf(percent, sizeof percent, "%g", out.db * 100);
    error = text + " is an amplitude (" + FixedDecimal(db, 1) + " dBFS); give " + rounded + " or " + percent + "%";
    return false;
  }
  // Exactly 0 passes. For a higher level the suggestion puts a minus before the text as typed,
  // without its plus sign: "50" gives -50 and "+6dB" gives -6dB.
  if (!out.automatic && out.db > 0) {
    error = "'" + text + "' lies above full scale (0 dBFS), so everything would be silence; did you mean -" +
            (text[0] == '+' ? text.substr(1) : text) + "?";
    return false;
  }
  return true;
}

// Each part brings its own leading comma, so the result can be appended to a line as it is. A min
// sound of 0.05 with --measure rms gives ", min sound 0.050 s, measure rms, window 0.020 s".
std::string DetectionText(const DetectionOptions& options, const FileDetection& used, unsigned command) {
  const bool levels = command == kLevelsCommand;
  std::string text;
  for (const DetectionOptionRow& row : DetectionOptionRows()) {
    if ((row.takes & command) == 0 || row.atDefault(options)) continue;
    // For levels its own wording wins where the row has one. --threshold and --min-silence have
    // neither, so they add nothing here.
    const auto part = levels && row.levelsText != nullptr ? row.levelsText : row.text;
    if (part != nullptr) text += part(options, used);
  }
  return text;
}

// Picks rows by the same tests as DetectionText, so both records cover the same options. Fields
// are added to what `object` already holds, in table order, which ordered_json keeps.
void AddDetectionJson(nlohmann::ordered_json& object, const DetectionOptions& options, const FileDetection& used,
                      unsigned command) {
  const bool levels = command == kLevelsCommand;
  for (const DetectionOptionRow& row : DetectionOptionRows()) {
    if ((row.takes & command) == 0 || row.atDefault(options)) continue;
    const auto field = levels && row.levelsJson != nullptr ? row.levelsJson : row.json;
    if (field != nullptr) field(row, object, options, used);
  }
}

}  // namespace hush
