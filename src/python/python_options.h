// The module's keyword arguments, turned into the command line's detection
// options by the same parsers (DetectionOptionRows), so that a bad value is
// refused in the command line's words.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "hushkit/common/options/detection_options.h"

namespace hush {

// A Python error of its own kind, raised from C++: ValueError, TypeError,
// OSError (with errno) or the module's FormatError.
struct PythonError {
  enum class Kind { kValue, kType, kOs, kFormat };
  Kind kind;            ///< which exception
  std::string message;  ///< its text
  int code = 0;         ///< kOs: errno, 0 for none
  std::string path;     ///< kOs: the file's name, empty for none
};

PythonError ValueError(const std::string& message);
PythonError TypeError(const std::string& message);
PythonError FormatError(const std::string& message);
PythonError OsError(int code, const std::string& message, const std::string& path);

// Sets option `row` (its name on the command line, e.g. "--min-silence")
// of `into` from `value`, a number, a string as the command line takes it
// ("500ms", "-40dB", "auto") or, for "--channels", a channel number or a
// sequence of them. None leaves the default. The message of a refusal
// starts with `keyword`, the argument's name. Throws PythonError.
void SetDetectionOption(const char* row, const char* keyword, const pybind11::handle& value, DetectionOptions& into);

// `jobs`: None for the number of cores (0), else a whole number of threads
// from 1 to 1024. Throws PythonError.
unsigned JobsValue(const pybind11::handle& value);

// The value as the command line would have it: numbers in Python's own
// shortest form ("0.5", "1e-05", "nan"), a string as it is. Throws
// PythonError (a TypeError) for anything else, naming `keyword`.
std::string OptionText(const char* keyword, const pybind11::handle& value);

}  // namespace hush
