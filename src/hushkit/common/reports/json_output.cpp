#include "hushkit/common/reports/json_output.h"

#include "hushkit/common/reports/utf8.h"

namespace hush {

std::string JsonLine(const Json& object) {
  return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string HexBytes(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

void SetPath(Json& object, const std::string& key, const std::string& path) {
  object[key] = path;
  if (!IsValidUtf8(path)) object[key + "_bytes"] = HexBytes(path);
}

void SetWarnings(Json& object, const std::vector<std::string>& warnings) {
  if (!warnings.empty()) object["warnings"] = warnings;
}

}  // namespace hush
