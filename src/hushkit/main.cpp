#include <cstdlib>
#include <string>

#include "engine/sample_search.h"
#include "hushkit/cli.h"
#include "hushkit/common/diagnostics.h"
#include "hushkit/common/exit_status.h"

int main(int argc, char** argv) {
  // A pinned sample search that cannot be had is refused before anything
  // runs, so a benchmark or test never times the wrong one unawares.
  const hush::SampleSearchChoice& search = hush::ChosenSampleSearch();
  if (!search.problem.empty()) {
    hush::ReportUsageError(std::string(hush::kSampleSearchVariable) + "=" + std::getenv(hush::kSampleSearchVariable) +
                           ": " + search.problem);
    return hush::kExitUsageError;
  }
  return hush::RunHushkit(argc, argv);
}
