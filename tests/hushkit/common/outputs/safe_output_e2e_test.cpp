// What hushkit writes never costs what it read, and no result is lost
// without a word: no output over an input (by identity, not by name),
// --force over regular files only, standard output that cannot be written
// fails the run, and gap lists that hushfind cannot have written for the
// recording are refused.
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"
#include "support/riff_fixture.h"

namespace hush {

namespace {

namespace fs = std::filesystem;

// 8 kHz mono, 3 s: loud but for silences at 0.5-1.5 s and 2-3 s.
Bytes Take() { return Mono16(8000, 24000, {{4000, 12000, 0}, {16000, 24000, 0}}); }

// A gap list of `records` (start, end ms), little-endian as hushfind writes.
Bytes GapList(const std::vector<std::pair<uint32_t, uint32_t>>& records) {
  Bytes bytes;
  for (const auto& [start, end] : records) {
    for (uint32_t v : {start, end}) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
  }
  return bytes;
}

bool IsFifo(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

TEST_F(HushkitEndToEnd, NoCommandWritesOverItsOwnInput) {
  Put("take.wav", Take());
  Put("x.svg", Take());  // a recording with a picture's name
  Put("take.gap", GapList({{500, 1500}}));
  MakeDirectory("out");
  const std::string refusal = ": is an input of this run; an output never replaces an input, even with --force\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string refused;  ///< the path the message names
  } cases[] = {
      {"plot over its recording", {"plot", "--force", "-o", "take.wav", "take.wav"}, "take.wav"},
      {"another spelling of it", {"plot", "--force", "-o", Native("./take.wav"), "take.wav"}, Native("./take.wav")},
      {"a recording named like its picture", {"plot", "--force", "x.svg"}, "x.svg"},
      {"plot over its gap list", {"plot", "--force", "--gaps", "take.gap", "-o", "take.gap", "take.wav"}, "take.gap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Snapshot(work);
    const RunResult r = Kit(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Lines("hushkit: " + c.refused + refusal));
    EXPECT_EQ(Snapshot(work), before);
  }

  // split: a piece that would be another input of the same run fails that
  // input; the other input is still split.
  Put("take-001.wav", Take());
  const Bytes other = ReadBytes(work + "/take-001.wav");
  const RunResult split = Kit({"split", "--force", "-o", ".", "take.wav", "take-001.wav"});
  EXPECT_EQ(split.status, 1);
  EXPECT_NE(split.err.find(Lines("hushkit: take.wav: nothing written, since " + Native("./take-001.wav") +
                                 " is an input of this run; an output never replaces an input, even with --force\n")),
            std::string::npos)
      << split.err;
  EXPECT_EQ(ReadBytes(work + "/take-001.wav"), other);
  EXPECT_FALSE(FileExists(work + "/take-002.wav"));
  EXPECT_TRUE(FileExists(work + "/take-001-001.wav")) << "the other input is still split";
}

TEST_F(HushkitEndToEnd, AHardLinkToTheInputIsTheInput) {
  SKIP_ON_WINDOWS("the link is made on the Linux side; its identity under wine is wine's business");
  Put("take.wav", Take());
  ASSERT_EQ(link((work + "/take.wav").c_str(), (work + "/same.svg").c_str()), 0);
  const Bytes before = ReadBytes(work + "/take.wav");
  const RunResult r = Kit({"plot", "--force", "-o", "same.svg", "take.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hushkit: same.svg: is an input of this run; an output never replaces an input, even with --force\n");
  EXPECT_EQ(ReadBytes(work + "/take.wav"), before);

  // A symbolic link to the input is replaced as a link: the input stays.
  fs::create_symlink("take.wav", work + "/link.svg");
  const RunResult linked = Kit({"plot", "--force", "-o", "link.svg", "take.wav"});
  EXPECT_EQ(linked.status, 0) << linked.err;
  EXPECT_FALSE(fs::is_symlink(work + "/link.svg"));
  EXPECT_EQ(ReadBytes(work + "/take.wav"), before);
}

TEST_F(HushkitEndToEnd, ForceReplacesOnlyARegularFile) {
  Put("take.wav", Take());
  struct Kind {
    const char* name;
    const char* kind;  ///< as the message says it
    bool posixOnly;
  };
  const Kind kinds[] = {{"dir", "a directory", false}, {"fifo", "a FIFO", true}, {"socket", "a socket", true},
                        {"device", "a character device", true}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    if (k.posixOnly && Tool().windows) continue;  // made on the Linux side, where wine would open them as files
    const std::string path = work + "/" + k.name + ".svg";
    const std::string name = std::string(k.name) + ".svg";
    if (std::string(k.name) == "dir") {
      MakeDirectory(name);
    } else if (std::string(k.name) == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else if (std::string(k.name) == "socket") {
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof address.sun_path);
      std::strcpy(address.sun_path, path.c_str());
      ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      close(fd);
    } else {
      // A copy of /dev/null's node, so that a fault replaces only this one.
      if (geteuid() != 0 || mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) continue;
    }
    struct stat before {};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"plot", "--force", "-o", name, "take.wav"},
          std::vector<std::string>{"plot", "-o", name, "take.wav"}}) {
      const RunResult r = Kit(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, Lines("hushkit: " + name + ": is " + k.kind +
                             ", not a regular file; --force replaces only regular files\n"));
      struct stat after {};
      ASSERT_EQ(lstat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
    }
  }
  // A piece's name held by a FIFO: that input writes nothing.
  if (!Tool().windows) {
    MakeDirectory("pieces");
    ASSERT_EQ(mkfifo((work + "/pieces/take-002.wav").c_str(), 0644), 0);
    const RunResult split = Kit({"split", "--force", "-o", "pieces", "take.wav"});
    EXPECT_EQ(split.status, 1);
    EXPECT_EQ(split.err, "hushkit: take.wav: nothing written, since pieces/take-002.wav is a FIFO, not a regular "
                         "file; --force replaces only regular files\n");
    EXPECT_TRUE(IsFifo(work + "/pieces/take-002.wav"));
    EXPECT_FALSE(FileExists(work + "/pieces/take-001.wav"));
  }
}

// Every command, with standard output a full device or closed: status 1 and
// the reason, never 0 with the results lost.
TEST_F(HushkitEndToEnd, StandardOutputThatCannotBeWrittenFailsTheRun) {
  Put("take.wav", Take());
  Put("take.gap", GapList({{500, 1500}, {2000, 2999}}));
  MakeDirectory("pieces");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string tail;  ///< after the reason
  } cases[] = {
      {"gaps", {"gaps", "take.wav"}, ""},
      {"gaps json", {"gaps", "--format", "json", "take.wav", "take.wav"}, ""},
      {"gaps csv", {"gaps", "--format", "csv", "take.wav"}, ""},
      {"show", {"show", "take.gap"}, ""},
      {"levels", {"levels", "take.wav"}, ""},
      {"plot", {"plot", "--force", "take.wav"}, ""},
      {"plot -o -", {"plot", "-o", "-", "take.wav"}, ""},
      {"review -o -", {"review", "-o", "-", "take.wav"}, ""},
      // The audio is the output: no edit list follows a failed write.
      {"tighten -o -", {"tighten", "-o", "-", "take.wav"}, ""},
      {"tighten -o - json", {"tighten", "--format", "json", "-o", "-", "take.wav"}, ""},
      {"split", {"split", "--force", "-o", "pieces", "take.wav"}, "; all 2 pieces written"},
      // A dry run writes no pieces, so its failure claims none.
      {"split dry run",
       {"split", "--dry-run", "-o", "pieces", "take.wav"},
       "; the dry run's listing could not be written"},
      {"help", {"gaps", "--help"}, ""},
  };
  const struct {
    const char* name;
    std::string target;
    std::string reason;
  } targets[] = {{"a full device", "/dev/full", "no space left on device"}, {"closed", "-", "bad file descriptor"}};
  for (const auto& t : targets) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", standard output " + t.name);
      RunOptions options;
      options.standardOutput = t.target;
      const RunResult r = KitWith(options, c.args);
      ASSERT_TRUE(r.started);
      EXPECT_EQ(r.status, 1);
      if (Tool().windows) {
        // The C runtime's words for the reason are its own.
        EXPECT_EQ(r.err.rfind("hushkit: standard output: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.tail), std::string::npos) << r.err;
      } else {
        EXPECT_EQ(r.err, "hushkit: standard output: " + t.reason + c.tail + "\n");
      }
    }
  }
  // The pieces are split's result: they are all there.
  EXPECT_TRUE(FileExists(work + "/pieces/take-001.wav"));
  EXPECT_TRUE(FileExists(work + "/pieces/take-002.wav"));
}

