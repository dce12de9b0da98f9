// `hushkit gaps --events`: one input, a file or a stream, read front to
// back, with each silence's start and end written as a JSON line the moment
// it is certain.
#pragma once

#include "hushkit/gaps/gaps_command.h"

namespace hush {

// Exit status: 0 the input was read to its end, 1 it failed, 2 usage error;
// a SIGINT or SIGTERM ends the run as the signal does, after the silence it
// cut short is closed.
int RunGapsEvents(const GapsOptions& options);

}  // namespace hush
