/*
 * Turns keyword arguments into the text a user would have typed, then lets the command line's own
 * parsers judge it, so both accept the same values. A wrong argument is thrown as a PythonError
 * that names its keyword, and the module turns that into a Python exception. None is passed over
 * and keeps the default.
 */
#include "python/python_options.h"

#include <pybind11/pybind11.h>

#include "hushkit/common/options/threshold_option.h"

namespace py = pybind11;

namespace hush {

PythonError ValueError(const std::string& message) { return PythonError{PythonError::Kind::kValue, message, 0, ""}; }
PythonError TypeError(const std::string& message) { return PythonError{PythonError::Kind::kType, message, 0, ""}; }
PythonError FormatError(const std::string& message) { return PythonError{PythonError::Kind::kFormat, message, 0, ""}; }
PythonError OsError(int code, const std::string& message, const std::string& path) {
  return PythonError{PythonError::Kind::kOs, message, code, path};
}

namespace {

std::string TypeName(const py::handle& value) { return py::str(py::type::handle_of(value).attr("__name__")); }

bool IsBool(const py::handle& value) {
  // numpy's bool is no subclass of bool, but a flag is no level either.
  return PyBool_Check(value.ptr()) || TypeName(value) == "bool_";
}

}  // namespace

std::string OptionText(const char* keyword, const py::handle& value) {
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (!IsBool(value)) {
    // Tried before the float branch, so 3 gives "3" and not "3.0"; NumPy's integers come this way
    // too.
    if (PyIndex_Check(value.ptr())) return py::str(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())));
    if (PyFloat_Check(value.ptr()) || py::hasattr(value, "__float__")) {
      const double number = value.cast<double>();
      // repr gives the shortest text that reads back as the same double, so no precision is lost
      // on the way to the parser.
      return py::repr(py::float_(number));
    }
  }
  throw TypeError(std::string(keyword) + " takes a number or a string, not " + TypeName(value));
}

void SetDetectionOption(const char* row, const char* keyword, const py::handle& value, DetectionOptions& into) {
  if (value.is_none()) return;
  const DetectionOptionRow* option = FindDetectionOption(row);
  std::string text;
  // A str is iterable too, so it is ruled out first; otherwise "1-4" would be taken apart into
  // characters.
  if (std::string(row) == "--channels" && !py::isinstance<py::str>(value) && py::isinstance<py::iterable>(value)) {
    // [1, 3] is "1,3"; the list's own parser checks each number.
    for (const py::handle item : value) {
      if (!text.empty()) text += ",";
      text += OptionText(keyword, item);
    }
    if (text.empty()) throw ValueError(std::string(keyword) + ": no channel given");
  } else {
    text = OptionText(keyword, value);
  }
  std::string error;
  if (text.empty()) {
    throw ValueError(std::string(keyword) + " needs a value; it was given an empty one");
  }
  if (!option->parse(text, into, error)) throw ValueError(std::string(keyword) + ": " + error);
  // Reached only after a successful parse, so `given` lists the options that were set and not
  // those left as None.
  into.given.push_back(row);
}

unsigned JobsValue(const py::handle& value) {
  // 0 can stand for "not given" because the parser below accepts nothing under 1.
  if (value.is_none()) return 0;
  const std::string text = OptionText("jobs", value);
  uint64_t number = 0;
  // The command line's words for --jobs.
  if (!ParseWholeNumber(text, 1, 1024, number)) {
    throw ValueError("jobs: '" + text + "' is not a whole number of threads from 1 to 1024");
  }
  return static_cast<unsigned>(number);
}

}  // namespace hush
