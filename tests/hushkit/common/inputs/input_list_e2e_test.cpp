// --files-from (lines and NULs), --shard over every part, and --skip-done
// after a run that died, on the real binary.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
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

// The same, each without the CR the Windows build's standard output puts
// before its line end.
std::vector<std::string> LinesWithoutCr(const std::string& text) {
  std::vector<std::string> lines = LinesOf(text);
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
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

  // 200 takes in stalls.txt with `-` half-way down, and stdin.wav for it:
  // a run whose standard input never comes stalls there, its first reports
  // written out.
  void MakeStallingList() {
    const std::vector<std::string> names = MakeTakes(200);
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) list += (i == 100 ? "-\n" : "") + names[i] + "\n";
    Put("stalls.txt", Bytes(list.begin(), list.end()));
    Put("stdin.wav", Take(9));
  }

  // Runs hushkit with `args` in `work` through a POSIX shell, `tail` (a
  // redirection) after them.
  RunResult KitInShell(const std::vector<std::string>& args, const std::string& tail,
                       RunOptions options = RunOptions()) const {
    std::string command;
    for (const std::string& word : Tool().launcher) command += "'" + word + "' ";
    command += "'" + Tool().binary + "'";
    for (const std::string& word : args) command += " '" + word + "'";
    options.workingDirectory = work;
    return RunProgram({"sh", "-c", "exec " + command + " " + tail}, options);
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
      {{"gaps", "--skip-done", "takes", "takes"}, "--skip-done takes: is a directory"},
      {{"gaps", "--files-from", "takes"}, "--files-from takes: is a directory"},
      {{"gaps", "--skip-done", "-", "--files-from", "-"}, "--skip-done - and --files-from - both want standard input"},
      {{"split", "-o", "p", "--skip-done", "-", "-"}, "--skip-done - and the input - both want standard input"},
      {{"gaps", "--skip-done", "-", "--files-from", "dash.txt"}, "--skip-done - and the input - listed in dash.txt"},
      {{"gaps", "--resume", "out.jsonl", "takes"}, "--resume appends JSON Lines: it needs --format json"},
      {{"gaps", "--format", "json", "--resume", "takes", "takes"}, "--resume takes: is a directory"},
      {{"split", "--format", "json", "-o", "p", "--dry-run", "--resume", "out.jsonl", "takes"}, "--dry-run"},
      {{"gaps"}, "gaps needs at least one PATH, or --files-from FILE"},
      {{"levels", "--files-from", "-", "-"}, "standard input"},
      {{"show", "--files-from", "missing.txt"}, "--files-from missing.txt: cannot open"},
      {{"show", "--null", "a.gap"}, "--null"},
      {{"show"}, "show needs at least one GAPLIST, or --files-from FILE"},
      {{"show", "--files-from", "empty.txt"}, "--files-from empty.txt lists no gap list"},
      {{"show", "--format", "cue", "--files-from", "two.txt"}, "takes exactly one gap list; 2 given"},
  };
  Put("empty.txt", Bytes{'\n', '\n'});
  Put("dash.txt", Bytes{'-', '\n'});
  Put("two.txt", Bytes{'a', '.', 'g', 'a', 'p', '\n', 'b', '.', 'g', 'a', 'p', '\n'});
  for (const auto& c : cases) {
    const RunResult r = Kit(c.args);
    EXPECT_EQ(r.status, 2) << c.args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(work + "/out.jsonl"));
  EXPECT_FALSE(std::filesystem::exists(work + "/p"));
}

// A directory on standard input is said to be one, by every command that
// reads `-`.
TEST_F(InputListEndToEnd, ADirectoryOnStandardInputIsNamed) {
  SKIP_ON_WINDOWS("a directory is redirected by a POSIX shell");
  MakeDirectory("somedir");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"gaps", "-"}, {"levels", "-"}, {"split", "-o", "p", "-"}, {"plot", "-o", "x.svg", "-"}}) {
    const RunResult r = KitInShell(args, "< somedir");
    EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("standard input is a directory"), std::string::npos) << args[0] << ": " << r.err;
    EXPECT_EQ(r.err.find("empty"), std::string::npos) << r.err;
  }
}

// A spool of standard input that meets a full disk (here the file-size
// limit) names the system's reason.
TEST_F(InputListEndToEnd, AFailedSpoolNamesTheSystemsReason) {
  SKIP_ON_WINDOWS("the file-size limit is POSIX");
  Put("long.wav", Mono16(8000, 80000, {{1000, 9000, 0}}));
  RunOptions options;
  options.fileSizeLimit = 4096;
  options.stdinFrom = {"cat", "long.wav"};
  const RunResult r = KitWith({"split", "-o", "pieces", "-"}, options);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write the spool of standard input"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;
}

