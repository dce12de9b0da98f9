// The pauses that `hushkit gaps --format json` (or `show --format json`)
// reports, read back from its JSON for the end-to-end cases.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>
#include <vector>

namespace hush {

struct FoundGap {
  uint64_t start;  ///< first frame of the pause
  uint64_t end;    ///< frame just past it
  bool operator==(const FoundGap& o) const { return start == o.start && end == o.end; }
};

inline std::ostream& operator<<(std::ostream& out, const FoundGap& f) {
  return out << "[" << f.start << ", " << f.end << ")";
}

// The pauses of the "gaps" array of `object`, in its order.
inline std::vector<FoundGap> GapsOf(const nlohmann::json& object) {
  std::vector<FoundGap> gaps;
  for (const nlohmann::json& gap : object["gaps"])
    gaps.push_back({gap["start_frame"].get<uint64_t>(), gap["end_frame"].get<uint64_t>()});
  return gaps;
}

}  // namespace hush
