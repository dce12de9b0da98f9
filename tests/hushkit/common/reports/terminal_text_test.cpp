// What the text output and the messages show of a file name: control
// characters as \xHH, everything else as it is.
#include <gtest/gtest.h>

#include <string>

#include "hushkit/common/reports/terminal_text.h"

namespace hush {

namespace {

TEST(ForTerminal, ShowsEveryControlByteEscapedAndKeepsTheRest) {
  const struct {
    const char* what;
    std::string name;
    std::string utf8;      // where names are UTF-8 (POSIX)
    std::string codePage;  // where names are code-page text (Windows)
  } cases[] = {
      {"plain", "take 1.wav", "take 1.wav", "take 1.wav"},
      {"escape sequence", "a\x1b[31mred.wav", "a\\x1b[31mred.wav", "a\\x1b[31mred.wav"},
      {"line feed and return", "a\nb\r.wav", "a\\x0ab\\x0d.wav", "a\\x0ab\\x0d.wav"},
      {"tab", "a\tb", "a\\x09b", "a\\x09b"},
      {"bell and delete", std::string("\x07x\x7f"), "\\x07x\\x7f", "\\x07x\\x7f"},
      {"a NUL byte", std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
      {"UTF-8 letters", "caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x8e\xb5.wav", "caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x8e\xb5.wav",
       "caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x8e\xb5.wav"},
      {"C1 control CSI in UTF-8", "a\xc2\x9b" "2Jb", "a\\xc2\\x9b" "2Jb", "a\xc2\x9b" "2Jb"},
      {"the last C1 and the first letter after", "\xc2\x9f\xc2\xa0", "\\xc2\\x9f\xc2\xa0", "\xc2\x9f\xc2\xa0"},
      {"Latin-1 byte, not UTF-8", "caf\xe9.wav", "caf\\xe9.wav", "caf\xe9.wav"},
      {"8-bit CSI byte", "a\x9b" "2J", "a\\x9b" "2J", "a\x9b" "2J"},
      {"cut-off sequence at the end", "a\xe2\x80", "a\\xe2\\x80", "a\xe2\x80"},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf", "\xc0\xaf"},
      {"backslashes of a Windows path stay", "C:\\takes\\a.wav", "C:\\takes\\a.wav", "C:\\takes\\a.wav"},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ForTerminal(c.name, true), c.utf8) << c.what;
    EXPECT_EQ(ForTerminal(c.name, false), c.codePage) << c.what;
  }
}

}  // namespace

}  // namespace hush
