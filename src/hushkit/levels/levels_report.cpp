#include "hushkit/levels/levels_report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/silence_scan.h"
#include "hushkit/common/json_output.h"
#include "hushkit/common/number_format.h"
#include "hushkit/common/terminal_text.h"

namespace hush {

namespace {

constexpr int64_t kLargestOption = std::numeric_limits<int32_t>::max();
constexpr size_t kBarWidth = 50;  ///< characters of the longest histogram bar

// ⌈x⌉, saturated to [0, kLargestOption].
int64_t CeilSaturated(double x) {
  if (!(x > 0)) return 0;
  if (x >= static_cast<double>(kLargestOption)) return kLargestOption;
  return static_cast<int64_t>(std::ceil(x));
}

// Levels are reported to 0.01 dB: finer says nothing about a recording.
double Rounded(double db) { return std::round(db * 100) / 100; }

std::string Decibels(double db) { return FixedDecimal(db, 1) + " dB"; }

std::string BinLabel(size_t bin) {
  const int lower = static_cast<int>(kHistogramLowestDb + kHistogramBinDb * static_cast<double>(bin));
  std::string label = std::to_string(lower);
  return std::string(label.size() < 4 ? 4 - label.size() : 0, ' ') + label + " dB";
}

}  // namespace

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
  const uint64_t channels = std::max<uint64_t>(1, layout.channels);
  const uint64_t limit = static_cast<uint64_t>(kLargestOption);
  // 2 × frames × channels − 1, saturated without overflowing on the way.
  const uint64_t minSamples =
      frames > limit / (2 * channels) ? limit : std::min(limit, 2 * frames * channels - 1);
  return {"-t" + std::to_string(tolerance), "-s" + std::to_string(minSamples)};
}

std::string HushfindScanProblem(const WavLayout& layout, const unsigned char* head, size_t length) {
  if (layout.encoding != SampleEncoding::kUnsigned8 && layout.encoding != SampleEncoding::kSigned16)
    return "hushfind reads only 8- and 16-bit PCM";
  const auto idAt = [&](size_t at, const char* id) { return length >= at + 4 && std::memcmp(head + at, id, 4) == 0; };
  if (idAt(0, "RF64") || idAt(0, "BW64"))
    return std::string("hushfind reads only RIFF files with a plain 44-byte header, not ") +
           (idAt(0, "RF64") ? "RF64" : "BW64");
  if (!idAt(0, "RIFF")) return "hushfind reads only RIFF files with a plain 44-byte header";
  if (layout.formatTag != 1) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "0x%04X", static_cast<unsigned>(layout.formatTag));
    return std::string("hushfind reads only plain PCM (format tag 1) with a 44-byte header; this file has format tag ") +
           tag + (layout.formatTag == 0xFFFE ? " (extensible)" : "");
  }
  if (!idAt(12, "fmt ") || !idAt(36, "data") || layout.dataOffset != 44)
    return "hushfind reads the samples from byte 44, after a plain header; in this file they start at byte " +
           std::to_string(layout.dataOffset);
  return "";
}

std::string LevelsText(const LevelsResult& result) {
  if (!result.error.empty()) return "";
  const WavLayout& layout = result.layout;
  const LevelReport& report = result.report;
  std::string text = ForTerminal(result.path) + ": " + SampleFormatName(layout) + " " +
                     std::to_string(ReportedBits(layout)) + "-bit, " + std::to_string(layout.channels) + " ch, " +
                     std::to_string(layout.sampleRate) + " Hz, " + ClockTime(layout.frames, layout.sampleRate) +
                     "\n";
  if (report.measured) {
    text += "  noise floor      " + Decibels(report.noiseFloorDb) + "FS\n";
    text += "  loud level       " + Decibels(report.loudDb) + "FS\n";
  } else {
    text += "  noise floor      none (no window above digital silence)\n";
    text += "  loud level       none\n";
  }
  text += "  suggested        " + Decibels(report.suggestedThresholdDb);
  if (result.hushfindArgs.empty()) {
    text += "  (" + (result.hushfindProblem.empty() ? "hushfind reads only 8- and 16-bit PCM" : result.hushfindProblem) +
            ")\n";
  } else {
    text += "  hushfind";
    for (const std::string& arg : result.hushfindArgs) text += " " + arg;
    text += "\n";
  }
  text += "  digital silence  " + std::to_string(report.digitalSilenceWindows) + " of " +
          std::to_string(report.windows) + " windows\n";

  // Bars from the lowest to the highest bin that holds a window.
  const auto& bins = report.histogram;
  size_t first = kHistogramBins, last = 0;
  uint64_t most = 0;
  for (size_t b = 0; b < kHistogramBins; ++b) {
    if (bins[b] == 0) continue;
    first = std::min(first, b);
    last = b;
    most = std::max(most, bins[b]);
  }
  if (first == kHistogramBins) return text;
  text += "  windows of " + std::to_string(LevelWindowFrames(layout.sampleRate)) + " frames by peak level:\n";
  for (size_t b = first; b <= last; ++b) {
    // Every bin that holds a window shows at least one mark.
    const size_t marks =
        bins[b] == 0 ? 0 : static_cast<size_t>(std::max<uint64_t>(1, (bins[b] * kBarWidth + most / 2) / most));
    text += "  " + BinLabel(b) + " |" + std::string(marks, '#') + std::string(kBarWidth - marks, ' ') + "| " +
            std::to_string(bins[b]) + "\n";
  }
  return text;
}

std::string LevelsJson(const LevelsResult& result) {
  Json object;
  SetPath(object, "path", result.path);
  if (!result.error.empty()) {
    object["error"] = result.error;
  } else {
    const LevelReport& report = result.report;
    object["noise_floor_db"] = report.measured ? Json(Rounded(report.noiseFloorDb)) : Json(nullptr);
    object["loud_db"] = report.measured ? Json(Rounded(report.loudDb)) : Json(nullptr);
    object["suggested_threshold_db"] = report.suggestedThresholdDb;
    object["hushfind_args"] = result.hushfindArgs.empty() ? Json(nullptr) : Json(result.hushfindArgs);
    if (result.hushfindArgs.empty() && !result.hushfindProblem.empty())
      object["hushfind_args_reason"] = result.hushfindProblem;
    object["digital_silence_windows"] = report.digitalSilenceWindows;
    Json histogram = Json::array();
    for (size_t b = 0; b < kHistogramBins; ++b) {
      Json bin;
      bin["db"] = static_cast<int>(kHistogramLowestDb + kHistogramBinDb * static_cast<double>(b));
      bin["windows"] = report.histogram[b];
      histogram.push_back(bin);
    }
    object["histogram"] = histogram;
  }
  SetWarnings(object, result.warnings);
  return JsonLine(object);
}

}  // namespace hush