// A NUL-separated list without --null is refused before anything is done;
// with it, each name is its own input.
TEST_F(InputListEndToEnd, NulsWithoutNullAreAUsageError) {
  const std::vector<std::string> names = MakeTakes(3);
  const std::string list = names[0] + '\0' + names[1] + '\0' + names[2] + '\0';
  Put("nuls", Bytes(list.begin(), list.end()));
  for (const char* from : {"file", "stdin"}) {
    SCOPED_TRACE(from);
    RunOptions options;
    std::vector<std::string> args = {"split", "--format", "json", "-o", "pieces", "--files-from", "nuls"};
    if (std::string(from) == "stdin") {
      args.back() = "-";
      options.stdinFrom = {"cat", "nuls"};
    }
    const RunResult r = KitWith(args, options);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("holds NUL bytes; did you mean --null?"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(work + "/pieces"));
    args.push_back("--null");
    const RunResult withNull = KitWith(args, options);
    EXPECT_EQ(withNull.status, 0) << withNull.err;
    EXPECT_EQ(LinesOf(withNull.out).size(), 3u);
    std::filesystem::remove_all(work + "/pieces");
  }
}

// 300 MB of NULs are empty entries: skipped with one warning, in bounded
// memory.
TEST_F(InputListEndToEnd, AnEndlessListStaysInBoundedMemory) {
  SKIP_ON_WINDOWS("the list comes from head -c");
  MakeTakes(1);
  RunOptions options;
  options.stdinFrom = {"head", "-c", "300000000", "/dev/zero"};
  const RunResult r = KitWith({"gaps", "--null", "--files-from", "-", "takes/take 00.wav"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Kit({"gaps", "takes/take 00.wav"}).out);
  EXPECT_EQ(r.err, "hushkit: --files-from -: skipping its empty entries\n");
  EXPECT_LT(r.peakKib, 100 * 1024) << "peak resident memory, KiB";
}

// A name that is not UTF-8 is found done by its bytes; a name that holds
// U+FFFD where another holds a Latin-1 byte is not.
TEST_F(InputListEndToEnd, SkipDoneComparesTheBytesOfNames) {
  SKIP_ON_WINDOWS("the names are bytes that are not UTF-8");
  MakeDirectory("names");
  const std::string latin = "names/caf\xe9.wav", replaced = "names/caf\xef\xbf\xbd.wav";
  Put(latin, Take(1));
  Put(replaced, Take(2));
  const RunResult first = Kit({"gaps", "--format", "json", latin});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_NE(first.out.find("path_bytes"), std::string::npos) << first.out;
  Put("done.jsonl", Bytes(first.out.begin(), first.out.end()));
  const RunResult rest = Kit({"gaps", "--format", "json", "--skip-done", "done.jsonl", latin, replaced});
  EXPECT_EQ(rest.status, 0) << rest.err;
  EXPECT_EQ(rest.out, Kit({"gaps", "--format", "json", replaced}).out);
  // split's input_bytes too.
  const RunResult pieces = Kit({"split", "--format", "json", "-o", "pieces", latin});
  ASSERT_EQ(pieces.status, 0) << pieces.err;
  ASSERT_NE(pieces.out.find("input_bytes"), std::string::npos) << pieces.out;
  Put("split.jsonl", Bytes(pieces.out.begin(), pieces.out.end()));
  const RunResult again = Kit({"split", "--format", "json", "-o", "pieces", "--skip-done", "split.jsonl", latin});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "");
}

