/*
 * Turns text into one CSV field, copying it byte by byte between quotes only when needed.
 */
#include "hushkit/common/reports/csv_field.h"

namespace hush {

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // An inner quote is doubled so it cannot end the field: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace hush
