// JSON Lines as the commands write them: compact lines, paths that keep
// their bytes, warnings where there were any.
#include <gtest/gtest.h>

#include <string>

#include "hushkit/common/reports/json_output.h"

namespace hush {

namespace {

TEST(JsonOutput, APathThatIsNotUtf8AlsoCarriesItsBytesInHex) {
  // A path in valid UTF-8 gets no second field, control characters included, as JSON escapes
  // those. In the surrogate case each of the three bytes is replaced by its own U+FFFD. The last
  // case has a byte below 0x10, whose hex must keep its leading zero: "0f".
  const struct {
    const char* what;
    std::string path;
    std::string line;
  } cases[] = {
      {"ASCII", "take.wav", "{\"path\":\"take.wav\"}\n"},
      {"UTF-8", "caf\xc3\xa9.wav", "{\"path\":\"caf\xc3\xa9.wav\"}\n"},
      {"a control character is still UTF-8", "a\x1b.wav", "{\"path\":\"a\\u001b.wav\"}\n"},
      {"Latin-1", "caf\xe9.wav", "{\"path\":\"caf\xef\xbf\xbd.wav\",\"path_bytes\":\"636166e92e776176\"}\n"},
      {"a lone continuation byte", "\x80", "{\"path\":\"\xef\xbf\xbd\",\"path_bytes\":\"80\"}\n"},
      {"a surrogate", "\xed\xa0\x80", "{\"path\":\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\",\"path_bytes\":\"eda080\"}\n"},
      {"every high nibble", "\xff\x0f", "{\"path\":\"\xef\xbf\xbd\\u000f\",\"path_bytes\":\"ff0f\"}\n"},
  };
  for (const auto& c : cases) {
    Json object;
    SetPath(object, "path", c.path);
    EXPECT_EQ(JsonLine(object), c.line) << c.what;
  }
}

TEST(JsonOutput, TheBytesFieldIsNamedAfterItsPath) {
  Json object;
  // The second field takes the path's key with "_bytes" added and follows directly after it. The
  // valid path under "wav" gets none, although the object already has one for "input".
  SetPath(object, "input", "\xfe.wav");
  SetPath(object, "wav", "ok.wav");
  EXPECT_EQ(JsonLine(object), "{\"input\":\"\xef\xbf\xbd.wav\",\"input_bytes\":\"fe2e776176\",\"wav\":\"ok.wav\"}\n");
}

TEST(JsonOutput, WarningsOnlyWhereThereWereAny) {
  Json none;
  none["path"] = "a.wav";
  // An empty list adds no key, rather than an empty array.
  SetWarnings(none, {});
  EXPECT_EQ(JsonLine(none), "{\"path\":\"a.wav\"}\n");
  Json two;
  two["path"] = "a.wav";
  SetWarnings(two, {"data size 10 is past the end", "second"});
  EXPECT_EQ(JsonLine(two), "{\"path\":\"a.wav\",\"warnings\":[\"data size 10 is past the end\",\"second\"]}\n");
}

}  // namespace

}  // namespace hush
