// What gaps and show write for names no terminal or sheet should take as
// they are: control characters shown as \xHH in the text and on stderr,
// names that are not UTF-8 kept in hex in JSON, warnings in the JSON object,
// and cue sheets that refuse what they cannot hold.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"
#include "support/riff_fixture.h"

namespace hush {

namespace {

using Json = nlohmann::json;

// 2 s at 8 kHz, loud for 0.5 s then silent, whose data chunk claims far
// more than the file holds: a warning, and one gap.
Bytes CutShort() {
  RiffWave wave = WaveOf(1, 16, 1, 8000);
  wave.dataSizeOverride = 0x7FFFFFF0;
  std::vector<int64_t> values(16000, 0);
  for (size_t i = 0; i < 4000; ++i) values[i] = 5000;
  return RiffWaveFile(wave, PackInts(values, 16));
}

const char kWarning[] = "data chunk claims 2147483632 bytes, but the file holds 32000; using the 16000 whole frames present";

bool HasControlByte(const std::string& text) {
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\n' && c != '\r') || b == 0x7F) return true;
  }
  return false;
}

TEST_F(HushkitEndToEnd, ControlCharactersOfANameReachTheTerminalEscaped) {
  SKIP_ON_WINDOWS("Windows file names cannot hold control characters");
  const std::string name = "a\x1b[2J\x07\tb.wav", shown = "a\\x1b[2J\\x07\\x09b.wav";
  Put(name, CutShort());
  const RunResult text = Kit({"gaps", name});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, Lines(shown + ": pcm 16-bit, 1 ch, 8000 Hz, 0:00:02.000, 1 gap\n"
                                    "  0:00:00.500  0:00:02.000  0:00:01.500\n"));
  EXPECT_EQ(text.err, Lines("hushkit: " + shown + ": " + kWarning + "\n"));
  // A directory argument, and a name the tool found in it.
  MakeDirectory("d\x1b");
  Put("d\x1b/x\x1b.wav", CutShort());
  const RunResult found = Kit({"gaps", "d\x1b"});
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.out.rfind("d\\x1b/x\\x1b.wav: pcm", 0), 0u) << found.out;
  EXPECT_FALSE(HasControlByte(found.out + found.err)) << found.out << found.err;
  // JSON keeps the name: its control characters are JSON escapes.
  const RunResult json = Kit({"gaps", "--format", "json", name});
  EXPECT_EQ(json.status, 0);
  const Json object = Json::parse(json.out);
  EXPECT_EQ(object["path"], name);
  EXPECT_FALSE(object.contains("path_bytes")) << "the name is UTF-8";
  EXPECT_FALSE(HasControlByte(json.out)) << json.out;
}

