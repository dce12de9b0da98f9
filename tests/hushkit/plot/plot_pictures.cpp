/*
 * Runs outside programs through RunProgram for the plot tests: one function only learns whether a
 * program starts and exits 0, the other runs the Python probe in a given directory and parses its
 * standard output as JSON.
 */
#include "hushkit/plot/plot_pictures.h"

#include <gtest/gtest.h>

#include "support/tool_run.h"

#ifndef HUSHKIT_PLOT_PROBE
#error "HUSHKIT_PLOT_PROBE must name tests/hushkit/plot/plot_probe.py"
#endif

namespace hush {

bool Available(const std::string& program, const std::string& versionFlag) {
  RunOptions options;
  options.workingDirectory = "/";
  const RunResult r = RunProgram({program, versionFlag}, options);
  return r.started && r.status == 0;
}

nlohmann::json ProbePicture(const std::string& directory, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"python3", HUSHKIT_PLOT_PROBE};
  words.insert(words.end(), args.begin(), args.end());
  RunOptions options;
  options.workingDirectory = directory;
  const RunResult r = RunProgram(words, options);
  // EXPECT, not ASSERT: a fatal assertion's bare return does not compile in a function that
  // returns a value.
  EXPECT_EQ(r.status, 0) << r.err;
  return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json::object();
}

}  // namespace hush
