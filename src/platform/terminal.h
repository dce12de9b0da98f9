// The terminal: whether a person is watching (progress lines are only for
// a terminal), and how the names it is shown are encoded.
#pragma once

namespace hush {

// True when standard error is a terminal (a console on Windows).
bool StderrIsTerminal();
// The same for standard output.
bool StdoutIsTerminal();

// True where file names are bytes that a terminal reads as UTF-8 (POSIX);
// false where they are text in the system's code page (Windows' ANSI
// names), in which every byte from 0x80 up is a printable character.
bool NamesAreUtf8();

}  // namespace hush
