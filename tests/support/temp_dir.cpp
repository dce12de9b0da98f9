#include "support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace hush {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/hushfind-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) std::abort();
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

bool PlantOneOfEachKind(const std::string& directory) {
  const auto at = [&](const char* name) { return directory + "/" + name; };
  std::FILE* file = std::fopen(at("file.wav").c_str(), "wb");
  if (file == nullptr || std::fputc(1, file) == EOF || std::fclose(file) != 0) return false;
  std::FILE* hidden = std::fopen(at(".hidden").c_str(), "wb");
  if (hidden == nullptr || std::fclose(hidden) != 0) return false;
  return mkdir(at("sub").c_str(), 0755) == 0 && mkfifo(at("fifo").c_str(), 0644) == 0 &&
         symlink("file.wav", at("to-file").c_str()) == 0 && symlink("sub", at("to-sub").c_str()) == 0 &&
         symlink("nowhere", at("dangling").c_str()) == 0 && symlink("loop", at("loop").c_str()) == 0;
}

}  // namespace hush
