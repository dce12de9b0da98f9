// Runs the end-to-end cases against one built binary:
//   E2E_PROGRAM --binary=PATH [--hushfind=PATH] [--kill-seam=PATH] [--sanitized] [--sample-search=NAME]
//               [--launcher=wine --windows --wineprefix=DIR]
// With --sample-search every run pins that implementation; where this
// processor cannot run it, every case skips, saying so.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/sample_search.h"
#include "support/tool_run.h"

using namespace hush;

namespace {

bool ProcessorRuns(const std::string& name) {
  for (const SampleSearch* search : AvailableSampleSearches()) {
    if (search->name == name) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!ReadToolOptions(argc, argv) && !GTEST_FLAG_GET(list_tests)) {
    std::fprintf(stderr,
                 "usage: %s --binary=PATH [--hushfind=PATH] [--sample-search=NAME] [--launcher=PROGRAM] "
                 "[--windows]\n",
                 argv[0]);
    return 2;
  }
  if (!Tool().sampleSearch.empty() && !ProcessorRuns(Tool().sampleSearch) && !GTEST_FLAG_GET(list_tests)) {
    // In the form CTest takes for a skip.
    std::printf("[  SKIPPED ] this processor cannot run the %s sample search\n", Tool().sampleSearch.c_str());
    return 0;
  }
  return RUN_ALL_TESTS();
}
