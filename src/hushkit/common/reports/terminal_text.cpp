/*
 * Copies a name from left to right, writing bytes a terminal could act on as hex escapes; plain
 * bytes go one at a time, and valid UTF-8 sequences are copied whole.
 */
#include "hushkit/common/reports/terminal_text.h"

#include "hushkit/common/reports/utf8.h"
#include "platform/terminal.h"

namespace hush {

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  static const char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
}

bool IsC0OrDelete(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

std::string ForTerminal(const std::string& text) { return ForTerminal(text, NamesAreUtf8()); }

std::string ForTerminal(const std::string& text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    // In code-page text, bytes from 0x80 up are copied unchanged, as they may be letters.
    if (byte < 0x80 || !utf8) {
      if (IsC0OrDelete(byte)) {
        AppendEscaped(out, byte);
      } else {
        out += text[at];
      }
      ++at;
      continue;
    }
    const size_t length = Utf8SequenceLength(text, at);
    // C2 85 decodes to U+0085 and is escaped as \xc2\x85; C2 A0 is copied.
    const bool c1 = length == 2 && Utf8CodePoint(text, at, length) <= 0x9F;
    if (length == 0 || c1) {
      // A stray byte, or the first of a C1 control's two.
      const size_t count = length == 0 ? 1 : length;
      for (size_t k = 0; k < count; ++k) AppendEscaped(out, static_cast<unsigned char>(text[at + k]));
      // Past a stray byte only one is skipped, so E2 41 gives \xe2, then A.
      at += count;
      continue;
    }
    out.append(text, at, length);
    at += length;
  }
  return out;
}

}  // namespace hush
