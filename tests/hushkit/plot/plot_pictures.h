// What the plot cases share: whether a helper program runs here, and
// plot_probe.py's reading of a picture.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace hush {

// True when `program versionFlag` starts and exits 0.
bool Available(const std::string& program, const std::string& versionFlag = "--version");

// plot_probe.py with `args`, run in `directory`: its JSON, or an empty
// object (and a failed expectation) when it fails.
nlohmann::json ProbePicture(const std::string& directory, const std::vector<std::string>& args);

}  // namespace hush
