// Fields of the CSV that `gaps` and `show` write.
#pragma once

#include <string>

namespace hush {

// A CSV field, quoted as RFC 4180 says when it holds a comma, a quote or a
// line break; otherwise as it is.
std::string CsvField(const std::string& text);

}  // namespace hush
