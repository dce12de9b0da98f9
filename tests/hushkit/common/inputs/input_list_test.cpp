// Lists of paths, shards and the outputs of earlier runs, worked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "hushkit/common/inputs/input_list.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace hush {

namespace {

using Paths = std::vector<std::string>;

// The paths of a whole list, fed to the splitter at once.
Paths SplitWhole(const std::string& bytes, bool nul) {
  // SplitWhole gives the whole list in one Feed. Finish must follow, because a last path without a
  // line end is still held by the splitter and only then reaches paths.
  PathListSplitter splitter(nul);
  Paths paths;
  std::string error;
  EXPECT_TRUE(splitter.Feed(bytes.data(), bytes.size(), paths, error)) << error;
  splitter.Finish(paths);
  return paths;
}

// In line mode a CR before the line end is dropped and empty lines give no path. In NUL mode only
// the NUL separates, so a newline or a CR stays part of the path. The cases holding NULs pass an
// explicit length, since a plain literal would stop at the first one: 7 + 1 + 7 + 1 = 16 bytes.
TEST(InputList, SplitsAtLineEndsOrNuls) {
  const struct {
    std::string bytes;
    bool nul;
    Paths paths;
  } cases[] = {
      {"a.wav\nb.wav\n", false, {"a.wav", "b.wav"}},
      {"a.wav\nb.wav", false, {"a.wav", "b.wav"}},
      {"a.wav\r\nday 1/b c.wav\r\n", false, {"a.wav", "day 1/b c.wav"}},
      {"\n\na.wav\n\n\nb.wav\n\n", false, {"a.wav", "b.wav"}},
      {"", false, {}},
      {std::string("a\nb.wav\0c d.wav\0", 16), true, {"a\nb.wav", "c d.wav"}},
      {std::string("\0\0x.wav", 7), true, {"x.wav"}},
      {std::string("x.wav\r\0", 7), true, {"x.wav\r"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitWhole(c.bytes, c.nul), c.paths) << c.bytes;
}

TEST(InputList, ParsesShards) {
  const struct {
    const char* text;
    bool ok;
    uint64_t k, n;
    // A fragment the error must contain; it is compared only for texts that are refused.
    const char* says;
  } cases[] = {
      {"0/1", true, 0, 1, ""},       {"6/7", true, 6, 7, ""},        {"12/100", true, 12, 100, ""},
      {"7/7", false, 0, 0, "0 <= K < N"}, {"1/0", false, 0, 0, "1 <= N"}, {"a/b", false, 0, 0, "K/N"},
      {"-1/3", false, 0, 0, "K/N"},   {"3", false, 0, 0, "K/N"},       {"", false, 0, 0, "K/N"},
      {"1/2/3", false, 0, 0, "K/N"},  {"0/99999999", false, 0, 0, "1 <= N"},
  };
  // K counts from 0, so 6/7 is the last shard of seven and 7/7 is out of range. N has an upper
  // bound as well as a lower one: 0/99999999 is refused with the message that also covers 1/0.
  for (const auto& c : cases) {
    Shard shard;
    std::string error;
    EXPECT_EQ(ParseShard(c.text, shard, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(shard.index, c.k);
      EXPECT_EQ(shard.count, c.n);
    } else {
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
  }
}

TEST(InputList, ShardsCoverTheListInOrder) {
  // ⌊K·10/3⌋ = 0, 3, 6, 10 and ⌊K·10/7⌋ = 0, 1, 2, 4, 5, 7, 8, 10.
  const struct {
    uint64_t total, count;
    std::vector<size_t> sizes;
  } cases[] = {
      {10, 1, {10}}, {10, 3, {3, 3, 4}}, {10, 7, {1, 1, 2, 1, 2, 1, 2}}, {2, 3, {0, 1, 1}},
      {0, 7, {0, 0, 0, 0, 0, 0, 0}}, {1, 3, {0, 0, 1}},
  };
  // Shard K runs from ⌊K·total/count⌋ up to, not including, ⌊(K+1)·total/count⌋. Two entries in
  // three shards give the bounds 0, 0, 1, 2 and so the sizes 0, 1, 1: with fewer entries than
  // shards some are empty, which is no error.
  for (const auto& c : cases) {
    std::vector<int> all;
    for (uint64_t i = 0; i < c.total; ++i) all.push_back(static_cast<int>(i));
    std::vector<int> joined;
    for (uint64_t k = 0; k < c.count; ++k) {
      const std::vector<int> part = TakeShard(all, Shard{k, c.count});
      EXPECT_EQ(part.size(), c.sizes[k]) << c.total << " in " << c.count << ", part " << k;
      joined.insert(joined.end(), part.begin(), part.end());
    }
    // Right sizes alone would not show a skipped or repeated entry. Joined in order of K, the
    // shards must give back the list itself.
    EXPECT_EQ(joined, all);
  }
}

// A path counts as done if its line is a whole JSON object without "error", named by either "path"
// or "input". So b.wav is left to be tried again, and so is g.wav, whose line was torn. Lines that
// are not objects are passed over without failing the read.
TEST(InputList, DonePathsAreObjectsWithoutAnError) {
  TempDir dir;
  const std::string text =
      "{\"path\":\"a.wav\",\"gaps\":[]}\n"
      "{\"path\":\"b.wav\",\"error\":\"cannot open\"}\n"
      "{\"input\":\"c.wav\",\"pieces\":[]}\n"
      "not json\n"
      "[\"d.wav\"]\n"
      "{\"path\":\"day 1/e f.wav\",\"gaps\":[]}\r\n"
      "{\"path\":\"g.wav\",\"ga";  // a run that died mid-line
  WriteBytes(dir / "out.jsonl", Bytes(text.begin(), text.end()));
  std::set<std::string> done;
  std::string error;
  ASSERT_TRUE(ReadDonePaths(dir / "out.jsonl", done, error)) << error;
  EXPECT_EQ(done, (std::set<std::string>{"a.wav", "c.wav", "day 1/e f.wav"}));
  // A stray CR after the last line end is no torn object: the line before
  // it counts.
  const std::string cr = "{\"path\":\"a.wav\"}\n\r";
  WriteBytes(dir / "cr.jsonl", Bytes(cr.begin(), cr.end()));
  std::set<std::string> beforeCr;
  ASSERT_TRUE(ReadDonePaths(dir / "cr.jsonl", beforeCr, error)) << error;
  EXPECT_EQ(beforeCr, (std::set<std::string>{"a.wav"}));
  // A missing file: nothing is done yet.
  bool missing = false;
  std::set<std::string> none;
  // A missing file is reported through the flag while the call still succeeds, so a first run can
  // name an output that does not exist yet.
  EXPECT_TRUE(ReadDonePaths(dir / "missing.jsonl", none, error, &missing));
  EXPECT_TRUE(missing);
  EXPECT_TRUE(none.empty());
  // Text without any object is no earlier output.
  WriteBytes(dir / "out.csv", Bytes{'p', 'a', 't', 'h', '\n', 'a', '.', 'w', 'a', 'v', '\n'});
  // Unlike a missing file, one that has content but no object fails the read, and the error names
  // the option that pointed at it.
  EXPECT_FALSE(ReadDonePaths(dir / "out.csv", none, error));
  EXPECT_NE(error.find("--skip-done"), std::string::npos) << error;
}

// Fed in pieces cut anywhere, the splitter gives the paths of the whole;
// a NUL inside a line is refused.
TEST(InputList, TheSplitterTakesTheListInPieces) {
  const struct {
    std::string bytes;
    bool nul;
    Paths paths;
  } cases[] = {
      {"a.wav\r\nb c.wav\n\nd.wav", false, {"a.wav", "b c.wav", "d.wav"}},
      {std::string("a.wav\0\0b\nc.wav\0", 15), true, {"a.wav", "b\nc.wav"}},
      {"\n\n\n", false, {}},
  };
  for (const auto& c : cases) {
    // Every piece size from one byte to the whole list is tried. With 6 bytes the first case is
    // cut between the CR and its newline, so the splitter has to carry the CR over to the next
    // Feed to drop it.
    for (size_t piece = 1; piece <= c.bytes.size(); ++piece) {
      PathListSplitter splitter(c.nul);
      Paths paths;
      std::string error;
      for (size_t at = 0; at < c.bytes.size(); at += piece) {
        ASSERT_TRUE(splitter.Feed(c.bytes.data() + at, std::min(piece, c.bytes.size() - at), paths, error)) << error;
      }
      // Called once, after the last piece: calling it between pieces would end a path at the cut.
      splitter.Finish(paths);
      EXPECT_EQ(paths, c.paths) << piece;
    }
  }
  PathListSplitter lines(false);
  Paths paths;
  std::string error;
  const std::string nuls("a.wav\0b.wav\0", 12);
  EXPECT_FALSE(lines.Feed(nuls.data(), nuls.size(), paths, error));
  // Entries are numbered from 1 in the message.
  EXPECT_EQ(error, "entry 1 holds NUL bytes; did you mean --null?");
  PathListSplitter blanks(false);
  // The two leading newlines are counted as empty entries, though they yield no paths.
  EXPECT_TRUE(blanks.Feed("\n\na\n", 4, paths, error));
  EXPECT_EQ(blanks.EmptyEntries(), 2u);
  // One byte over the limit and no line end: Feed itself refuses it, without waiting for a
  // terminator that may never come.
  const std::string longLine(kMaxListEntry + 1, 'x');
  PathListSplitter endless(false);
  EXPECT_FALSE(endless.Feed(longLine.data(), longLine.size(), paths, error));
  EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

TEST(InputList, TheShardIsTakenBeforeWhatIsDone) {
  TempDir dir;
  const std::string text = "{\"path\":\"1.wav\"}\n{\"path\":\"4.wav\"}\n";
  WriteBytes(dir / "done.jsonl", Bytes(text.begin(), text.end()));
  InputSelection selection;
  selection.sharded = true;
  selection.shard = Shard{0, 2};
  selection.skipDone = dir / "done.jsonl";
  Paths paths = {"0.wav", "1.wav", "2.wav", "3.wav", "4.wav", "5.wav"};
  std::string error;
  // SelectPaths narrows the list in place, so paths is both the input and the result. Shard 0 of 2
  // covers the first three of the six, 0.wav to 2.wav.
  ASSERT_TRUE(SelectPaths(selection, paths, error)) << error;
  EXPECT_EQ(paths, (Paths{"0.wav", "2.wav"}));
}

}  // namespace

}  // namespace hush
