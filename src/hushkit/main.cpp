#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "engine/sample_search.h"
#include "hushkit/cli.h"
#include "hushkit/common/reports/diagnostics.h"
#include "hushkit/common/reports/exit_status.h"
#include "hushkit/common/outputs/standard_output.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  hush::GuardStandardStreams();
  hush::IgnoreFileSizeSignal();
  // A pinned sample search that cannot be had is refused before anything
  // runs, so a benchmark or test never times the wrong one unawares.
  const hush::SampleSearchChoice& search = hush::ChosenSampleSearch();
  if (!search.problem.empty()) {
    hush::ReportUsageError(std::string(hush::kSampleSearchVariable) + "=" + std::getenv(hush::kSampleSearchVariable) +
                           ": " + search.problem);
    return hush::kExitUsageError;
  }
  int status = hush::kExitInputFailed;
  try {
    status = hush::RunHushkit(argc, argv);
  } catch (const std::system_error& e) {
    // Threads that cannot be created are left out where they are started;
    // this is what is left: nothing could run at all.
    hush::ReportUsageError(std::string("cannot run: ") + e.what());
  } catch (const std::bad_alloc&) {
    hush::ReportUsageError("cannot run: out of memory");
  } catch (const std::exception& e) {
    hush::ReportUsageError(std::string("cannot run: ") + e.what());
  }
  return hush::StandardOutput::Finish(status);
}
