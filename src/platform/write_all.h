// The one loop that writes a whole buffer to an open platform handle, for
// the platform's own files: short writes are retried, and a write that puts
// nothing is a failure rather than a hang.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hush {

// False when a write fails, with errno (POSIX) or the last error (Windows) set.
bool WriteAll(intptr_t handle, const unsigned char* bytes, size_t length);

}  // namespace hush
