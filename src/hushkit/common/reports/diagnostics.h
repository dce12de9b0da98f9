// Messages on standard error, one line each, in the form
// `hushkit: PATH: reason` (or `hushkit: reason` for usage errors), with
// control characters of names shown as `\xHH` (see terminal_text.h).
#pragma once

#include <exception>
#include <string>

namespace hush {

// An input that could not be handled.
void ReportError(const std::string& path, const std::string& reason);
// Something repaired or worth knowing; the input was still handled.
void ReportWarning(const std::string& path, const std::string& reason);
// A command line that cannot be run.
void ReportUsageError(const std::string& reason);

// Why an input failed when its work threw `failure`: "out of memory" for
// an allocation, else what the exception says.
std::string FailureReason(const std::exception& failure);

}  // namespace hush
