// hushkit short of memory: threads that start but find no room give their
// work back, so the output is that of one thread; an input that cannot fit
// even then fails alone, named, and the run goes on. The faults come from a
// preloaded library, the same every run.
#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"
#include "support/riff_fixture.h"

namespace hush {

namespace {

#ifdef HUSHKIT_MEMORY_FAULT

// 16-bit stereo at `rate`: the left channel loud (±9000) but for a quiet
// stretch in each tenth, the right one quieter (±2500) but for another.
Bytes Stereo16(uint32_t rate, uint64_t frames) {
  Bytes data;
  data.reserve(static_cast<size_t>(frames) * 4);
  const auto put = [&data](int v) {
    data.push_back(static_cast<unsigned char>(v & 0xFF));
    data.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
  };
  for (uint64_t f = 0; f < frames; ++f) {
    const uint64_t tenth = f * 10 % frames * 10 / frames;  // 0..9 within each tenth of the take
    const int sign = f % 2 == 0 ? 1 : -1;
    put(tenth < 3 ? sign * 20 : sign * 9000);
    put(tenth >= 6 && tenth < 8 ? sign * 4 : sign * 2500);
  }
  return RiffWaveFile(WaveOf(1, 16, 2, rate), data);
}

RunOptions WithFault(const std::vector<std::pair<std::string, std::string>>& fault) {
  RunOptions options;
  options.environment = {{"LD_PRELOAD", HUSHKIT_MEMORY_FAULT}};
  options.environment.insert(options.environment.end(), fault.begin(), fault.end());
  options.killAfterMicroseconds = 120u * 1000 * 1000;  // a hang fails the case
  return options;
}

struct ThreadedCase {
  std::vector<std::string> args;  ///< with --jobs N at the end of the options; run again with --jobs 1
  std::string page;               ///< a file the command writes, compared too; empty for none
};

// `args` with the value of --jobs made 1: the output every run must give.
std::vector<std::string> OnOneThread(std::vector<std::string> args) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--jobs") args[i + 1] = "1";
  }
  return args;
}

TEST_F(HushkitEndToEnd, ThreadsWhoseAllocationsFailGiveTheOutputOfOneThread) {
  SKIP_ON_WINDOWS("the fault is preloaded into the Linux process");
  if (Tool().sanitized) GTEST_SKIP() << "the sanitizer runtime must come first; a preloaded library cannot";
  // 100 s of 44.1 kHz stereo: 17 MB, four segments of a pass.
  Put("take.wav", Stereo16(44100, 4410000));
  MakeDirectory("many");
  Put("many/a.wav", Stereo16(44100, 4410000));
  for (const char* name : {"many/b.wav", "many/c.wav", "many/d.wav"}) Put(name, Stereo16(8000, 24000));
  const std::vector<ThreadedCase> cases = {
      {{"gaps", "--threshold", "-40", "--jobs", "8", "take.wav"}, ""},
      {{"gaps", "--threshold", "auto", "--format", "json", "--jobs", "8", "many"}, ""},
      {{"levels", "--format", "json", "--jobs", "8", "take.wav", "many"}, ""},
      {{"review", "--jobs", "8", "--threshold", "auto", "-o", "page.html", "--force", "take.wav"}, "page.html"},
      {{"split", "--threshold", "-40", "--dry-run", "take.wav"}, ""},
  };
  for (const ThreadedCase& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const RunResult alone = Kit(OnOneThread(c.args));
    ASSERT_EQ(alone.status, 0) << alone.err;
    const Bytes page = c.page.empty() ? Bytes() : ReadBytes(work + "/" + c.page);
    // Every allocation of every thread but the main one fails.
    const RunResult r = KitWith(WithFault({{"HUSH_FAIL_NEW_OFF_MAIN", "1"}}), c.args);
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, alone.err);
    EXPECT_EQ(r.out, alone.out);
    if (!c.page.empty()) {
      EXPECT_EQ(ReadBytes(work + "/" + c.page), page);
    }
  }
}

// `ulimit -v`: threads start, and some of their allocations (arenas, stacks,
// buffers) fail, differently each run. Whatever fails, the output is that
// of one thread.
TEST_F(HushkitEndToEnd, ManyThreadsUnderAnAddressSpaceLimitGiveTheOutputOfOne) {
  SKIP_ON_WINDOWS("the limit is set on the Linux process");
  if (Tool().sanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit allows";
  Put("take.wav", Stereo16(44100, 4410000));
  RunOptions limited;
  limited.addressSpaceLimit = 200u << 20;
  const std::vector<ThreadedCase> cases = {
      {{"gaps", "--threshold", "auto", "--jobs", "1024", "take.wav"}, ""},
      {{"levels", "--jobs", "1024", "take.wav"}, ""},
      {{"review", "--jobs", "1024", "-o", "page.html", "--force", "take.wav"}, "page.html"},
  };
  for (const ThreadedCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const RunResult alone = Kit(OnOneThread(c.args));
    ASSERT_EQ(alone.status, 0) << alone.err;
    const Bytes page = c.page.empty() ? Bytes() : ReadBytes(work + "/" + c.page);
    for (int round = 0; round < 4; ++round) {
      const RunResult r = KitWith(limited, c.args);
      ASSERT_TRUE(r.started) << r.err;
      EXPECT_EQ(r.status, 0) << "round " << round << ": " << r.err;
      EXPECT_EQ(r.out, alone.out) << "round " << round;
      if (!c.page.empty()) {
        EXPECT_EQ(ReadBytes(work + "/" + c.page), page) << "round " << round;
      }
    }
  }
}

// At 100 Hz a level window is one frame: 2,000,000 frames need tables of
// 16 MB, which the fault refuses, where 20,000 frames need 160 kB.
TEST_F(HushkitEndToEnd, AnInputThatCannotFitFailsAloneAndIsNamed) {
  SKIP_ON_WINDOWS("the fault is preloaded into the Linux process");
  if (Tool().sanitized) GTEST_SKIP() << "the sanitizer runtime must come first; a preloaded library cannot";
  Put("small.wav", Mono16(100, 20000, {{5000, 9000, 0}}));
  Put("big.wav", Mono16(100, 2000000, {{5000, 9000, 0}}));
  Put("last.wav", Mono16(100, 30000, {{1000, 9000, 0}}));
  const RunOptions refused = WithFault({{"HUSH_FAIL_NEW_FROM", std::to_string(8u << 20)}});
  {
    SCOPED_TRACE("levels");
    const RunResult small = Kit({"levels", "--format", "json", "small.wav"});
    const RunResult last = Kit({"levels", "--format", "json", "last.wav"});
    ASSERT_EQ(small.status, 0) << small.err;
    ASSERT_EQ(last.status, 0) << last.err;
    const RunResult r = KitWith(refused, {"levels", "--format", "json", "small.wav", "big.wav", "last.wav"});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Lines("hushkit: big.wav: out of memory\n"));
    EXPECT_EQ(r.out, small.out + "{\"path\":\"big.wav\",\"error\":\"out of memory\"}" + LineEnd() + last.out);
  }
  {
    SCOPED_TRACE("review");
    const RunResult r = KitWith(refused, {"review", "--threshold", "auto", "-o", "page.html", "big.wav"});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Lines("hushkit: big.wav: out of memory\n"));
    EXPECT_EQ(r.out, "");
  }
}

#endif

}  // namespace

}  // namespace hush
