// CSV fields as gaps and show write them.
#include <gtest/gtest.h>

#include "hushkit/common/csv_field.h"

namespace hush {

namespace {

TEST(CsvField, QuotesAsRfc4180Says) {
  EXPECT_EQ(CsvField("plain take.wav"), "plain take.wav");
  EXPECT_EQ(CsvField("a,b.wav"), "\"a,b.wav\"");
  EXPECT_EQ(CsvField("my \"best\".wav"), "\"my \"\"best\"\".wav\"");
  EXPECT_EQ(CsvField("two\nlines.wav"), "\"two\nlines.wav\"");
  EXPECT_EQ(CsvField("cr\r.wav"), "\"cr\r.wav\"");
  EXPECT_EQ(CsvField(""), "");
}

}  // namespace

}  // namespace hush
