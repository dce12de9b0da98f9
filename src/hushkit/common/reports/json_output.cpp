/*
 * Builds the JSON pieces that reports share, and turns bytes into hex and back so that a path of
 * any bytes survives.
 */
#include "hushkit/common/reports/json_output.h"

#include "hushkit/common/reports/utf8.h"

namespace hush {

std::string JsonLine(const Json& object) {
  // The -1 keeps the object on one line, and line breaks inside strings come out escaped. Without
  // `replace`, dump would throw on bad UTF-8.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string HexBytes(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Unsigned, so that a byte such as 0xE9 indexes digits 14 and 9 ("e9") and not a negative
    // place.
    const unsigned char b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

bool BytesOfHex(const std::string& hex, std::string& bytes) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  // An odd length leaves `bytes` as it was; a bad digit later leaves the part decoded so far.
  bytes.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

void SetPath(Json& object, const std::string& key, const std::string& path) {
  object[key] = path;
  if (!IsValidUtf8(path)) object[key + "_bytes"] = HexBytes(path);
}

void SetWarnings(Json& object, const std::vector<std::string>& warnings) {
  if (!warnings.empty()) object["warnings"] = warnings;
}

}  // namespace hush
