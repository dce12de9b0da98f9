#include <unistd.h>

#include "terminal.h"

bool StderrIsTerminal() { return isatty(2) == 1; }
