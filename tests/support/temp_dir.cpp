/*
 * Gives test cases a scratch directory and the means to check what an unprivileged user can reach.
 * TempDir asks TemporaryBase for its parent directory, which as root depends on NobodyMay's answer
 * for TMPDIR. PlantOneOfEachKind fills a directory that the caller has already made.
 */
#include "support/temp_dir.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace hush {

bool NobodyMay(const std::string& path, int mode) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // The order matters: once setuid has given up root, the groups could no longer be changed.
    // Status 2 counts as a plain "no" in the parent.
    if (setgroups(0, nullptr) != 0 || setgid(kNobodyId) != 0 || setuid(kNobodyId) != 0) _exit(2);
    _exit(access(path.c_str(), mode) == 0 ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

// Where every TempDir of this process goes.
const std::string& TemporaryBase() {
  // Worked out once per process, so a later change of TMPDIR has no effect.
  static const std::string base = [] {
    const char* given = std::getenv("TMPDIR");
    if (given == nullptr || *given == '\0') return std::string("/tmp");
    // A TMPDIR in a private directory would shut nobody out of every case's files.
    return geteuid() != 0 || NobodyMay(given, X_OK) ? std::string(given) : std::string("/tmp");
  }();
  return base;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = TemporaryBase() + "/hushfind-test-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer that ends in a null
  // character.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) std::abort();
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A case may have taken away the owner's rights to the directory, which would keep remove_all
  // out. Errors are dropped because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

bool PlantOneOfEachKind(const std::string& directory) {
  const auto at = [&](const char* name) { return directory + "/" + name; };
  std::FILE* file = std::fopen(at("file.wav").c_str(), "wb");
  if (file == nullptr || std::fputc(1, file) == EOF || std::fclose(file) != 0) return false;
  std::FILE* hidden = std::fopen(at(".hidden").c_str(), "wb");
  if (hidden == nullptr || std::fclose(hidden) != 0) return false;
  // mkdir, mkfifo and symlink refuse a name that exists, so a second call on the same directory
  // returns false.
  return mkdir(at("sub").c_str(), 0755) == 0 && mkfifo(at("fifo").c_str(), 0644) == 0 &&
         symlink("file.wav", at("to-file").c_str()) == 0 && symlink("sub", at("to-sub").c_str()) == 0 &&
         symlink("nowhere", at("dangling").c_str()) == 0 && symlink("loop", at("loop").c_str()) == 0;
}

}  // namespace hush
