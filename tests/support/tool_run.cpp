/*
 * Starts the tool and other programs as child processes and collects their output, exit status,
 * ending signal and peak memory. ReadToolOptions fills the one shared ToolUnderTest, which later
 * calls read, so it has to run first. RunTool puts the launcher and the program's path before the
 * arguments and hands over to RunProgram, as do the soxi and ffprobe helpers. RunProgram forks,
 * lets SetUpChild apply the options in the child, then reads both output pipes until they close or
 * a time limit passes.
 */
#include "support/tool_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "support/temp_dir.h"

namespace hush {

namespace fs = std::filesystem;

ToolUnderTest& Tool() {
  static ToolUnderTest tool;
  return tool;
}

bool ReadToolOptions(int argc, char** argv) {
  ToolUnderTest& tool = Tool();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Gives the text after the option's prefix: "--binary=/b/x" yields "/b/x".
    const auto value = [&arg](const char* option) {
      const size_t length = std::strlen(option);
      return arg.compare(0, length, option) == 0 ? arg.substr(length) : std::string();
    };
    if (arg.rfind("--binary=", 0) == 0) tool.binary = value("--binary=");
    if (arg.rfind("--hushfind=", 0) == 0) tool.hushfind = value("--hushfind=");
    if (arg.rfind("--kill-seam=", 0) == 0) tool.killSeamBinary = value("--kill-seam=");
    // May be repeated: each one adds a word, in command-line order, so a launcher can carry
    // arguments of its own.
    if (arg.rfind("--launcher=", 0) == 0) tool.launcher.push_back(value("--launcher="));
    if (arg.rfind("--sample-search=", 0) == 0) tool.sampleSearch = value("--sample-search=");
    if (arg == "--windows") tool.windows = true;
    if (arg == "--wav-only") tool.wavOnly = true;
    if (arg == "--sanitized") tool.sanitized = true;
    // Set in this process's environment, from which the programs started later inherit it.
    if (arg.rfind("--wineprefix=", 0) == 0) setenv("WINEPREFIX", value("--wineprefix=").c_str(), 1);
  }
  // Wine's own diagnostics would land in the stderr the cases check, and so
  // would a crash of its bus drivers should a case start wine's services
  // again (the same overrides as tests/wine_prefix.sh).
  setenv("WINEDEBUG", "-all", 1);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winebus.sys,wineusb.sys,winehid.sys=d", 1);
  return !tool.binary.empty();
}

std::string ToolFileName() { return Tool().windows ? "hushfind.exe" : "hushfind"; }

void InstallTool(const std::string& directory, const std::string& binary) {
  const std::string target = directory + "/" + ToolFileName();
  fs::copy_file(binary, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

std::string AsToolPath(const std::string& path) {
  if (!Tool().windows) return path;
  // Wine maps drive Z: to the root directory by default, so "/tmp/a.wav" becomes "Z:\tmp\a.wav".
  std::string out = "Z:" + path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string LineEnd() { return Tool().windows ? "\r\n" : "\n"; }

std::string ReportLine(const std::string& path, int count) {
  return AsToolPath(path) + " has " + std::to_string(count) + " gaps " + LineEnd();
}

// Keys are paths relative to `directory`. Regular files map to their contents, directories to a
// fixed mark and other kinds to "?", so comparing two snapshots shows added, removed and changed
// names. A link to a directory gets the directory mark but is not entered.
std::map<std::string, Bytes> Snapshot(const std::string& directory) {
  std::map<std::string, Bytes> files;
  const std::string dirMark = "<dir>";
  for (auto it = fs::recursive_directory_iterator(directory); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), directory).string();
    if (it->is_directory()) {
      files[name] = Bytes(dirMark.begin(), dirMark.end());
    } else if (it->is_regular_file()) {
      files[name] = ReadBytes(it->path().string());
    } else {
      files[name] = Bytes{'?'};
    }
  }
  return files;
}

namespace {

[[noreturn]] void ChildFail(const char* what) {
  // Saved first, since dprintf may change errno before its arguments are put to use.
  const int e = errno;
  // RunProgram looks for this prefix together with status 125 to tell a failed setup from a
  // program that ran, so the two places must change together.
  dprintf(2, "setup failed: %s: %s\n", what, std::strerror(e));
  _exit(125);
}

// Runs between fork and exec, and the order counts. Unmounting needs root, so it comes before the
// rights are dropped. The output file is opened with the caller's rights, and a relative name for
// it counts from the caller's working directory because chdir comes last. As nobody, the working
// directory must be one that nobody may enter.
void SetUpChild(const RunOptions& options) {
  if (options.withoutProc) {
    if (unshare(CLONE_NEWNS) != 0) ChildFail("unshare");
    // Without this the unmount below could spread to the mount namespace the child came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ChildFail("private mounts");
    if (umount2("/proc", MNT_DETACH) != 0) ChildFail("umount /proc");
  }
  if (options.fileSizeLimit != 0) {
    // Ignored, so that writing past the limit fails instead of killing.
    signal(SIGXFSZ, options.fileSizeSignal ? SIG_DFL : SIG_IGN);
    const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) ChildFail("setrlimit");
  }
  if (options.addressSpaceLimit != 0) {
    const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) ChildFail("setrlimit");
  }
  if (options.standardOutput == "-") {
    close(1);
  } else if (!options.standardOutput.empty()) {
    const int fd = open(options.standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) ChildFail("open the standard output");
    dup2(fd, 1);
    close(fd);
  }
  if (options.asNobody) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobodyId) != 0 || setuid(kNobodyId) != 0) ChildFail("drop rights");
  }
  const std::string& search = options.sampleSearch.empty() ? Tool().sampleSearch : options.sampleSearch;
  // An empty choice removes the variable, so a value inherited from the test's own environment
  // does not reach the program. The case's own variables are set afterwards and win.
  if ((search.empty() ? unsetenv("HUSH_SAMPLE_SEARCH") : setenv("HUSH_SAMPLE_SEARCH", search.c_str(), 1)) != 0)
    ChildFail("HUSH_SAMPLE_SEARCH");
  for (const auto& variable : options.environment) {
    if (setenv(variable.first.c_str(), variable.second.c_str(), 1) != 0) ChildFail("setenv");
  }
  if (chdir(options.workingDirectory.c_str()) != 0) ChildFail("chdir");
}

