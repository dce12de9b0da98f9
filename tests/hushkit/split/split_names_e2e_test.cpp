// What split writes of names: piece lines with control characters shown as
// \xHH, JSON with the bytes of names that are not UTF-8, and the warnings.
#include <nlohmann/json.hpp>

#include <string>

#include "hushkit/hushkit_fixture.h"

namespace hush {

namespace {

using Json = nlohmann::json;

// 3 s at 8 kHz with one pause in the middle: two pieces.
Bytes TwoPieces() { return Mono16(8000, 24000, {{10000, 16000, 0}}); }

TEST_F(HushkitEndToEnd, SplitShowsPieceNamesEscapedAndKeepsThemInJson) {
  SKIP_ON_WINDOWS("Windows file names cannot hold control characters or bytes that are not UTF-8 under wine");
  Put("a\x1b\xe9.wav", TwoPieces());
  const RunResult text = Kit({"split", "a\x1b\xe9.wav"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.rfind("a\\x1b\\xe9-001.wav  0:00:00.000", 0), 0u) << text.out;
  EXPECT_NE(text.out.find(Lines("\na\\x1b\\xe9-002.wav  ")), std::string::npos) << text.out;
  EXPECT_EQ(ReadBytes(work + "/a\x1b\xe9-001.wav").size(), 44u + 2 * (10000 + 1600)) << "the piece keeps 0.2 s";

  const RunResult json = Kit({"split", "--force", "--format", "json", "a\x1b\xe9.wav"});
  ASSERT_EQ(json.status, 0) << json.err;
  const Json object = Json::parse(json.out);
  EXPECT_EQ(object["input_bytes"], "611be92e776176");
  EXPECT_EQ(object["pieces"][1]["path_bytes"], "611be92d3030322e776176");
  EXPECT_FALSE(object.contains("warnings"));
}

}  // namespace

}  // namespace hush
