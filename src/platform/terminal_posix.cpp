/*
 * Asks isatty about descriptors 1 and 2, and declares names UTF-8.
 */
#include <unistd.h>

#include "platform/terminal.h"

namespace hush {

bool StderrIsTerminal() { return isatty(2) == 1; }

bool StdoutIsTerminal() { return isatty(1) == 1; }

bool NamesAreUtf8() { return true; }

}  // namespace hush
