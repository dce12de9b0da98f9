#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace hush {

// A temporary tree with the tool installed in tool/ and a separate working
// directory elsewhere/.
class EndToEnd : public testing::Test {
 protected:
  void SetUp() override;

  // Writes `bytes` to `name` below the tool's directory.
  void Put(const std::string& name, const Bytes& bytes) const;
  RunResult Run(const std::vector<std::string>& args, RunOptions options = {}) const;
  // The report line for a gap list below the tool's directory.
  std::string Line(const std::string& gapName, int count) const;
  // Everything in the tool's directory but the tool itself.
  std::map<std::string, Bytes> Files() const;
  std::string Usage() const;

  TempDir root;
  std::string toolDir;  ///< where the tool lives and searches
  std::string workDir;  ///< where it is started from
};

// Stops a case that cannot hold for the Windows build, saying why. The empty
// branch keeps an `else` after it from pairing with the hidden `if`.
#define SKIP_ON_WINDOWS(why) \
  if (!Tool().windows) {           \
  } else                           \
    GTEST_SKIP() << why

// Three gaps at 44.1 kHz: (10,110) (120,161) (171,239) with the defaults;
// only (10,110) with -t500 -s4000.
Bytes ThreeGapTake();
// 16-bit, loud throughout.
Bytes LoudTake();
// 8-bit at 1 kHz with one gap (1,1002) that just passes the default minimum.
Bytes OneGapTake();
// 8-bit at 1 kHz with `gaps` gaps (3i, 3i+2) of one sample each; they need a
// negative minimum.
Bytes ShortGapsTake(int gaps);

}  // namespace hush
