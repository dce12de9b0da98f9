// hushkit's exit statuses, the same for every command; scripts rely on them.
#pragma once

namespace hush {

constexpr int kExitHandled = 0;      ///< every input was handled
constexpr int kExitInputFailed = 1;  ///< at least one input (or output) failed; the others were handled
constexpr int kExitUsageError = 2;   ///< the command line cannot be run; nothing was read or written

}  // namespace hush
