// --files-from (lines and NULs), --shard over every part, and --skip-done
// after a run that died, on the real binary.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"

namespace hush {

namespace {

// Take `i`: 1 s at 8 kHz with a silence of (i % 4 + 1) × 0.1 s in the middle
// of it, so that each file's report differs.
Bytes Take(int i) {
  const uint64_t quiet = static_cast<uint64_t>(i % 4 + 1) * 800;
  return Mono16(8000, 8000, {{4000 - quiet / 2, 4000 + quiet / 2, 0}});
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class InputListEndToEnd : public HushkitEndToEnd {
 protected:
  // `count` takes named "take NN.wav" in "takes", listed in list.txt.
  std::vector<std::string> MakeTakes(int count) {
    MakeDirectory("takes");
    std::vector<std::string> names;
    std::string list;
    for (int i = 0; i < count; ++i) {
      const std::string name = std::string("takes/take ") + (i < 10 ? "0" : "") + std::to_string(i) + ".wav";
      Put(name, Take(i));
      names.push_back(name);
      list += name + "\n";
    }
    Put("list.txt", Bytes(list.begin(), list.end()));
    return names;
  }
};

TEST_F(InputListEndToEnd, FilesFromReadsLinesOrNulsAsTheArgumentsWouldBe) {
  const std::vector<std::string> names = MakeTakes(3);
  MakeDirectory("more");
  Put("more/x.wav", Take(7));
  const RunResult direct = Kit({"gaps", "--min-silence", "0.05", names[0], names[1], names[2], "more"});
  ASSERT_EQ(direct.status, 0) << direct.err;
  const struct {
    const char* name;
    std::string list;
    std::vector<std::string> options;
  } cases[] = {
      {"lines", names[0] + "\n" + names[1] + "\n\n" + names[2] + "\nmore\n", {}},
      {"CRLF lines without the last end", names[0] + "\r\n" + names[1] + "\r\n" + names[2] + "\r\nmore", {}},
      {"NULs", names[0] + '\0' + names[1] + '\0' + names[2] + '\0' + '\0' + "more" + '\0', {"--null"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("paths", Bytes(c.list.begin(), c.list.end()));
    std::vector<std::string> args = {"gaps", "--min-silence", "0.05", "--files-from", "paths"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = Kit(args);
    EXPECT_EQ(r.out, direct.out);
    EXPECT_EQ(r.status, 0) << r.err;
    // From standard input, after a PATH given as an argument.
    std::vector<std::string> piped = {"gaps", "--min-silence", "0.05", names[0], "--files-from", "-"};
    piped.insert(piped.end(), c.options.begin(), c.options.end());
    RunOptions options;
    options.stdinFrom = {"cat", "paths"};
    const RunResult fromStdin = KitWith(piped, options);
    EXPECT_EQ(fromStdin.out, Kit({"gaps", "--min-silence", "0.05", names[0], names[0], names[1], names[2], "more"}).out);
  }
  // levels and split take lists too.
  const RunResult levels = Kit({"levels", "--format", "json", "--files-from", "list.txt"});
  EXPECT_EQ(LinesOf(levels.out).size(), 3u) << levels.err;
  const RunResult split = Kit({"split", "--format", "json", "--min-silence", "0.05", "-o", "pieces", "--files-from", "list.txt"});
  EXPECT_EQ(LinesOf(split.out).size(), 3u) << split.err;
  EXPECT_EQ(split.status, 0) << split.err;
}

// show takes its gap lists from a list as well, in the order listed after
// those given as arguments; names with spaces included.
TEST_F(InputListEndToEnd, ShowTakesGapListsFromAList) {
  MakeDirectory("lists");
  std::vector<std::string> gapLists;
  for (int i = 0; i < 3; ++i) {
    const std::string stem = std::string("lists/take ") + std::to_string(i);
    Put(stem + ".wav", Take(i));
    const uint32_t start = 100 + 10 * static_cast<uint32_t>(i);
    Put(stem + ".gap", GapListBytes({{start, start + 200}}));
    gapLists.push_back(stem + ".gap");
  }
  const RunResult direct = Kit({"show", "--format", "json", gapLists[0], gapLists[1], gapLists[2]});
  ASSERT_EQ(direct.status, 0) << direct.err;
  ASSERT_EQ(LinesOf(direct.out).size(), 3u) << direct.out;
  const struct {
    const char* name;
    std::string list;
    std::vector<std::string> options;
  } cases[] = {
      {"lines", gapLists[1] + "\n\n" + gapLists[2] + "\n", {}},
      {"CRLF lines without the last end", gapLists[1] + "\r\n" + gapLists[2], {}},
      {"NULs", gapLists[1] + '\0' + gapLists[2] + '\0', {"--null"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("gap lists", Bytes(c.list.begin(), c.list.end()));
    std::vector<std::string> args = {"show", "--format", "json", gapLists[0], "--files-from", "gap lists"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = Kit(args);
    EXPECT_EQ(r.out, direct.out);
    EXPECT_EQ(r.status, 0) << r.err;
    // From standard input, the list alone.
    std::vector<std::string> piped = {"show", "--format", "json", "--files-from", "-"};
    piped.insert(piped.end(), c.options.begin(), c.options.end());
    RunOptions options;
    options.stdinFrom = {"cat", "gap lists"};
    const RunResult fromStdin = KitWith(piped, options);
    EXPECT_EQ(fromStdin.out, Kit({"show", "--format", "json", gapLists[1], gapLists[2]}).out);
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
  }
}

TEST_F(InputListEndToEnd, ListAndUsageErrorsNameTheirOption) {
  MakeTakes(2);
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"gaps", "--files-from", "missing.txt"}, "--files-from missing.txt: cannot open"},
      {{"gaps", "--null", "takes"}, "--null"},
      {{"gaps", "--shard", "3/3", "takes"}, "--shard: K/N needs 0 <= K < N"},
      {{"gaps", "--shard", "x", "takes"}, "--shard: 'x' is not K/N"},
      {{"gaps", "--skip-done", "missing.jsonl", "takes"}, "--skip-done missing.jsonl"},
      {{"gaps"}, "gaps needs at least one PATH, or --files-from FILE"},
      {{"levels", "--files-from", "-", "-"}, "standard input"},
      {{"show", "--files-from", "missing.txt"}, "--files-from missing.txt: cannot open"},
      {{"show", "--null", "a.gap"}, "--null"},
      {{"show"}, "show needs at least one GAPLIST, or --files-from FILE"},
      {{"show", "--files-from", "empty.txt"}, "--files-from empty.txt lists no gap list"},
      {{"show", "--format", "cue", "--files-from", "two.txt"}, "takes exactly one gap list; 2 given"},
  };
  Put("empty.txt", Bytes{'\n', '\n'});
  Put("two.txt", Bytes{'a', '.', 'g', 'a', 'p', '\n', 'b', '.', 'g', 'a', 'p', '\n'});
  for (const auto& c : cases) {
    const RunResult r = Kit(c.args);
    EXPECT_EQ(r.status, 2) << c.args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST_F(InputListEndToEnd, ShardsJoinedAreOneRunByteForByte) {
  MakeTakes(11);
  for (const char* format : {"json", "csv", "text"}) {
    const RunResult whole = Kit({"gaps", "--min-silence", "0.05", "--format", format, "--files-from", "list.txt"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    for (int n : {1, 3, 7, 13}) {
      std::string joined;
      for (int k = 0; k < n; ++k) {
        const RunResult part = Kit({"gaps", "--min-silence", "0.05", "--format", format, "--files-from", "list.txt",
                                    "--shard", std::to_string(k) + "/" + std::to_string(n)});
        EXPECT_EQ(part.status, 0) << part.err;
        joined += part.out;
      }
      EXPECT_EQ(joined, whole.out) << format << ", N = " << n;
    }
  }
  // A directory expands first, then is cut.
  const RunResult whole = Kit({"gaps", "--format", "json", "takes"});
  std::string joined;
  for (int k = 0; k < 3; ++k) joined += Kit({"gaps", "--format", "json", "--shard", std::to_string(k) + "/3", "takes"}).out;
  EXPECT_EQ(joined, whole.out);
}

TEST_F(InputListEndToEnd, SkipDoneContinuesARunThatDied) {
  MakeTakes(12);
  const RunResult whole = Kit({"gaps", "--format", "json", "--files-from", "list.txt"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::vector<std::string> lines = LinesOf(whole.out);
  ASSERT_EQ(lines.size(), 12u);
  // Died after five objects and half of the sixth; an error object for the
  // fourth does not count as done.
  std::string died;
  for (int i = 0; i < 5; ++i) died += (i == 3 ? std::string("{\"path\":\"takes/take 03.wav\",\"error\":\"x\"}") : lines[static_cast<size_t>(i)]) + "\n";
  died += lines[5].substr(0, lines[5].size() / 2);
  Put("died.jsonl", Bytes(died.begin(), died.end()));
  const RunResult rest = Kit({"gaps", "--format", "json", "--files-from", "list.txt", "--skip-done", "died.jsonl"});
  EXPECT_EQ(rest.status, 0) << rest.err;
  std::string expected = lines[3] + "\n";
  for (size_t i = 5; i < lines.size(); ++i) expected += lines[i] + "\n";
  EXPECT_EQ(rest.out, expected);
  // Nothing left once all is done.
  Put("all.jsonl", Bytes(whole.out.begin(), whole.out.end()));
  EXPECT_EQ(Kit({"gaps", "--format", "json", "--files-from", "list.txt", "--skip-done", "all.jsonl"}).out, "");
}

TEST_F(InputListEndToEnd, SkipDoneAfterARealKill) {
  SKIP_ON_WINDOWS("the run is stopped with a POSIX signal");
  // Standard input half-way down the list: the run stalls there, with the
  // reports before it partly written out, and is killed.
  const std::vector<std::string> names = MakeTakes(200);
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) list += (i == 100 ? "-\n" : "") + names[i] + "\n";
  Put("stalls.txt", Bytes(list.begin(), list.end()));
  Put("stdin.wav", Take(9));
  const std::vector<std::string> args = {"gaps", "--format", "json", "--jobs", "1", "--files-from", "stalls.txt"};
  RunOptions fed;
  fed.stdinFrom = {"cat", "stdin.wav"};
  const RunResult whole = KitWith(args, fed);
  ASSERT_EQ(whole.status, 0) << whole.err;

  std::string command;
  for (const std::string& word : Tool().launcher) command += "'" + word + "' ";
  command += "'" + Tool().binary + "'";
  for (const std::string& word : args) command += " '" + word + "'";
  RunOptions stalled;
  stalled.workingDirectory = work;
  stalled.stdinFrom = {"sh", "-c", "exec sleep 60"};
  const std::string out = work + "/died.jsonl";
  stalled.signalWhen = [out] {
    struct stat info {};
    return stat(out.c_str(), &info) == 0 && info.st_size > 0;
  };
  stalled.signal = SIGKILL;
  const RunResult killed = RunProgram({"sh", "-c", "exec " + command + " > died.jsonl"}, stalled);
  ASSERT_EQ(killed.signal, SIGKILL);
  const std::string died = Text(ReadBytes(out));
  ASSERT_NE(died.find('\n'), std::string::npos);

  std::vector<std::string> resume = args;
  resume.insert(resume.end(), {"--skip-done", "died.jsonl"});
  const RunResult rest = KitWith(resume, fed);
  EXPECT_EQ(rest.status, 0) << rest.err;
  // The whole lines of the dead run, then the rest: the whole run.
  const size_t wholeLines = died.rfind('\n') + 1;
  EXPECT_LT(wholeLines, whole.out.size());
  EXPECT_EQ(died.substr(0, wholeLines) + rest.out, whole.out);
}

}  // namespace

}  // namespace hush
