/*
 * Turns a LevelsResult into a text block or a JSON line, and works out which hushfind arguments
 * would match the suggested threshold. HushfindScanProblem must fill hushfindProblem first;
 * SuggestHushfind then stores either the arguments or the reason there are none, and LevelsText
 * and LevelsJson print whichever they find. Both writers share the helpers that explain suggested
 * channels and offsets. Channels count from 0 in the report and from 1 in the output, and a floor
 * of minus infinity stands for digital silence.
 */
#include "hushkit/levels/levels_report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/silence_scan.h"
#include "hushkit/common/reports/json_output.h"
#include "hushkit/common/reports/number_format.h"
#include "hushkit/common/reports/terminal_text.h"

namespace hush {

namespace {

// The cap on both hushfind arguments, 2147483647.
constexpr int64_t kLargestOption = std::numeric_limits<int32_t>::max();
constexpr size_t kBarWidth = 50;  ///< characters of the longest histogram bar

// ⌈x⌉, saturated to [0, kLargestOption].
int64_t CeilSaturated(double x) {
  // Written as a negation so that NaN also gives 0. Both bounds are tested before the cast, since
  // converting an out-of-range double to an integer is undefined.
  if (!(x > 0)) return 0;
  if (x >= static_cast<double>(kLargestOption)) return kLargestOption;
  return static_cast<int64_t>(std::ceil(x));
}

// Levels are reported to 0.01 dB: finer says nothing about a recording.
double Rounded(double db) { return std::round(db * 100) / 100; }

std::string Decibels(double db) { return FixedDecimal(db, 1) + " dB"; }

std::string BinLabel(size_t bin) {
  // The label is the bin's lower edge, padded to four characters so that the bars line up: -5
  // becomes "  -5 dB". The size test keeps the unsigned subtraction from wrapping on longer
  // labels.
  const int lower = static_cast<int>(kHistogramLowestDb + kHistogramBinDb * static_cast<double>(bin));
  std::string label = std::to_string(lower);
  return std::string(label.size() < 4 ? 4 - label.size() : 0, ' ') + label + " dB";
}

// Digital zero lies below every bin: as a number, the lowest bin's edge, with the flag beside it.
Json FloorNumber(bool digitalSilence, double db) { return Json(digitalSilence ? kHistogramLowestDb : Rounded(db)); }

// The objects of channel_levels, comma-separated, each written on its own.
std::string ChannelLevelsJson(const LevelReport& report) {
  std::string text;
  for (size_t c = 0; c < report.channels.size(); ++c) {
    const ChannelLevels& level = report.channels[c];
    // The floor is looked at only when the channel was measured. JSON cannot hold minus infinity,
    // so FloorNumber replaces it and the flag tells the two cases apart.
    const bool zeroFloor = level.measured && level.noiseFloorDb == -HUGE_VAL;
    Json entry;
    entry["channel"] = c + 1;
    entry["noise_floor_db"] = level.measured ? FloorNumber(zeroFloor, level.noiseFloorDb) : Json(nullptr);
    // An unmeasured channel has a null floor but still sets this flag.
    entry["noise_floor_digital_silence"] = zeroFloor || !level.measured;
    entry["loud_db"] = level.measured ? Json(Rounded(level.loudDb)) : Json(nullptr);
    entry["peak_db"] = level.measured ? Json(Rounded(level.peakDb)) : Json(nullptr);
    entry["dc_offset"] = level.dcOffset;
    // The logarithm of 0 is minus infinity, hence null for no offset; an offset of -0.01 gives -40
    // dB.
    entry["dc_offset_db"] = level.dcOffset == 0 ? Json(nullptr) : Json(Rounded(20 * std::log10(std::fabs(level.dcOffset))));
    // A fraction from 0 to 1, where LevelsText shows a percentage. No windows gives 0 instead of a
    // division by zero.
    entry["below_suggestion"] = report.windows == 0 ? 0.0
                                                    : static_cast<double>(level.windowsBelowSuggestion) /
                                                          static_cast<double>(report.windows);
    entry["silent"] = level.silent;
    if (c > 0) text += ',';
    // An indent of -1 keeps the object on one line, as JSON Lines needs.
    text += entry.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return text;
}

}  // namespace

// For -40 dB the amplitude is 0.01: 16-bit samples get ceil(327.68) = 328, and 8-bit ones
// ceil(1.28) × 128 = 256. A minimum of 44100 stereo frames becomes 2 × 44100 × 2 − 1 = 176399.
// Other encodings get an empty list.
std::vector<std::string> HushfindArgs(const WavLayout& layout, double thresholdDb, double minSilence) {
  const bool eightBit = layout.encoding == SampleEncoding::kUnsigned8;
  if (!eightBit && layout.encoding != SampleEncoding::kSigned16) return {};
  // The same amplitude the silence scan compares against.
  const double a = std::pow(10.0, thresholdDb / 20.0);
  int64_t tolerance = 0;
  if (eightBit) {
    // The largest multiple of 128 that hushfind takes, if the band must be wider.
    tolerance = std::min(CeilSaturated(a * 128), kLargestOption / 128) * 128;
  } else {
    tolerance = CeilSaturated(a * 32768);
  }
  const uint64_t frames = MinSilenceFrames(minSilence, layout.sampleRate);
  // At least 1, so that the division by 2 × channels below cannot be by zero.
  const uint64_t channels = std::max<uint64_t>(1, layout.channels);
  const uint64_t limit = static_cast<uint64_t>(kLargestOption);
  // 2 × frames × channels − 1, saturated without overflowing on the way.
  const uint64_t minSamples =
      frames > limit / (2 * channels) ? limit : std::min(limit, 2 * frames * channels - 1);
  return {"-t" + std::to_string(tolerance), "-s" + std::to_string(minSamples)};
}

// Returns the first obstacle found, or an empty string when there is none. The encoding and format
// tag come from the parsed layout, the ids from the raw first bytes.
std::string HushfindScanProblem(const WavLayout& layout, const unsigned char* head, size_t length) {
  if (layout.encoding != SampleEncoding::kUnsigned8 && layout.encoding != SampleEncoding::kSigned16)
    return "hushfind reads only 8- and 16-bit PCM";
  // Checks the length first, so a short head counts as a mismatch and is not read past its end.
  const auto idAt = [&](size_t at, const char* id) { return length >= at + 4 && std::memcmp(head + at, id, 4) == 0; };
  // Tested before the plain RIFF check, so that the message can name the actual container.
  if (idAt(0, "RF64") || idAt(0, "BW64"))
    return std::string("hushfind reads only RIFF files with a plain 44-byte header, not ") +
           (idAt(0, "RF64") ? "RF64" : "BW64");
  if (!idAt(0, "RIFF")) return "hushfind reads only RIFF files with a plain 44-byte header";
  if (layout.formatTag != 1) {
    // Holds "0x", four hex digits and the terminating zero, which is enough for a 16-bit tag.
    char tag[8];
    std::snprintf(tag, sizeof tag, "0x%04X", static_cast<unsigned>(layout.formatTag));
    return std::string("hushfind reads only plain PCM (format tag 1) with a 44-byte header; this file has format tag ") +
           tag + (layout.formatTag == 0xFFFE ? " (extensible)" : "");
  }
  // An extra chunk before the samples moves them past byte 44, and the ids then fail to match at
  // their fixed places.
  if (!idAt(12, "fmt ") || !idAt(36, "data") || layout.dataOffset != 44)
    return "hushfind reads the samples from byte 44, after a plain header; in this file they start at byte " +
           std::to_string(layout.dataOffset);
  return "";
}

namespace {

// Decibels ends in " dB", so adding "FS" gives, for instance, "-60.0 dBFS".
std::string FloorText(bool digitalSilence, double db) { return digitalSilence ? "digital silence" : Decibels(db) + "FS"; }

// The dBFS of an offset; "-inf" for none.
std::string OffsetDb(double offset) {
  return offset == 0 ? std::string("-inf dBFS") : Decibels(20 * std::log10(std::fabs(offset))) + "FS";
}

std::string ChannelNumbers(const std::vector<unsigned>& zeroBased) {
  std::vector<unsigned> numbers;
  for (unsigned c : zeroBased) numbers.push_back(c + 1);
  return ChannelNumbersText(numbers);
}

// Why --channels is suggested: the channels left out, each with its reason.
std::string ChannelsReason(const LevelReport& report) {
  std::string reason;
  for (size_t c = 0; c < report.channels.size(); ++c) {
    const ChannelLevels& level = report.channels[c];
    // Silent wins when a channel is both, so each channel left out gets one reason, such as
    // "channel 2 is silent".
    if (!level.silent && !level.noisy) continue;
    reason += (reason.empty() ? "" : "; ") + std::string("channel ") + std::to_string(c + 1) +
              (level.silent ? " is silent"
                            : "'s noise floor of " + Decibels(level.noiseFloorDb) + "FS lies above the threshold");
  }
  return reason;
}

// Why --dc-offset remove is suggested: the largest offset against the threshold.
std::string DcReason(const LevelReport& report) {
  size_t worst = 0;
  for (size_t c = 0; c < report.channels.size(); ++c) {
    // The comparison is strict, so the lowest channel wins a tie. Magnitudes are compared because
    // an offset may be negative.
    if (std::fabs(report.channels[c].dcOffset) > std::fabs(report.channels[worst].dcOffset)) worst = c;
  }
  // Must stay ahead of the indexing below, as worst is 0 even when there are no channels.
  if (report.channels.empty()) return "";
  return "channel " + std::to_string(worst + 1) + "'s offset of " + OffsetDb(report.channels[worst].dcOffset) +
         " lies above the threshold";
}

}  // namespace

void SuggestHushfind(LevelsResult& result, double minSilence) {
  // Cleared first, so a result used before cannot keep old arguments beside a new problem.
  result.hushfindArgs.clear();
  if (!result.hushfindProblem.empty()) return;
  // A choice already in force rules hushfind out just as a suggested one does, because the
  // threshold holds only with that choice. If several apply, the first one tested gives the
  // reason.
  if (!result.report.suggestedChannels.empty() || !result.report.counted.empty()) {
    result.hushfindProblem = "the threshold needs --channels, which hushfind lacks";
  } else if (result.report.suggestRemoveDc || result.report.removeDc) {
    result.hushfindProblem = "the threshold needs --dc-offset remove, which hushfind lacks";
  } else if (result.report.rmsWindowFrames != 0) {
    result.hushfindProblem = "the threshold is of window rms, which hushfind lacks";
  } else {
    result.hushfindArgs = HushfindArgs(result.layout, result.report.suggestedThresholdDb, minSilence);
  }
}

std::vector<std::string> SilentChannelWarnings(const LevelReport& report) {
  std::vector<std::string> warnings;
  for (size_t c = 0; c < report.channels.size(); ++c) {
    const ChannelLevels& level = report.channels[c];
    if (!level.silent) continue;
    // Silent covers two cases: every window is digital zero, or there is sound but too quiet for
    // the threshold.
    const bool zero = level.digitalSilenceWindows == report.windows;
    warnings.push_back("channel " + std::to_string(c + 1) + " is silent (" +
                       (zero ? std::string("digital silence throughout")
                             : "its loud level lies below the suggested threshold") +
                       ")");
  }
  return warnings;
}

std::string LevelsText(const LevelsResult& result) {
  // The caller reports the error through the diagnostics, so nothing is printed here.
  if (!result.error.empty()) return "";
  const WavLayout& layout = result.layout;
  const LevelReport& report = result.report;
  std::string text = ForTerminal(result.path) + ": " + SampleFormatName(layout) + " " +
                     std::to_string(ReportedBits(layout)) + "-bit, " + std::to_string(layout.channels) + " ch, " +
                     std::to_string(layout.sampleRate) + " Hz, " + ClockTime(layout.frames, layout.sampleRate);
  text += DetectionText(result.detection, result.used, kLevelsCommand) + "\n";
  if (report.measured) {
    text += "  noise floor      " + FloorText(report.floorDigitalSilence, report.noiseFloorDb) + "\n";
    text += "  loud level       " + Decibels(report.loudDb) + "FS\n";
  } else {
    text += "  noise floor      none (no window above digital silence)\n";
    text += "  loud level       none\n";
  }
  text += "  suggested        " + Decibels(report.suggestedThresholdDb);
  // The fallback reason covers a result whose arguments came back empty without a problem being
  // recorded.
  if (result.hushfindArgs.empty()) {
    text += "  (" + (result.hushfindProblem.empty() ? "hushfind reads only 8- and 16-bit PCM" : result.hushfindProblem) +
            ")\n";
  } else {
    text += "  hushfind";
    for (const std::string& arg : result.hushfindArgs) text += " " + arg;
    text += "\n";
  }
  // NaN means that no second valley was found.
  if (!std::isnan(report.otherValleyDb))
    text += "  other valley     " + Decibels(report.otherValleyDb) + "  (the suggestion takes the valley nearer the floor)\n";
  text += "  digital silence  " + std::to_string(report.digitalSilenceWindows) + " of " +
          std::to_string(report.windows) + " windows\n";
  if (!report.suggestedChannels.empty())
    text += "  suggested        --channels " + ChannelNumbers(report.suggestedChannels) + ": " + ChannelsReason(report) + "\n";
  if (report.suggestRemoveDc) text += "  suggested        --dc-offset remove: " + DcReason(report) + "\n";
  // A mono recording gets no channel line unless its offset is being removed or removal is
  // suggested, since the lines above already describe it.
  if (report.channels.size() > 1 || report.removeDc || report.suggestRemoveDc) {
    for (size_t c = 0; c < report.channels.size(); ++c) {
      const ChannelLevels& level = report.channels[c];
      text += "  channel " + std::to_string(c + 1) + "        ";
      if (level.measured) {
        text += "floor " + FloorText(level.noiseFloorDb == -HUGE_VAL, level.noiseFloorDb) + ", loud " +
                Decibels(level.loudDb) + "FS, peak " + Decibels(level.peakDb) + "FS";
      } else {
        text += "digital silence throughout";
      }
      text += ", dc offset " + FixedDecimal(level.dcOffset, 6) + " (" + OffsetDb(level.dcOffset) + "), " +
              FixedDecimal(report.windows == 0 ? 0.0
                                               : 100.0 * static_cast<double>(level.windowsBelowSuggestion) /
                                                     static_cast<double>(report.windows),
                           1) +
              "% below the suggestion" + (level.silent ? ", silent channel" : "") + "\n";
    }
  }

  // Bars from the lowest to the highest bin that holds a window.
  const auto& bins = report.histogram;
  // first starts past the last bin, so it still equals kHistogramBins after the loop if every bin
  // is empty; the text then ends without a histogram.
  size_t first = kHistogramBins, last = 0;
  uint64_t most = 0;
  for (size_t b = 0; b < kHistogramBins; ++b) {
    if (bins[b] == 0) continue;
    first = std::min(first, b);
    last = b;
    most = std::max(most, bins[b]);
  }
  if (first == kHistogramBins) return text;
  text += "  windows of " +
          std::to_string(report.rmsWindowFrames != 0 ? report.rmsWindowFrames : LevelWindowFrames(layout.sampleRate)) +
          (report.rmsWindowFrames != 0 ? " frames by rms level:\n" : " frames by peak level:\n");
  // Empty bins between first and last keep their row, so the decibel scale has no gaps.
  for (size_t b = first; b <= last; ++b) {
    // Every bin that holds a window shows at least one mark.
    const size_t marks =
        bins[b] == 0 ? 0 : static_cast<size_t>(std::max<uint64_t>(1, (bins[b] * kBarWidth + most / 2) / most));
    // Marks are scaled to the fullest bin and rounded to nearest. If that holds 200 windows, a bin
    // of 30 gets (1500 + 100) / 200 = 8 marks and a bin of 1 is raised from 0 to 1. The fullest
    // gets exactly 50, so the padding count cannot go below zero.
    text += "  " + BinLabel(b) + " |" + std::string(marks, '#') + std::string(kBarWidth - marks, ' ') + "| " +
            std::to_string(bins[b]) + "\n";
  }
  return text;
}

std::string LevelsJson(const LevelsResult& result) {
  Json object;
  SetPath(object, "path", result.path);
  // A failed input still gets its line, holding the path, the error and any warnings, so a reader
  // can account for it.
  if (!result.error.empty()) {
    object["error"] = result.error;
  } else {
    const LevelReport& report = result.report;
    // Null says nothing was measured; a floor at digital zero is a number with the flag set. Here
    // the flag is written only when true, unlike the one in channel_levels.
    object["noise_floor_db"] = report.measured ? FloorNumber(report.floorDigitalSilence, report.noiseFloorDb)
                                               : Json(nullptr);
    if (report.floorDigitalSilence) object["noise_floor_digital_silence"] = true;
    object["loud_db"] = report.measured ? Json(Rounded(report.loudDb)) : Json(nullptr);
    object["suggested_threshold_db"] = report.suggestedThresholdDb;
    object["other_valley_db"] = std::isnan(report.otherValleyDb) ? Json(nullptr) : Json(report.otherValleyDb);
    object["hushfind_args"] = result.hushfindArgs.empty() ? Json(nullptr) : Json(result.hushfindArgs);
    if (result.hushfindArgs.empty() && !result.hushfindProblem.empty())
      object["hushfind_args_reason"] = result.hushfindProblem;
    object["digital_silence_windows"] = report.digitalSilenceWindows;
    Json histogram = Json::array();
    // Empty bins are written too, so the array has the same length and order for every recording.
    for (size_t b = 0; b < kHistogramBins; ++b) {
      Json bin;
      bin["db"] = static_cast<int>(kHistogramLowestDb + kHistogramBinDb * static_cast<double>(b));
      bin["windows"] = report.histogram[b];
      histogram.push_back(bin);
    }
    object["histogram"] = histogram;
    AddDetectionJson(object, result.detection, result.used, kLevelsCommand);
    if (!report.channels.empty()) {
      // Null until replaced below, so the key is there whenever channels were reported.
      object["suggested_channels"] = Json(nullptr);
      if (!report.suggestedChannels.empty()) {
        Json list = Json::array();
        for (unsigned c : report.suggestedChannels) list.push_back(c + 1);
        object["suggested_channels"] = list;
        object["suggested_channels_reason"] = ChannelsReason(report);
      }
      object["suggested_dc_offset"] = report.suggestRemoveDc ? Json("remove") : Json(nullptr);
      if (report.suggestRemoveDc) object["suggested_dc_offset_reason"] = DcReason(report);
      // A place kept for the channels, written one by one below: a tree of
      // tens of thousands of them would take many times the text's size.
      object["channel_levels"] = Json::array();
    }
  }
  SetWarnings(object, result.warnings);
  std::string line = JsonLine(object);
  // Must match the conditions under which the empty array was added above; otherwise the search
  // would find nothing and the insert position would be meaningless.
  if (result.error.empty() && !result.report.channels.empty()) {
    // Only the key can hold these quotes unescaped.
    const std::string place = "\"channel_levels\":[";
    // The search includes the closing bracket, but the insertion goes just after the opening one:
    // "[]" becomes "[{...},{...}]".
    line.insert(line.find(place + "]") + place.size(), ChannelLevelsJson(result.report));
  }
  return line;
}

}  // namespace hush
