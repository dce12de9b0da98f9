// Starts the tool under test as a child process that the case itself waits
// for, kills or signals: for the end-to-end cases that interrupt a run.
// POSIX only; such cases skip on Windows.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/tool_run.h"

namespace hush {

// In a forked child: the signals the cases send take their usual action
// again (a test run as a background job ignores SIGINT, and the tool would
// keep it ignored), then the tool (through its launcher) runs in
// `directory` with `args`. Never returns; status 125 when it cannot start.
[[noreturn]] inline void ExecToolInChild(const std::string& directory, const std::vector<std::string>& args) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
  if (chdir(directory.c_str()) != 0) _exit(125);
  std::vector<std::string> words = Tool().launcher;
  words.push_back(Tool().binary);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(125);
}

// Starts the tool (through its launcher) in `directory` with `args`,
// standard output and error going to the descriptors given (-1: /dev/null),
// under a file-size limit in bytes when one is given. Returns the child's
// pid, or -1 when it could not be started.
inline pid_t StartTool(const std::string& directory, const std::vector<std::string>& args, int out = -1,
                       int err = -1, uint64_t fileSizeLimit = 0) {
  const pid_t child = fork();
  if (child != 0) return child;
  const int devNull = open("/dev/null", O_WRONLY);
  dup2(out >= 0 ? out : devNull, 1);
  dup2(err >= 0 ? err : devNull, 2);
  if (fileSizeLimit != 0) {
    const rlimit limit{fileSizeLimit, fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);  // SIGXFSZ stays as a shell leaves it
  }
  ExecToolInChild(directory, args);
}

// Runs the tool to its end as a shell runs it, with SIGPIPE at its default,
// standard output to `out` and standard error to /dev/null; `inChild` runs
// in the child first, as a shell's redirections would. Returns the status
// a shell reports (128 + the signal that ended it), or -1.
template <class InChild>
int ShellStatusOfTool(const std::string& directory, const std::vector<std::string>& args, int out, InChild&& inChild) {
  const pid_t child = fork();
  if (child == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    inChild();
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(out, 1);
    dup2(devNull, 2);
    ExecToolInChild(directory, args);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace hush
