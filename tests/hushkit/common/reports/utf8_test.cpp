// Where valid UTF-8 sequences start, against sequences written out by hand.
#include <gtest/gtest.h>

#include <string>

#include "hushkit/common/reports/utf8.h"

namespace hush {

namespace {

// A length of 0 means that no valid sequence starts there. The refused cases sit close to the
// limits: f4 90 80 80 would be U+110000, and c1 bf would be U+007F, which fits in one byte.
TEST(Utf8, SequenceLengthsAndWhatIsNotUtf8) {
  const struct {
    const char* what;
    std::string text;
    size_t length;
  } cases[] = {
      {"ASCII", "a", 1},
      {"two bytes", "\xc3\xa9", 2},
      {"three bytes", "\xe2\x82\xac", 3},
      {"four bytes", "\xf0\x9f\x8e\xb5", 4},
      {"last code point", "\xf4\x8f\xbf\xbf", 4},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 0},
      {"overlong two", "\xc1\xbf", 0},
      {"overlong three", "\xe0\x9f\xbf", 0},
      {"surrogate", "\xed\xb0\x80", 0},
      {"lone continuation", "\x80", 0},
      {"cut off", "\xe2\x82", 0},
      {"bad continuation", "\xc3\x28", 0},
      {"0xFF", "\xff", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8SequenceLength(c.text, 0), c.length) << c.what;
    // Each text is meant as a single sequence, so it is valid as a whole exactly when that
    // sequence covers it.
    EXPECT_EQ(IsValidUtf8(c.text), c.length == c.text.size()) << c.what;
  }
  // The last argument is the length of the sequence. The payload bits of e2 82 ac are 2, 02 and
  // 2c, and 0x2000 + 0x80 + 0x2c = 0x20AC.
  EXPECT_EQ(Utf8CodePoint("\xe2\x82\xac", 0, 3), 0x20ACu);
  EXPECT_EQ(Utf8CodePoint("\xc2\x9b", 0, 2), 0x9Bu);
  EXPECT_TRUE(IsValidUtf8(""));
  // A good start is not enough: the stray byte comes last.
  EXPECT_FALSE(IsValidUtf8("ok\xe9"));
}

}  // namespace

}  // namespace hush
