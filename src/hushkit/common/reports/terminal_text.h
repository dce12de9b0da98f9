// Names as text for a person: what the text output and the messages on
// standard error show of a file name, so that no name can drive the
// terminal.
#pragma once

#include <string>

namespace hush {

// `text` with every byte that a terminal could take as a control shown as
// `\xHH` (two lowercase hex digits): C0 controls (escape, line breaks, tab
// too) and DEL; where names are UTF-8, also the C1 controls U+0080 to
// U+009F and every byte that is not part of valid UTF-8. Anything else, the
// backslash included, stays as it is.
std::string ForTerminal(const std::string& text);

// The same with the rule for names that are UTF-8 (`utf8`) or code-page
// text, whatever the platform.
std::string ForTerminal(const std::string& text, bool utf8);

}  // namespace hush