// --skip-done takes an earlier run's JSON Lines only; a missing file is a
// first run.
TEST_F(InputListEndToEnd, SkipDoneTakesJsonLinesOrNothingYet) {
  MakeTakes(2);
  const RunResult csv = Kit({"gaps", "--format", "csv", "takes"});
  Put("out.csv", Bytes(csv.out.begin(), csv.out.end()));
  Put("take.wav", Take(3));
  Put("empty.jsonl", Bytes{});
  for (const char* file : {"out.csv", "take.wav"}) {
    const RunResult r = Kit({"gaps", "--format", "json", "--skip-done", file, "takes"});
    EXPECT_EQ(r.status, 2) << file;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(std::string("--skip-done ") + file + " holds no JSON Lines object"), std::string::npos) << r.err;
  }
  const RunResult all = Kit({"gaps", "--format", "json", "takes"});
  const RunResult missing = Kit({"gaps", "--format", "json", "--skip-done", "missing.jsonl", "takes"});
  EXPECT_EQ(missing.status, 0) << missing.err;
  EXPECT_EQ(missing.out, all.out);
  EXPECT_NE(missing.err.find("--skip-done missing.jsonl: no such file yet; nothing is done yet"), std::string::npos)
      << missing.err;
  const RunResult empty = Kit({"gaps", "--format", "json", "--skip-done", "empty.jsonl", "takes"});
  EXPECT_EQ(empty.out, all.out);
  EXPECT_EQ(empty.err, "");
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
  MakeStallingList();
  const std::vector<std::string> args = {"gaps", "--format", "json", "--jobs", "1", "--files-from", "stalls.txt"};
  RunOptions fed;
  fed.stdinFrom = {"cat", "stdin.wav"};
  const RunResult whole = KitWith(args, fed);
  ASSERT_EQ(whole.status, 0) << whole.err;

  RunOptions stalled;
  stalled.stdinFrom = {"sh", "-c", "exec sleep 60"};
  const std::string out = work + "/died.jsonl";
  stalled.signalWhen = [out] {
    struct stat info {};
    return stat(out.c_str(), &info) == 0 && info.st_size > 0;
  };
  stalled.signal = SIGKILL;
  const RunResult killed = KitInShell(args, "> died.jsonl", stalled);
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

// The README's old recipe, `--skip-done F >> F`, after a run that died
// mid-line would glue the next object to the torn half: refused, with F
// untouched. --resume F cuts the torn line and appends: one valid line per
// input, as one whole run writes them.
TEST_F(InputListEndToEnd, ResumeMendsATornLastLine) {
  MakeTakes(6);
  for (const char* command : {"gaps", "levels", "split"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, "--format", "json", "--files-from", "list.txt"};
    if (std::string(command) == "split") args.insert(args.end(), {"-o", "pieces", "--force"});
    if (std::string(command) == "gaps") args.insert(args.end(), {"--min-silence", "0.05"});
    const RunResult whole = Kit(args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    // FILE's lines end in LF on every system; the Windows build's standard
    // output ends them in CR LF.
    const std::vector<std::string> lines = LinesWithoutCr(whole.out);
    ASSERT_EQ(lines.size(), 6u);
    std::string wholeFile;
    for (const std::string& line : lines) wholeFile += line + "\n";
    const std::string died = lines[0] + "\n" + lines[1] + "\n" + lines[2].substr(0, lines[2].size() / 2);
    Put("out.jsonl", Bytes(died.begin(), died.end()));

    if (!Tool().windows) {  // the recipe's >> is a POSIX shell's
      std::vector<std::string> skipping = args;
      skipping.insert(skipping.end(), {"--skip-done", "out.jsonl"});
      const RunResult recipe = KitInShell(skipping, ">> out.jsonl");
      EXPECT_EQ(recipe.status, 2) << recipe.err;
      EXPECT_NE(recipe.err.find("--resume out.jsonl"), std::string::npos) << recipe.err;
      EXPECT_EQ(Text(ReadBytes(work + "/out.jsonl")), died);
    }

    std::vector<std::string> resume = args;
    resume.insert(resume.end(), {"--resume", "out.jsonl"});
    const RunResult resumed = Kit(resume);
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, "");
    EXPECT_NE(resumed.err.find("out.jsonl: cut a torn last line"), std::string::npos) << resumed.err;
    EXPECT_EQ(Text(ReadBytes(work + "/out.jsonl")), wholeFile);
    // Again: nothing left to do, nothing added.
    const RunResult again = Kit(resume);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(Text(ReadBytes(work + "/out.jsonl")), wholeFile);
  }
  // A first run: the file is made.
  const RunResult first = Kit({"gaps", "--format", "json", "--resume", "new.jsonl", "--files-from", "list.txt"});
  EXPECT_EQ(first.status, 0) << first.err;
  std::string firstFile;
  for (const std::string& line : LinesWithoutCr(Kit({"gaps", "--format", "json", "--files-from", "list.txt"}).out))
    firstFile += line + "\n";
  EXPECT_EQ(Text(ReadBytes(work + "/new.jsonl")), firstFile);
}

