// What a command that writes one file (tighten, plot, review) does with
// SIGINT, SIGTERM and SIGHUP at random moments of its run: ended by the
// signal, it leaves the old file as it was (or none, when there was none)
// and no temporary file; done before the signal, it leaves the whole new
// file and status 0. POSIX only: the cases skip on Windows.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/start_tool.h"
#include "support/wav_fixture.h"

namespace hush {

// True while a temporary file of `output` (".OUTPUT.….tmp") is in `directory`.
inline bool TemporaryFileOf(const std::string& directory, const std::string& output) {
  const std::string head = "." + output + ".";
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(directory, failed)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(head, 0) == 0 && name.size() > head.size() + 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
      return true;
    }
  }
  return false;
}

// True once `child` has ended; it is left to be waited for.
inline bool Ended(pid_t child) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

// What the rounds found.
struct InterruptTally {
  int rounds = 0;        ///< signals sent
  int ended = 0;         ///< runs the signal ended
  int duringWrite = 0;   ///< of those, runs whose temporary file was there when it was sent
  int finished = 0;      ///< runs done before the signal came
};

// Runs `args` (which write `output` in `work`, with --force) `rounds` times,
// each with a signal at a moment drawn from `seed`: an even round at any
// moment of a run as long as the measured one, from at once to a quarter
// past its end; an odd one once the temporary file is there, at once or at
// a moment of the write as long as the measured one. The runs before the
// rounds give the new file. Two blocks of four rounds in three start with
// the old file (known bytes), the third without one.
inline InterruptTally InterruptAtRandomMoments(const std::string& work, const std::vector<std::string>& args,
                                               const std::string& output, int rounds, uint32_t seed) {
  InterruptTally tally;
  const std::string out = work + "/" + output;
  const auto micros = [](std::chrono::steady_clock::duration d) {
    return std::max<long>(1, static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count()));
  };
  // The measured runs: how long one takes, and how long after its start the
  // temporary file appears; the shortest of three, since the first run may
  // find nothing in the page cache.
  long span = 0, writeSpan = 0;
  Bytes whole;
  for (int run = 0; run < 3; ++run) {
    std::filesystem::remove(out);
    const auto started = std::chrono::steady_clock::now();
    auto writeStarted = started;
    bool seen = false;
    const pid_t measured = StartTool(work, args);
    if (measured <= 0) {
      ADD_FAILURE() << "cannot start the tool";
      return tally;
    }
    while (!Ended(measured)) {
      if (!seen && TemporaryFileOf(work, output)) {
        seen = true;
        writeStarted = std::chrono::steady_clock::now();
      }
    }
    const auto over = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(measured, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "the measured run failed";
      return tally;
    }
    const long took = micros(over - started), writing = micros(over - (seen ? writeStarted : started));
    span = run == 0 ? took : std::min(span, took);
    writeSpan = run == 0 ? writing : std::min(writeSpan, writing);
    if (run == 0) whole = ReadBytes(out);
    EXPECT_EQ(ReadBytes(out), whole) << "the same file each time";
  }

  const Bytes old = {'o', 'l', 'd', ' ', 'O', 'U', 'T', '\n'};
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  std::mt19937 random(seed);
  for (int round = 0; round < rounds; ++round) {
    const int signal = signals[round % 3];
    const bool hadOld = (round / 4) % 3 != 2;
    const std::string what = "round " + std::to_string(round) + ", signal " + std::to_string(signal) +
                             (hadOld ? ", over the old file" : ", no old file");
    std::filesystem::remove(out);
    if (hadOld) WriteBytes(out, old);
    const pid_t child = StartTool(work, args);
    if (child <= 0) {
      ADD_FAILURE() << what << ": cannot start the tool";
      return tally;
    }
    long wait = 0;
    if (round % 2 == 0) {
      wait = static_cast<long>(random() % static_cast<uint32_t>(span + span / 4));
    } else {
      while (!Ended(child) && !TemporaryFileOf(work, output)) {
      }
      // Every other one at once: a short write is over in microseconds.
      wait = round % 4 == 1 ? 0 : static_cast<long>(random() % static_cast<uint32_t>(writeSpan));
    }
    // Spun, not slept: a sleep on a loaded machine overshoots by far more.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(wait);
    while (std::chrono::steady_clock::now() < until && !Ended(child)) {
    }
    const bool writing = TemporaryFileOf(work, output);
    kill(child, signal);
    ++tally.rounds;
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
      ADD_FAILURE() << what << ": cannot wait for the run";
      return tally;
    }
    EXPECT_FALSE(TemporaryFileOf(work, output)) << what << ": a temporary file is left";
    if (WIFEXITED(status)) {
      ++tally.finished;
      EXPECT_EQ(WEXITSTATUS(status), 0) << what;
      EXPECT_TRUE(FileExists(out) && ReadBytes(out) == whole) << what << ": done before the signal, so the new file";
      continue;
    }
    ++tally.ended;
    tally.duringWrite += writing;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << what << ": the usual status, 128 + the signal, in a shell";
    if (hadOld) {
      EXPECT_TRUE(FileExists(out) && ReadBytes(out) == old)
          << what << (writing ? " during the write" : "") << ": the old file is kept, "
          << (FileExists(out) && ReadBytes(out) == whole ? "not replaced by the new one" : "as it was");
    } else {
      EXPECT_FALSE(FileExists(out)) << what << (writing ? " during the write" : "") << ": no file, as before";
    }
  }
  std::printf("%d signals: %d ended the run (%d while the file was written), %d came after its end\n", tally.rounds,
              tally.ended, tally.duringWrite, tally.finished);
  return tally;
}

}  // namespace hush