// 0755.
constexpr fs::perms kEveryoneMayRun = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec;

// Copies of the files a run as nobody needs (the program, the tool behind a
// launcher, a preload library) that lie where nobody cannot reach them, such
// as a build inside a clone in a private directory; removed with the run.
class ReachableCopies {
 public:
  // `path` when nobody may use it there; else a copy of it, under the same
  // file name, in a directory of its own that nobody may enter.
  std::string Of(const std::string& path) {
    // A name without a slash is looked up in PATH by execvp, so there is no file here to copy.
    if (path.find('/') == std::string::npos || NobodyMay(path, R_OK | X_OK)) return path;
    if (!directory_) {
      directory_ = std::make_unique<TempDir>();
      fs::permissions(directory_->path(), kEveryoneMayRun);
    }
    // A numbered directory per copy keeps two files of the same name apart while both keep that
    // name.
    const std::string own = *directory_ / std::to_string(++copies_);
    fs::create_directory(own);
    fs::permissions(own, kEveryoneMayRun);
    const std::string copy = own + "/" + fs::path(path).filename().string();
    std::error_code failed;
    fs::copy_file(path, copy, failed);
    if (failed) return path;  // the run then fails to start, saying why
    fs::permissions(copy, kEveryoneMayRun);
    return copy;
  }

 private:
  std::unique_ptr<TempDir> directory_;  ///< holds the copies; made at the first one
  int copies_ = 0;                      ///< copies made, naming their directories
};

}  // namespace

RunResult RunTool(const std::string& directory, const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> words = Tool().launcher;
  words.push_back(directory + "/" + ToolFileName());
  words.insert(words.end(), args.begin(), args.end());
  return RunProgram(words, options);
}

