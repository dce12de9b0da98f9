// One output file written whole, as plot and review write theirs: under a
// temporary name, then renamed, never over one of the run's inputs, and
// removed again if an interrupt comes while it is written.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace hush {

// Writes `bytes` as `path`; an existing file of that name is replaced only
// with `replace`, and only when it is a regular file none of `inputs`.
// An interrupt before the file is named ends the process as it would have,
// once the temporary file is gone and the old file kept; one after it is
// dropped (DropLateInterrupts). False, with `error` set, when nothing was
// written.
bool WriteWholeFile(const std::string& path, const std::string& bytes, bool replace,
                    const std::vector<FileIdentity>& inputs, std::string& error);

}  // namespace hush
