// hushkit's command line: parses argv and runs the chosen command.
#pragma once

namespace hush {

// The exit status of the whole run.
int RunHushkit(int argc, char** argv);

}  // namespace hush
