// `hushkit gaps --events` end to end: a writer that sends a stream in small
// blocks with pauses between them, on standard input or through a FIFO;
// each event must have come before the writer sends the next 100 ms of
// audio after the frame that made it certain. Then SIGINT and SIGTERM on a
// stream that has stopped sending, a file, and the usage errors.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "hushkit/hushkit_fixture.h"
#include "support/start_tool.h"
#include "support/wav_fixture.h"

namespace hush {

namespace {

constexpr uint32_t kRate = 8000;
constexpr uint64_t kTenth = kRate / 10;  ///< frames in 100 ms

// A stretch of the stream: loud (a square wave at ±8000) or digital silence.
struct Stretch {
  bool loud;
  uint64_t frames;
};

// The 16-bit mono samples of the stretches.
Bytes Samples(const std::vector<Stretch>& stretches) {
  Bytes bytes;
  for (const Stretch& s : stretches) {
    for (uint64_t f = 0; f < s.frames; ++f) {
      const int16_t v = s.loud ? static_cast<int16_t>(f % 2 ? 8000 : -8000) : 0;
      bytes.push_back(static_cast<unsigned char>(v & 0xFF));
      bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    }
  }
  return bytes;
}

// A streaming writer's header: the data runs to the end of the stream.
Bytes StreamHeader() {
  WaveFormat format;
  format.sampleRate = kRate;
  return WaveHeaderBytes(format, 0xFFFFFFFFu);
}

// hushkit's standard output, line by line, as the lines come.
class LineReader {
 public:
  explicit LineReader(int fd) : thread_([this, fd] { Run(fd); }) {}
  ~LineReader() { thread_.join(); }

  // Waits up to `patience` for line `index` (from 0); false when it has not come.
  bool WaitFor(size_t index, std::chrono::seconds patience) {
    std::unique_lock<std::mutex> guard(lock_);
    return came_.wait_for(guard, patience, [&] { return lines_.size() > index || ended_; }) && lines_.size() > index;
  }
  // Every line, once standard output has closed (or `patience` is up).
  std::vector<std::string> AllLines(std::chrono::seconds patience) {
    std::unique_lock<std::mutex> guard(lock_);
    came_.wait_for(guard, patience, [&] { return ended_; });
    return lines_;
  }

 private:
  void Run(int fd) {
    std::string partial;
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      partial.append(buffer, static_cast<size_t>(got));
      for (size_t end; (end = partial.find('\n')) != std::string::npos;) {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(partial.substr(0, end));
        partial.erase(0, end + 1);
        came_.notify_all();
      }
    }
    close(fd);
    std::lock_guard<std::mutex> guard(lock_);
    ended_ = true;
    came_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable came_;
  std::vector<std::string> lines_;  ///< whole lines so far, without their line ends
  bool ended_ = false;              ///< standard output has closed
  std::thread thread_;              ///< reads until then
};

// Starts hushkit in `directory` with `args`, standard input from the pipe
// whose write end `*input` gets (unless `input` is null: /dev/null), standard
// output into a pipe whose read end `*output` gets.
pid_t StartWithPipes(const std::string& directory, const std::vector<std::string>& args, int* input, int* output) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    if (input == nullptr) {
      const int devNull = open("/dev/null", O_RDONLY);
      dup2(devNull, 0);
    } else {
      dup2(in[0], 0);
    }
    dup2(out[1], 1);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    ::signal(SIGPIPE, SIG_DFL);
    ExecToolInChild(directory, args);
  }
  close(in[0]);
  close(out[1]);
  if (input != nullptr) {
    *input = in[1];
  } else {
    close(in[1]);
  }
  *output = out[0];
  return child;
}

