#include "hushkit/review/review_page.h"

#include <cmath>
#include <vector>
#include <nlohmann/json.hpp>

#include "hushkit/review/review_assets.h"

namespace hush {

namespace {

using Json = nlohmann::ordered_json;

std::string HtmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// JSON inside a <script> element. Any "<" there could start "</script" or
// "<!--<script", which ends the element early or keeps it open to the page's
// end; "&" and ">" go too, so no markup survives. U+2028 and U+2029 end a
// line in older script engines. Each can only stand inside a string, where
// the \u form means the same character.
std::string ScriptSafe(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// An envelope value in ten-thousandths of full scale. v × 10000 is exact in
// a double for every stored format, so every build writes the same digits.
long Scaled(double value) {
  const double clamped = value < -1.0 ? -1.0 : value > 1.0 ? 1.0 : value;
  return std::lround(clamped * 10000.0);
}

Json EnvelopeJson(const Envelope& envelope) {
  Json lanes = Json::array();
  for (unsigned lane = 0; lane < envelope.lanes; ++lane) {
    Json mins = Json::array(), maxs = Json::array();
    for (uint32_t column = 0; column < envelope.columns; ++column) {
      const ValueExtremes& e = envelope.At(lane, column);
      if (!e.HasValues() && !e.nonFinite) {
        mins.push_back(nullptr);
        maxs.push_back(nullptr);
      } else if (e.nonFinite && !e.HasValues()) {
        mins.push_back(-10000);
        maxs.push_back(10000);
      } else {
        mins.push_back(e.nonFinite ? -10000 : Scaled(e.min));
        maxs.push_back(e.nonFinite ? 10000 : Scaled(e.max));
      }
    }
    lanes.push_back({{"min", mins}, {"max", maxs}});
  }
  return {{"columns", envelope.columns}, {"scale", 10000}, {"lanes", lanes}};
}

std::string DataJson(const ReviewData& data) {
  Json silences = Json::array();
  for (const FrameRun& run : data.silences) silences.push_back({run.start, run.end});
  Json object;
  object["name"] = data.name;
  object["command_path"] = data.commandPath;
  object["sample_rate"] = data.sampleRate;
  object["frames"] = data.frames;
  object["channels"] = data.channels;
  // The options the page tunes, from their table: its script names and
  // defaults them from here, and reads the run's values by their keys. The
  // run holds every option review takes, so the page follows how frames
  // were measured too.
  Json options = Json::array();
  Json run = {{"threshold_auto", data.automatic}};
  for (const DetectionOptionRow& row : DetectionOptionRows()) {
    if ((row.takes & kReviewCommand) == 0) continue;
    if (row.tuned) {
      options.push_back({{"name", row.name},
                         {"key", row.jsonKey},
                         {"default", std::stod(row.defaultText)},
                         {"always", row.onEveryCommandLine}});
    }
    if (row.value != nullptr) run[row.jsonKey] = row.value(data.detection);
  }
  object["options"] = options;
  object["run"] = run;
  object["silences"] = silences;
  object["envelope"] = EnvelopeJson(data.envelope);
  object["peaks"] = {{"window_frames", data.windowFrames},
                     {"lanes", data.peakLanes},
                     {"coding",
                      "base64; one byte per window and lane, window-major; byte k: the window's peak is at least "
                      "-k/2 dBFS and below -k/2 + 0.5 dBFS; 0: at or above 0 dBFS; 201: below -100 dBFS"},
                     {"data", Base64(data.peaks.data(), data.peaks.size())}};
  if (data.detection.rms) {
    object["rms"] = {{"coding",
                      "base64; one byte per peak window, the RMS of every channel's values in it, coded as the peaks"},
                     {"data", Base64(data.rmsCodes.data(), data.rmsCodes.size())}};
  }
  return ScriptSafe(object.dump(-1, ' ', false, Json::error_handler_t::replace));
}

struct Slot {
  const char* key;    ///< as it stands in the template, e.g. "@NAME@"
  std::string value;  ///< what replaces it
};

// The template with each key replaced, in one pass, so that a value that
// holds a key's text stays as it is.
std::string Filled(const std::string& text, const std::vector<Slot>& slots) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = text.find('@', i);
    if (at == std::string::npos) break;
    out.append(text, i, at - i);
    bool found = false;
    for (const Slot& slot : slots) {
      const std::string key = slot.key;
      if (text.compare(at, key.size(), key) == 0) {
        out += slot.value;
        i = at + key.size();
        found = true;
        break;
      }
    }
    if (!found) {
      out += '@';
      i = at + 1;
    }
  }
  out.append(text, i, std::string::npos);
  return out;
}

}  // namespace

std::string Base64(const unsigned char* bytes, size_t length) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < length) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (i + 1 < length ? uint32_t{bytes[i + 1]} << 8 : 0u);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < length ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string ReviewPage(const ReviewData& data) {
  return Filled(kReviewPageTemplate, {{"@DATA@", DataJson(data)},
                                      {"@AUDIO@", HtmlEscaped(data.audioUrl)},
                                      {"@OPTIONS@", HtmlEscaped(data.optionsText)},
                                      {"@SUMMARY@", HtmlEscaped(data.summary)},
                                      {"@NAME@", HtmlEscaped(data.name)}});
}

}  // namespace hush
