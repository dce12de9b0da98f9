// What plot and review, which write one file through the same output
// checks, do with a file already under the output's name.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "hushkit/hushkit_fixture.h"

namespace hush {

// `refused`, a run without --force, stopped with status 1 and said why, and
// `output` (below `work`) still holds `kept`.
inline void ExpectExistingOutputKept(const RunResult& refused, const std::string& work, const std::string& output,
                                     const Bytes& kept) {
  EXPECT_EQ(refused.status, 1) << output;
  EXPECT_EQ(refused.out, "") << output;
  EXPECT_EQ(refused.err, Lines("hushkit: " + output + ": already exists; --force replaces it\n"));
  EXPECT_EQ(ReadBytes(work + "/" + output), kept) << output;
}

}  // namespace hush