bool WriteAll(int fd, const unsigned char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t put = write(fd, bytes, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

// The expected lines of a stream, with the frame count at which each is
// certain: a start once the silence is --min-silence long, an end at the
// loud frame after it.
struct Expected {
  std::string line;
  uint64_t certainAt;  ///< frames the writer must have sent for it
};

// frames / rate seconds, as JSON writes a number.
std::string Seconds(uint64_t frames) { return nlohmann::json(static_cast<double>(frames) / kRate).dump(); }

std::string StartLine(const std::string& path, uint64_t frame) {
  return "{\"event\":\"silence_start\",\"path\":\"" + path + "\",\"frame\":" + std::to_string(frame) +
         ",\"time\":" + Seconds(frame) + "}";
}

std::string EndLine(const std::string& path, uint64_t start, uint64_t end, bool open = false) {
  return "{\"event\":\"silence_end\",\"path\":\"" + path + "\",\"frame\":" + std::to_string(end) +
         ",\"time\":" + Seconds(end) + ",\"start_frame\":" + std::to_string(start) +
         ",\"duration\":" + Seconds(end - start) + (open ? ",\"open\":true" : "") + "}";
}

// 0.5 s of sound, 1 s of silence, 0.5 s of sound, 0.4 s of silence, 0.3 s
// of sound, 0.2 s of silence (shorter than --min-silence 0.3), and 0.5 s of
// sound to the end.
std::vector<Stretch> Programme() {
  return {{true, 4000}, {false, 8000}, {true, 4000}, {false, 3200}, {true, 2400}, {false, 1600}, {true, 4000}};
}

std::vector<Expected> ExpectedEvents(const std::string& path) {
  const uint64_t minFrames = 3 * kTenth;  // --min-silence 0.3
  return {
      {StartLine(path, 4000), 4000 + minFrames},
      {EndLine(path, 4000, 12000), 12001},
      {StartLine(path, 16000), 16000 + minFrames},
      {EndLine(path, 16000, 19200), 19201},
  };
}

// Sends the header, then the samples (the programme's unless given) in
// blocks of 20 ms with a 10 ms pause after each. Before a block that would
// reach 100 ms past the frame at which an event became certain, the event
// must be there.
void SendAndCheck(int fd, LineReader& lines, const std::vector<Expected>& expected, const std::string& what,
                  const Bytes& samples = Samples(Programme())) {
  const Bytes header = StreamHeader();
  ASSERT_TRUE(WriteAll(fd, header.data(), header.size())) << what;
  const uint64_t frames = samples.size() / 2;
  const uint64_t block = 2 * kTenth / 10;
  size_t next = 0;  // the event waited for next
  for (uint64_t at = 0; at < frames; at += block) {
    const uint64_t end = std::min(frames, at + block);
    while (next < expected.size() && end > expected[next].certainAt + kTenth) {
      // No timing is measured: the writer only goes on once the event is
      // there, and gives up long after it should have come.
      ASSERT_TRUE(lines.WaitFor(next, std::chrono::seconds(20)))
          << what << ": \"" << expected[next].line << "\" had not come 100 ms of audio after frame "
          << expected[next].certainAt;
      ++next;
    }
    ASSERT_TRUE(WriteAll(fd, samples.data() + at * 2, static_cast<size_t>((end - at) * 2))) << what;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The last event is there before the stream ends.
  ASSERT_TRUE(lines.WaitFor(expected.size() - 1, std::chrono::seconds(20))) << what << ": the last event";
}

TEST_F(HushkitEndToEnd, GapsEventsComeAsTheStreamIsWritten) {
  if (Tool().windows) GTEST_SKIP() << "pipes and FIFOs of POSIX";
  for (const bool fifo : {false, true}) {
    const std::string what = fifo ? "a FIFO" : "standard input";
    const std::string path = fifo ? "live.fifo" : "-";
    if (fifo) {
      ASSERT_EQ(mkfifo((work + "/live.fifo").c_str(), 0600), 0);
    }
    int input = -1, output = -1;
    const pid_t child = StartWithPipes(work, {"gaps", "--events", "--min-silence", "0.3", path},
                                       fifo ? nullptr : &input, &output);
    ASSERT_GT(child, 0);
    if (fifo) input = open((work + "/live.fifo").c_str(), O_WRONLY);
    ASSERT_GE(input, 0) << what;
    std::vector<std::string> lines;
    {
      LineReader reader(output);
      SendAndCheck(input, reader, ExpectedEvents(path), what);
      close(input);
      int status = 0;
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": status " << status;
      lines = reader.AllLines(std::chrono::seconds(20));
    }
    std::vector<std::string> expected;
    for (const Expected& e : ExpectedEvents(path)) expected.push_back(e.line);
    EXPECT_EQ(lines, expected) << what;
  }
}

// By window RMS over 50 ms (400 frames) at -50 dB, a window is quiet only
// when it holds no frame of the square wave (one frame of it sums 8000² =
// 6.4e7, above 400 × 103.6² = 4.3e6). So the silences are the programme's,
// but a click of 1000 in the first one, which splits it by peak, sums 1e6
// and is averaged away. The starts are certain at the same frames as by
// peak (the 300 ms of silence cover whole windows), and so are the ends: a
// frame of the square wave alone makes every window that holds it loud,
// whatever follows.
TEST_F(HushkitEndToEnd, GapsEventsByWindowRmsFromStandardInput) {
  if (Tool().windows) GTEST_SKIP() << "pipes of POSIX";
  Bytes samples = Samples({{true, 4000}, {false, 4000}});
  samples.push_back(1000 & 0xFF);
  samples.push_back(1000 >> 8);
  const Bytes rest = Samples({{false, 3999}, {true, 4000}, {false, 3200}, {true, 2400}, {false, 1600}, {true, 4000}});
  samples.insert(samples.end(), rest.begin(), rest.end());
  const std::vector<Expected> expected = {
      {StartLine("-", 4000), 4000 + 3 * kTenth},
      {EndLine("-", 4000, 12000), 12001},
      {StartLine("-", 16000), 16000 + 3 * kTenth},
      {EndLine("-", 16000, 19200), 19201},
  };
  int input = -1, output = -1;
  const pid_t child = StartWithPipes(
      work, {"gaps", "--events", "--measure", "rms", "--window", "0.05", "--min-silence", "0.3", "-"}, &input, &output);
  ASSERT_GT(child, 0);
  std::vector<std::string> lines;
  {
    LineReader reader(output);
    SendAndCheck(input, reader, expected, "rms", samples);
    close(input);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    lines = reader.AllLines(std::chrono::seconds(20));
  }
  std::vector<std::string> want;
  for (const Expected& e : expected) want.push_back(e.line);
  EXPECT_EQ(lines, want);
}

// A stream that has stopped sending in the middle of a silence: the signal
// ends the run at once, with the silence closed as open at the frames read,
// and the process ends as the signal ends it.
TEST_F(HushkitEndToEnd, GapsEventsSignalClosesTheOpenSilence) {
  if (Tool().windows) GTEST_SKIP() << "POSIX signals";
  for (const int signal : {SIGINT, SIGTERM}) {
    const std::string what = signal == SIGINT ? "SIGINT" : "SIGTERM";
    int input = -1, output = -1;
    const pid_t child = StartWithPipes(work, {"gaps", "--events", "--min-silence", "0.3", "-"}, &input, &output);
    ASSERT_GT(child, 0);
    std::vector<std::string> lines;
    {
      LineReader reader(output);
      Bytes bytes = StreamHeader();
      const Bytes samples = Samples({{true, 2000}, {false, 4000}});
      bytes.insert(bytes.end(), samples.begin(), samples.end());
      ASSERT_TRUE(WriteAll(input, bytes.data(), bytes.size()));
      ASSERT_TRUE(reader.WaitFor(0, std::chrono::seconds(20))) << what;
      // Time to read the rest, which only moves the end the line gives.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(child, signal);
      int status = 0;
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << what << ": status " << status;
      close(input);
      lines = reader.AllLines(std::chrono::seconds(20));
    }
    ASSERT_EQ(lines.size(), 2u) << what;
    EXPECT_EQ(lines[0], StartLine("-", 2000)) << what;
    // The end is where the frames read had got to: past the start's
    // certainty, at most all that was sent.
    const nlohmann::json end = nlohmann::json::parse(lines[1]);
    const uint64_t frame = end.value("frame", uint64_t{0});
    EXPECT_TRUE(frame >= 2000 + 3 * kTenth && frame <= 6000) << what << ": " << lines[1];
    EXPECT_EQ(lines[1], EndLine("-", 2000, frame, true)) << what;
  }
}

// A file gives the silences of `gaps` itself, every line at once.
TEST_F(HushkitEndToEnd, GapsEventsOfAFile) {
  Bytes file = WaveHeaderBytes(WaveFormat{16, kRate, 1}, static_cast<uint32_t>(Samples(Programme()).size()));
  const Bytes samples = Samples(Programme());
  file.insert(file.end(), samples.begin(), samples.end());
  Put("take.wav", file);
  const RunResult run = Kit({"gaps", "--events", "--min-silence", "0.3", "take.wav"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string expected;
  for (const Expected& e : ExpectedEvents("take.wav")) expected += e.line + LineEnd();
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
}

TEST_F(HushkitEndToEnd, GapsEventsRefusesWhatItCannotDo) {
  Put("a.wav", WaveFile(WaveFormat{16, kRate, 1}, Repeat(0, 800)));
  Put("b.wav", WaveFile(WaveFormat{16, kRate, 1}, Repeat(0, 800)));
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"gaps", "--events", "--format", "text", "a.wav"}, "--format"},
      {{"gaps", "--events", "--format", "csv", "a.wav"}, "--format"},
      {{"gaps", "--events", "a.wav", "b.wav"}, "one PATH"},
      {{"gaps", "--events", "--threshold", "auto", "-"}, "--threshold auto"},
      {{"gaps", "--events", "--dc-offset", "remove", "-"}, "--dc-offset remove"},
  };
  for (const Case& c : cases) {
    const RunResult run = Kit(c.args);
    EXPECT_EQ(run.status, 2) << c.args[3];
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // json, said or not, is what it writes.
  EXPECT_EQ(Kit({"gaps", "--events", "--format", "json", "--min-silence", "0.05", "a.wav"}).out,
            StartLine("a.wav", 0) + LineEnd() + EndLine("a.wav", 0, 800) + LineEnd());
}

}  // namespace

}  // namespace hush
