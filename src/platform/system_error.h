// The system's own words for an error code, for the platform layer's
// messages: errno on POSIX, GetLastError() on Windows.
#pragma once

#include <cstdint>
#include <string>

namespace hush {

// Without a trailing period or line break.
std::string SystemErrorText(uint32_t code);

}  // namespace hush
