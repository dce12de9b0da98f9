/*
 * Strips a wave description down to the bare layout expected of a piece, and turns one line of
 * split's JSON into paths and frame spans, so that the end-to-end cases compare values rather than
 * text.
 */
#include "hushkit/split/split_e2e_support.h"

#include <nlohmann/json.hpp>


namespace hush {

RiffWave PieceLayout(RiffWave wave) {
  wave.beforeFmt.clear();
  wave.beforeData.clear();
  wave.afterData.clear();
  wave.rf64 = false;
  wave.dataSizeOverride = -1;
  return wave;
}

bool ParsePieces(const std::string& jsonLine, std::vector<PieceLine>& pieces, std::string& error) {
  pieces.clear();
  // With exceptions turned off here, bad JSON comes back as a discarded value.
  const nlohmann::json object = nlohmann::json::parse(jsonLine, nullptr, false);
  if (object.is_discarded() || !object.is_object()) {
    error = "not JSON: " + jsonLine;
    return false;
  }
  if (object.contains("error")) {
    error = object["error"].get<std::string>();
    return false;
  }
  for (const auto& piece : object.at("pieces")) {
    pieces.push_back({piece.at("path").get<std::string>(),
                      {piece.at("start_frame").get<uint64_t>(), piece.at("end_frame").get<uint64_t>()}});
  }
  return true;
}

}  // namespace hush