RunResult RunProgram(std::vector<std::string> words, const RunOptions& given) {
  RunOptions options = given;
  // Lives until this function returns, so the copies outlast the program that uses them.
  ReachableCopies copies;
  if (options.asNobody && !words.empty()) {
    words[0] = copies.Of(words[0]);
    const std::vector<std::string>& launcher = Tool().launcher;
    if (!launcher.empty() && words.size() > launcher.size() &&
        std::equal(launcher.begin(), launcher.end(), words.begin()))
      words[launcher.size()] = copies.Of(words[launcher.size()]);
    for (auto& variable : options.environment) {
      if (variable.first == "LD_PRELOAD") variable.second = copies.Of(variable.second);
    }
  }
  // These pointers lead into `words`, which must not change from here on.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);

  // Close-on-exec, so that a tool started from another thread at the same
  // time holds no copy of these pipes.
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return {};
  // The producer of the standard input, in a process group of its own so
  // that all of it can be stopped once the tool is done.
  int inPipe[2] = {-1, -1};
  pid_t producer = -1;
  if (!options.stdinFrom.empty()) {
    if (pipe2(inPipe, O_CLOEXEC) != 0) return {};
    producer = fork();
    if (producer == 0) {
      setpgid(0, 0);
      // Only the tool holds the ends of its output pipes, so they close when it ends.
      for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
      dup2(inPipe[1], 1);
      close(inPipe[0]);
      close(inPipe[1]);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 2);
      if (chdir(options.workingDirectory.c_str()) != 0) _exit(125);
      std::vector<std::string> from = options.stdinFrom;
      std::vector<char*> fromArgv;
      for (auto& w : from) fromArgv.push_back(&w[0]);
      fromArgv.push_back(nullptr);
      execvp(fromArgv[0], fromArgv.data());
      _exit(127);
    }
    // Set on both sides of the fork, so the group exists whichever process runs first.
    setpgid(producer, producer);
    // Closed before the program is forked, so that it meets end of file on its input once the
    // producer's side has closed.
    close(inPipe[1]);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Descriptors made by dup2 lack the close-on-exec flag, so 1 and 2 survive the exec. They are
    // in place before SetUpChild so that its failure message reaches the error pipe.
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (inPipe[0] >= 0) {
      dup2(inPipe[0], 0);
      close(inPipe[0]);
    } else {
      const int devNull = open("/dev/null", O_RDONLY);
      dup2(devNull, 0);
    }
    SetUpChild(options);
    execvp(argv[0], argv.data());
    ChildFail("exec");
  }
  // While this process held a write end, the reads below would not meet end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  // With this copy gone, a producer that keeps writing after the program has closed its input gets
  // SIGPIPE instead of blocking on a full pipe.
  if (inPipe[0] >= 0) close(inPipe[0]);

  RunResult result;
  bool signalled = false;
  // Both pipes are watched together, because a program blocked on a full error pipe would hang a
  // reader that waited for its output alone.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  const time_t deadline = time(nullptr) + 600;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point killAt = Clock::now() + std::chrono::microseconds(options.killAfterMicroseconds);
  bool killPending = options.killAfterMicroseconds != 0;
  while (open > 0) {
    // signalWhen is asked after each wait, so waits are cut to 20 ms when there is one and last up
    // to a second otherwise.
    int64_t waitUs = options.signalWhen ? 20000 : 1000000;
    if (killPending) {
      const int64_t left = std::chrono::duration_cast<std::chrono::microseconds>(killAt - Clock::now()).count();
      if (left <= 0) {
        kill(pid, SIGKILL);
        killPending = false;
      } else {
        // Wakes in time for the kill: with 1500 microseconds left, the wait is 1500 rather than a
        // full second.
        waitUs = std::min<int64_t>(waitUs, left);
      }
    }
    // Splits microseconds into seconds and nanoseconds: 20000 becomes 0 s and 20000000 ns. ppoll
    // takes such fine waits, where poll counts in milliseconds.
    const timespec wait{static_cast<time_t>(waitUs / 1000000), static_cast<long>(waitUs % 1000000 * 1000)};
    if (ppoll(fds, 2, &wait, nullptr) < 0 && errno != EINTR) break;
    if (options.signalWhen && !signalled && options.signalWhen()) {
      kill(pid, options.signal);
      signalled = true;
    }
    if (time(nullptr) > deadline) {
      kill(pid, SIGKILL);  // a hang must fail the test, not stall it
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        // ppoll ignores a negative descriptor, so the other pipe can still be read to its end.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this child, where getrusage for children would give the largest
  // peak among those waited for so far.
  wait4(pid, &status, 0, &usage);
  result.peakKib = usage.ru_maxrss;
  if (producer > 0) {
    // The negative number addresses the whole process group, so helpers the producer started in it
    // end too. An endless producer is stopped here and then reaped.
    kill(-producer, SIGKILL);
    waitpid(producer, nullptr, 0);
  }
  // Status 125 alone is not enough, since a program may return it itself.
  result.started = !(WIFEXITED(status) && WEXITSTATUS(status) == 125 && result.err.rfind("setup failed", 0) == 0);
  // Exit code 3 gives status 3 and signal 0; death by SIGKILL gives status -1 and signal 9.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

// A program that is not installed fails at exec, which shows up as `started` being false.
bool ProgramRuns(const std::string& program, const std::string& flag) {
  RunOptions options;
  options.workingDirectory = "/";
  const RunResult r = RunProgram({program, flag}, options);
  return r.started && r.status == 0;
}

std::string TrimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// Passes on the printed text alone, so a caller cannot see soxi's exit status.
std::string SoxiAnswer(const std::string& flag, const std::string& path, const RunOptions& options) {
  return TrimLineEnd(RunProgram({"soxi", flag, path}, options).out);
}

// The output is plain key=value lines, as noprint_wrappers leaves out the section marks around
// each stream.
RunResult ProbeStreams(const std::string& path, const RunOptions& options) {
  return RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,channels,sample_rate,duration_ts",
                     "-of", "default=noprint_wrappers=1", path},
                    options);
}

}  // namespace hush
