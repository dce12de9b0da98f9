/*
 * Turns option text into a threshold, a duration or a whole number. ParseThreshold and
 * ParseSeconds cut any unit off a copy of the text and hand the rest to ParseDecimal, so both
 * share one rule for what a number is. The parsers keep no state between calls, and each writes
 * its result only once the whole text has passed.
 */
#include "hushkit/common/options/threshold_option.h"

#include <charconv>
#include <cmath>

namespace hush {

namespace {

// Changes A to Z alone, so the result does not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool ParseWholeNumber(const std::string& text, uint64_t low, uint64_t high, uint64_t& out) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit rather than at the end, as this bounds the next step: with a high
    // of 64, "100" goes 1, 10, 100 and stops.
    if (value > high) return false;  // and value × 10 stays below 2^64
  }
  if (value < low) return false;
  out = value;
  return true;
}

bool ParseDecimal(const std::string& text, double& out) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars takes no leading '+', so it is stepped over here.
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return false;  // "+-5": one sign only
  }
  // from_chars would also take "inf", "nan" and hex digits after "0x";
  // only plain decimals get through.
  if (first == last || (*first != '-' && *first != '.' && (*first < '0' || *first > '9'))) return false;
  double value = 0;
  const auto [end, problem] = std::from_chars(first, last, value, std::chars_format::general);
  // "-inf" passes the first-character check and is stopped by isfinite; "5x" and "5 " leave `end`
  // short of `last`.
  if (problem != std::errc() || end != last || !std::isfinite(value)) return false;
  out = value == 0 ? 0.0 : value;  // no "-0" in the output
  return true;
}

bool ParseThreshold(const std::string& text, bool allowAuto, Threshold& out, std::string& error) {
  if (EqualsIgnoringCase(text, "auto")) {
    if (!allowAuto) {
      error = "the threshold `auto` is not available here; give a level in dB, e.g. -50";
      return false;
    }
    // The level already in `out` is carried over, not reset to the default.
    out = Threshold{true, out.db};
    return true;
  }
  std::string number = text;
  // An amplitude in percent of full scale, as sox takes it: 1% is -40 dB.
  if (!number.empty() && number.back() == '%') {
    number.pop_back();
    double percent = 0;
    if (!ParseDecimal(number, percent) || !(percent > 0) || percent > 100) {
      error = "invalid threshold '" + text + "': expected an amplitude above 0% and at most 100%, e.g. 1%";
      return false;
    }
    out = Threshold{false, 20 * std::log10(percent / 100)};
    return true;
  }
  // dB, and dBFS as hushkit itself prints levels.
  for (const char* unit : {"dbfs", "db"}) {
    const size_t length = std::char_traits<char>::length(unit);
    if (number.size() >= length && EqualsIgnoringCase(number.substr(number.size() - length), unit)) {
      number.resize(number.size() - length);
      if (!number.empty() && number.back() == ' ') number.pop_back();
      // One unit at most comes off: "-50dBdBFS" becomes "-50dB", which ParseDecimal then refuses.
      break;
    }
  }
  double db = 0;
  if (!ParseDecimal(number, db)) {
    error = "invalid threshold '" + text + "': expected a level in dB, e.g. -50 or -50dB";
    return false;
  }
  out = Threshold{false, db};
  // The two are still equal only when no unit was cut off.
  out.bareNumber = number == text;
  return true;
}

bool ParseSeconds(const std::string& text, double& out, std::string& error) {
  // Seconds, or with a unit: 500ms, 0.5s.
  std::string number = text;
  double scale = 1;
  // "ms" has to be tried before "s": otherwise "500ms" would lose its last letter and "500m" would
  // be refused. Here it gives 500 / 1000 = 0.5.
  if (number.size() >= 2 && EqualsIgnoringCase(number.substr(number.size() - 2), "ms")) {
    number.resize(number.size() - 2);
    scale = 1000;
  } else if (!number.empty() && Lower(number.back()) == 's') {
    number.pop_back();
  }
  double value = 0;
  if (!ParseDecimal(number, value) || value < 0) {
    error = "invalid duration '" + text + "': expected seconds, a number of at least 0 (or 500ms, 0.5s)";
    return false;
  }
  out = value / scale;
  return true;
}

}  // namespace hush
