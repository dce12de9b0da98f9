// Whether a person is watching: progress lines are only for a terminal.
#pragma once

namespace hush {

// True when standard error is a terminal (a console on Windows).
bool StderrIsTerminal();

}  // namespace hush
