#include "hushkit/common/options/threshold_option.h"

#include <charconv>
#include <cmath>

namespace hush {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool ParseDecimal(const std::string& text, double& out) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return false;  // "+-5": one sign only
  }
  // from_chars would also take "inf", "nan" and hex digits after "0x";
  // only plain decimals get through.
  if (first == last || (*first != '-' && *first != '.' && (*first < '0' || *first > '9'))) return false;
  double value = 0;
  const auto [end, problem] = std::from_chars(first, last, value, std::chars_format::general);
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
    out = Threshold{true, out.db};
    return true;
  }
  std::string number = text;
  if (number.size() >= 2 && EqualsIgnoringCase(number.substr(number.size() - 2), "db")) {
    number.resize(number.size() - 2);
    if (!number.empty() && number.back() == ' ') number.pop_back();
  }
  double db = 0;
  if (!ParseDecimal(number, db)) {
    error = "invalid threshold '" + text + "': expected a level in dB, e.g. -50 or -50dB";
    return false;
  }
  out = Threshold{false, db};
  return true;
}

bool ParseSeconds(const std::string& text, double& out, std::string& error) {
  double seconds = 0;
  if (!ParseDecimal(text, seconds) || seconds < 0) {
    error = "invalid duration '" + text + "': expected seconds, a number of at least 0";
    return false;
  }
  out = seconds;
  return true;
}

}  // namespace hush