// --resume FILE where FILE is one of the run's inputs, by its name or by
// another way to it, would append the results to what the run reads: the
// run is refused and FILE is left as it was (or not made).
TEST_F(InputListEndToEnd, ResumeRefusesAnInput) {
  MakeTakes(2);
  Put("empty.wav", Bytes{});
  Put("earlier.jsonl", Bytes{'{', '}', '\n'});
  const struct {
    std::vector<std::string> args;
    const char* file;
  } cases[] = {
      {{"gaps", "--format", "json", "--resume", "empty.wav", "empty.wav"}, "empty.wav"},
      {{"gaps", "--format", "json", "--resume", "empty.wav", "./takes/../empty.wav", "takes"}, "empty.wav"},
      {{"levels", "--format", "json", "--resume", "earlier.jsonl", "earlier.jsonl"}, "earlier.jsonl"},
      {{"split", "--format", "json", "-o", "p", "--resume", "empty.wav", "empty.wav"}, "empty.wav"},
      {{"split", "--format", "json", "-o", "p", "--resume", "new.wav", "new.wav"}, "new.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 1]);
    const Bytes before = std::filesystem::exists(work + "/" + c.file) ? ReadBytes(work + "/" + c.file) : Bytes{};
    const RunResult r = Kit(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(std::string("--resume ") + c.file + " is one of the inputs"), std::string::npos) << r.err;
    if (std::string(c.file) == "new.wav") {
      EXPECT_FALSE(std::filesystem::exists(work + "/new.wav"));
    } else {
      EXPECT_EQ(ReadBytes(work + "/" + c.file), before);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(work + "/p"));
}

// --resume after a real kill leaves only whole lines; resumed, the file is
// one run's output. A second run that resumes the same file meanwhile is
// refused.
TEST_F(InputListEndToEnd, ResumeAfterARealKill) {
  SKIP_ON_WINDOWS("the run is stopped with a POSIX signal");
  MakeStallingList();
  const std::vector<std::string> args = {"gaps", "--format", "json", "--jobs", "1", "--files-from", "stalls.txt",
                                         "--resume", "out.jsonl"};
  RunOptions stalled;
  stalled.stdinFrom = {"sh", "-c", "exec sleep 60"};
  const std::string out = work + "/out.jsonl";
  RunResult second;
  stalled.signalWhen = [&] {
    struct stat info {};
    if (stat(out.c_str(), &info) != 0 || info.st_size < 4096) return false;
    second = Kit({"levels", "--format", "json", "--resume", "out.jsonl", "takes"});
    return true;
  };
  stalled.signal = SIGKILL;
  const RunResult killed = KitWith(args, stalled);
  ASSERT_EQ(killed.signal, SIGKILL);
  EXPECT_EQ(second.status, 2);
  EXPECT_NE(second.err.find("--resume out.jsonl: another run is appending to it"), std::string::npos) << second.err;
  const std::string died = Text(ReadBytes(out));
  ASSERT_FALSE(died.empty());
  EXPECT_EQ(died.back(), '\n');

  RunOptions fed;
  fed.stdinFrom = {"cat", "stdin.wav"};
  const RunResult rest = KitWith(args, fed);
  EXPECT_EQ(rest.status, 0) << rest.err;
  std::vector<std::string> plain(args.begin(), args.end() - 2);
  const RunResult whole = KitWith(plain, fed);
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(Text(ReadBytes(out)), whole.out);
  EXPECT_LT(died.size(), whole.out.size());
}

// A full disk (here the file-size limit) under --resume: the run says so
// and fails, the line that did not fit is cut off again, and the next
// resume finishes the file.
TEST_F(InputListEndToEnd, ResumeMeetsAFullDisk) {
  SKIP_ON_WINDOWS("the file-size limit is POSIX");
  MakeTakes(12);
  const std::vector<std::string> args = {"gaps", "--format", "json", "--files-from", "list.txt", "--resume", "out.jsonl"};
  RunOptions limited;
  limited.fileSizeLimit = 1000;
  const RunResult full = KitWith(args, limited);
  EXPECT_EQ(full.status, 1) << full.err;
  // "File too large", as messages go: "file too large".
  EXPECT_NE(full.err.find("hushkit: out.jsonl: "), std::string::npos) << full.err;
  EXPECT_NE(full.err.find(std::string(std::strerror(EFBIG)).substr(1)), std::string::npos) << full.err;
  const std::string cut = Text(ReadBytes(work + "/out.jsonl"));
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut.back(), '\n');
  EXPECT_LE(cut.size(), 1000u);
  const RunResult rest = Kit(args);
  EXPECT_EQ(rest.status, 0) << rest.err;
  EXPECT_EQ(rest.err, "");
  EXPECT_EQ(Text(ReadBytes(work + "/out.jsonl")), Kit({"gaps", "--format", "json", "--files-from", "list.txt"}).out);
}

}  // namespace

}  // namespace hush
