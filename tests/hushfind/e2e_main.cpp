// Runs the end-to-end cases against one built binary:
//   hushfind_e2e_tests --binary=PATH [--sanitized] [--launcher=wine --windows --wineprefix=DIR]
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/tool_run.h"

using namespace hush;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ToolUnderTest& tool = Tool();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--binary=", 0) == 0) tool.binary = arg.substr(9);
    if (arg.rfind("--launcher=", 0) == 0) tool.launcher.push_back(arg.substr(11));
    if (arg == "--windows") tool.windows = true;
    if (arg == "--sanitized") tool.sanitized = true;
    if (arg.rfind("--wineprefix=", 0) == 0) setenv("WINEPREFIX", arg.substr(13).c_str(), 1);
  }
  // Wine's own diagnostics would land in the stderr the cases check.
  setenv("WINEDEBUG", "-all", 1);
  if (tool.binary.empty() && !GTEST_FLAG_GET(list_tests)) {
    std::fprintf(stderr, "usage: %s --binary=PATH [--launcher=PROGRAM] [--windows]\n", argv[0]);
    return 2;
  }
  return RUN_ALL_TESTS();
}
