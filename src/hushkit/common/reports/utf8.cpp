/*
 * Validates and decodes UTF-8 one sequence at a time: the lead byte gives the length, the
 * following bytes are checked, and only then is the value decoded and tested.
 */
#include "hushkit/common/reports/utf8.h"

namespace hush {

namespace {

unsigned char Byte(const std::string& text, size_t at) { return static_cast<unsigned char>(text[at]); }

}  // namespace

size_t Utf8SequenceLength(const std::string& text, size_t at) {
  const unsigned char lead = Byte(text, at);
  size_t length = 0;
  unsigned min = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end of a cut-off sequence.
  if (at + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((Byte(text, at + k) & 0xC0) != 0x80) return 0;
  }
  const unsigned code = Utf8CodePoint(text, at, length);
  // E0 80 80 passes the byte checks but decodes to 0, below 0x800; ED A0 80 gives the surrogate
  // 0xD800.
  if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

unsigned Utf8CodePoint(const std::string& text, size_t at, size_t length) {
  if (length <= 1) return Byte(text, at);
  // Two bytes leave the mask 0x1F: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
  unsigned code = Byte(text, at) & (0xFFu >> (length + 1));
  for (size_t k = 1; k < length; ++k) code = code << 6 | (Byte(text, at + k) & 0x3Fu);
  return code;
}

bool IsValidUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace hush
