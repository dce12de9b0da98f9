// JSON Lines as every command writes them: one compact object per line,
// paths that survive any bytes, and the warnings an input had.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace hush {

using Json = nlohmann::ordered_json;

// `object` as one line of JSON Lines, "\n" included. Bytes that are not
// UTF-8 become U+FFFD instead of failing the whole line.
std::string JsonLine(const Json& object);

// Sets `object[key]` to `path`. A path that is not UTF-8 shows U+FFFD there,
// so `object[key + "_bytes"]` then carries its bytes as lowercase hex, two
// digits a byte, for a script to find the file again.
void SetPath(Json& object, const std::string& key, const std::string& path);

// Lowercase hex, two digits a byte.
std::string HexBytes(const std::string& bytes);
// The bytes of such hex (either case); false when `hex` is not that.
bool BytesOfHex(const std::string& hex, std::string& bytes);

// Sets `object["warnings"]` to the list, when there is any.
void SetWarnings(Json& object, const std::vector<std::string>& warnings);

}  // namespace hush