TEST_F(HushkitEndToEnd, AnArgumentThatNamesNothingIsShownEscapedToo) {
  const RunResult r = Kit({"gaps", "no\x1b]0;title\x07.wav"});
  EXPECT_EQ(r.status, 1);
  // Windows takes no control characters in a name at all.
  const std::string reason = Tool().windows ? "cannot open: not a valid file name" : "no such file or directory";
  EXPECT_EQ(r.err, Lines("hushkit: no\\x1b]0;title\\x07.wav: " + reason + "\n"));
  const RunResult usage = Kit({"gaps", "--threshold", "\x1b[5m", "take.wav"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("\\x1b[5m"), std::string::npos) << usage.err;
  EXPECT_FALSE(HasControlByte(usage.err)) << usage.err;
}

TEST_F(HushkitEndToEnd, JsonKeepsANameThatIsNotUtf8InHexAndCarriesTheWarnings) {
  SKIP_ON_WINDOWS("wine turns a name that is not UTF-8 into another name");
  const std::string name = "caf\xe9.wav";
  Put(name, CutShort());
  const RunResult json = Kit({"gaps", "--format", "json", name});
  EXPECT_EQ(json.status, 0) << json.err;
  const Json object = Json::parse(json.out);
  EXPECT_EQ(object["path"], "caf\xef\xbf\xbd.wav");
  EXPECT_EQ(object["path_bytes"], "636166e92e776176");
  EXPECT_EQ(object["warnings"], Json::array({kWarning}));
  // The hex gives the name back, byte for byte: a script finds the file.
  std::string bytes;
  const std::string hex = object["path_bytes"];
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  EXPECT_EQ(ReadBytes(work + "/" + bytes), CutShort());
  // Text shows the stray byte escaped.
  const RunResult text = Kit({"gaps", name});
  EXPECT_EQ(text.out.rfind("caf\\xe9.wav: pcm", 0), 0u) << text.out;
  EXPECT_EQ(text.err, Lines("hushkit: caf\\xe9.wav: " + std::string(kWarning) + "\n"));
}

TEST_F(HushkitEndToEnd, JsonOfShowCarriesTheWarningsAndTheBytesOfEachPath) {
  SKIP_ON_WINDOWS("wine turns a name that is not UTF-8 into another name");
  Put("t\xff.wav", CutShort());
  Put("t\xff.gap", Bytes{});
  const RunResult json = Kit({"show", "--format", "json", "--wav", "t\xff.wav", "t\xff.gap"});
  EXPECT_EQ(json.status, 0) << json.err;
  const Json object = Json::parse(json.out);
  EXPECT_EQ(object["gap_list_bytes"], "74ff2e676170");
  EXPECT_EQ(object["wav_bytes"], "74ff2e776176");
  EXPECT_EQ(object["warnings"], Json::array({kWarning}));
}

// 8 Hz, loud except for 4-frame pauses every 16 frames: `pauses` inner
// silences of 0.5 s, so pauses + 1 tracks.
Bytes Pauses(size_t pauses, uint64_t extraFrames = 0) {
  std::vector<QuietRun> runs;
  for (size_t i = 0; i < pauses; ++i) runs.push_back({16 * i + 8, 16 * i + 12, 0});
  return Mono16(8, 16 * pauses + 8 + extraFrames, runs);
}

TEST_F(HushkitEndToEnd, CueSheetsRefuseWhatTheyCannotHold) {
  Put("t98.wav", Pauses(98));
  Put("t99.wav", Pauses(99));
  // One pause that ends at 6000 s, at 100:00:00, one frame past 99:59:74.
  Put("long.wav", Mono16(8, 6001 * 8, {{8, 6000 * 8, 0}}));
  Put("late.wav", Mono16(8, 6001 * 8, {{8, 5999 * 8, 0}}));
  const struct {
    const char* file;
    int status;
    std::string err;
  } cases[] = {
      {"t98.wav", 0, ""},
      {"t99.wav", 1, "hushkit: t99.wav: a cue sheet holds at most 99 tracks, and these silences give 100\n"},
      {"long.wav", 1, "hushkit: long.wav: a cue sheet's times end at 99:59:74, and track 2 would start at 100:00:00\n"},
      {"late.wav", 0, ""},
  };
  for (const auto& c : cases) {
    const RunResult r = Kit({"gaps", "--format", "cue", c.file});
    EXPECT_EQ(r.status, c.status) << c.file;
    EXPECT_EQ(r.err, Lines(c.err)) << c.file;
    if (c.status != 0) {
      EXPECT_EQ(r.out, "") << c.file;
    }
  }
  const RunResult last = Kit({"gaps", "--format", "cue", "t98.wav"});
  EXPECT_NE(last.out.find(Lines("  TRACK 99 AUDIO\n")), std::string::npos) << last.out;
  const RunResult late = Kit({"gaps", "--format", "cue", "late.wav"});
  EXPECT_NE(late.out.find(Lines("    INDEX 01 99:59:00\n")), std::string::npos) << late.out;
}

TEST_F(HushkitEndToEnd, CueSheetsRefuseANameThatWouldBreakTheFileLine) {
  SKIP_ON_WINDOWS("Windows file names cannot hold quotes or line breaks");
  const struct {
    std::string name, shown, reason;
  } cases[] = {
      {"my \"best\".wav", "my \"best\".wav", "its name holds a double quote, which ends the FILE line's name"},
      {"two\nlines.wav", "two\\x0alines.wav", "its name holds a line break, which would end the FILE line"},
      {"cr\r.wav", "cr\\x0d.wav", "its name holds a line break, which would end the FILE line"},
      {"esc\x1b.wav", "esc\\x1b.wav", "its name holds a control character"},
  };
  for (const auto& c : cases) {
    Put(c.name, Pauses(2));
    const RunResult r = Kit({"gaps", "--format", "cue", c.name});
    EXPECT_EQ(r.status, 1) << c.shown;
    EXPECT_EQ(r.out, "") << c.shown;
    EXPECT_EQ(r.err, Lines("hushkit: " + c.shown + ": a cue sheet cannot name this file: " + c.reason + "\n"));
    // Other formats still take the file.
    EXPECT_EQ(Kit({"gaps", "--format", "json", c.name}).status, 0) << c.shown;
  }
}

}  // namespace

}  // namespace hush
