// Linked into hushfind_kill_seam only, the tool's test build: with
// HUSHFIND_KILL_AFTER_CUT=N in the environment, the run dies the Nth time a
// gap list has been cut and not yet written, as a kill would leave it.
#include <csignal>
#include <cstdlib>

#include "platform/platform.h"

namespace hush {

namespace {

void DieAtTheChosenCut() {
  static long cuts = 0;
  const char* chosen = std::getenv("HUSHFIND_KILL_AFTER_CUT");
  if (chosen == nullptr || ++cuts != std::atol(chosen)) return;
#ifdef SIGKILL
  std::raise(SIGKILL);
#endif
  // Where there is no SIGKILL: no flush, no handlers, nothing written after.
  std::_Exit(137);
}

const bool installed = (gBetweenCutAndWrite = &DieAtTheChosenCut, true);

}  // namespace

}  // namespace hush