TEST_F(HushkitEndToEnd, AFileSizeLimitOnStandardOutputFailsTheRunWithAReason) {
  SKIP_ON_WINDOWS("the limit is set on the Linux process");
  // 40 JSON lines of about 300 bytes into a file that may hold 1000: the run
  // stops with the reason, not killed by SIGXFSZ, not 0 with a torn line.
  Put("take.wav", Take());
  std::vector<std::string> args = {"gaps", "--format", "json"};
  for (int i = 0; i < 40; ++i) args.push_back("take.wav");
  RunOptions options;
  options.standardOutput = work + "/out.jsonl";
  options.fileSizeLimit = 1000;
  options.fileSizeSignal = true;
  const RunResult r = KitWith(options, args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hushkit: standard output: file too large\n");
  EXPECT_LE(fs::file_size(work + "/out.jsonl"), 1000u);
}

TEST_F(HushkitEndToEnd, AJsonRunToAFullFileSystemFailsTheRunWithAReason) {
  SKIP_ON_WINDOWS("the file system is mounted for the Linux process");
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string disk = work + "/disk";
  fs::create_directory(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") != 0) {
    GTEST_SKIP() << "this system does not let root mount a tmpfs here";
  }
  // 200 JSON lines of about 300 bytes: more than the 16 KiB the disk holds.
  Put("take.wav", Take());
  std::vector<std::string> args = {"gaps", "--format", "json"};
  for (int i = 0; i < 200; ++i) args.push_back("take.wav");
  RunOptions options;
  options.standardOutput = disk + "/out.jsonl";
  const RunResult r = KitWith(options, args);
  std::error_code missing;
  const uintmax_t written = fs::file_size(disk + "/out.jsonl", missing);
  umount2(disk.c_str(), MNT_DETACH);
  EXPECT_FALSE(missing) << missing.message();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hushkit: standard output: no space left on device\n");
  EXPECT_LE(written, 16u * 1024);
}

TEST_F(HushkitEndToEnd, GapListsLargerThanHushfindWritesAreRefusedUnread) {
  Put("take.wav", Take());
  // 1025 records in order: one more than hushfind ever writes.
  std::vector<std::pair<uint32_t, uint32_t>> records;
  for (uint32_t i = 0; i < 1025; ++i) records.push_back({i, i});
  Put("take.gap", GapList(records));
  const std::string message = ": not a gap list: 8200 bytes, more than the 8192 bytes (1024 records) that hushfind writes\n";
  const std::vector<std::vector<std::string>> runs = {
      {"show", "take.gap"},
      {"show", "--wav", "take.wav", "take.gap"},
      {"plot", "--gaps", "take.gap", "-o", "list.svg", "take.wav"},
      {"split", "--gaps", "take.gap", "-o", "pieces", "take.wav"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Lines("hushkit: take.gap" + message));
  }
  EXPECT_FALSE(FileExists(work + "/list.svg"));
  EXPECT_FALSE(FileExists(work + "/pieces"));

  // 1024 records are read.
  records.pop_back();
  Put("take.gap", GapList(records));
  const RunResult full = Kit({"show", "--format", "csv", "take.gap"});
  EXPECT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(std::count(full.out.begin(), full.out.end(), '\n'), 1025);

  // A list of 400 MB is not read at all: the run stays small.
  SKIP_ON_WINDOWS("peak memory is measured for the Linux process");
  fs::resize_file(work + "/take.gap", 400u << 20);
  const RunResult huge = Kit({"show", "take.gap"});
  EXPECT_EQ(huge.status, 1);
  EXPECT_EQ(huge.err, "hushkit: take.gap: not a gap list: 419430400 bytes, more than the 8192 bytes (1024 records) "
                      "that hushfind writes\n");
  if (!Tool().sanitized) {
    EXPECT_LT(huge.peakKib, 64 * 1024);
  }
}

TEST_F(HushkitEndToEnd, AnEmptyGapListIsAWarning) {
  Put("take.wav", Take());
  Put("take.gap", Bytes{});
  const RunResult r = Kit({"show", "take.gap"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, Lines("hushkit: take.gap: empty gap list\n"));
  EXPECT_EQ(r.out, Lines("take.gap (take.wav): pcm 16-bit, 1 ch, 8000 Hz, 0:00:03.000, 0 gaps\n"));
}

// 8 kHz 16-bit mono, 1 s of data (8000 values), then a LIST chunk of 200
// bytes that hushfind read as 104 more values (8 + 200 bytes = 104 values):
// 8104 values after byte 44. At ⌊8000 / 1000⌋ = 8 values a millisecond, a
// record whose end is at 1000 to 1012 ms closes in the trailing chunk, and
// one at 1013 ms (value 8104) or later cannot have been written for this
// file.
TEST_F(HushkitEndToEnd, GapListRecordsPastTheRecordingAreRefused) {
  RiffWave wave;
  wave.sampleRate = 8000;
  wave.afterData.push_back({"LIST", Bytes(200, 'x')});
  std::vector<int64_t> values(8000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = i % 2 ? 10000 : -10000;
  Put("take.wav", RiffWaveFile(wave, PackInts(values, 16)));
  ASSERT_EQ(fs::file_size(work + "/take.wav"), 44u + 16000 + 208);
  const std::string past = "hushkit: take.gap: record 2 ends past the data chunk, in bytes that hushfind read as "
                           "samples; cut at the end\n";
  const struct {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> records;
    int status;
    std::string err;
  } cases[] = {
      {"inside the data", {{100, 200}, {500, 999}}, 0, ""},
      {"closed in the trailing chunk", {{100, 200}, {500, 1000}}, 0, past},
      {"at the last value hushfind read", {{100, 200}, {500, 1012}}, 0, past},
      {"two past the data chunk", {{100, 200}, {500, 1005}, {1010, 1012}}, 0,
       "hushkit: take.gap: record 2 and 1 more end past the data chunk, in bytes that hushfind read as samples; "
       "cut at the end\n"},
      {"one value past the file", {{100, 200}, {500, 999}, {1005, 1013}}, 1,
       "hushkit: take.gap: record 3 ends at 1013 ms, past the 8104 values that hushfind read in take.wav (a torn "
       "gap list, or not this recording's)\n"},
      {"far past", {{100, 200}, {5000, 6000}, {7000, 8000}}, 1,
       "hushkit: take.gap: record 2 ends at 6000 ms, past the 8104 values that hushfind read in take.wav (a torn "
       "gap list, or not this recording's)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("take.gap", GapList(c.records));
    fs::remove_all(work + "/pieces");
    fs::remove(work + "/list.svg");
    const std::vector<std::vector<std::string>> runs = {
        {"show", "take.gap"},
        {"plot", "--gaps", "take.gap", "-o", "list.svg", "take.wav"},
        {"split", "--gaps", "take.gap", "-o", "pieces", "take.wav"},
    };
    for (const auto& args : runs) {
      SCOPED_TRACE(args[0]);
      const RunResult r = Kit(args);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, Lines(Native(c.err)));
    }
    EXPECT_EQ(FileExists(work + "/list.svg"), c.status == 0);
    EXPECT_EQ(FileExists(work + "/pieces"), c.status == 0);
  }
}

}  // namespace

}  // namespace hush
