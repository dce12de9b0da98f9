// CSV fields as gaps and show write them.
#include <gtest/gtest.h>

#include "hushkit/common/reports/csv_field.h"

namespace hush {

namespace {

TEST(CsvField, QuotesAsRfc4180Says) {
  const struct {
    const char* field;
    const char* written;
  } cases[] = {
      {"plain take.wav", "plain take.wav"}, {"a,b.wav", "\"a,b.wav\""},
      {"my \"best\".wav", "\"my \"\"best\"\".wav\""}, {"two\nlines.wav", "\"two\nlines.wav\""},
      {"cr\r.wav", "\"cr\r.wav\""}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.field), c.written) << c.field;
}

}  // namespace

}  // namespace hush
