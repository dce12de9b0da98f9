// UTF-8 as file names and text carry it: where a valid sequence starts and
// how long it is, so that names that are not UTF-8 can be shown or kept
// byte for byte.
#pragma once

#include <cstddef>
#include <string>

namespace hush {

// Length of the valid UTF-8 sequence at `text[at]`, or 0 when none starts
// there. Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
size_t Utf8SequenceLength(const std::string& text, size_t at);

// The code point of the valid sequence of `length` bytes at `text[at]`.
unsigned Utf8CodePoint(const std::string& text, size_t at, size_t length);

// True when all of `text` is valid UTF-8.
bool IsValidUtf8(const std::string& text);

}  // namespace hush
