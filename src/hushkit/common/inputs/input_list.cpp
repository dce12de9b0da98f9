#include "hushkit/common/inputs/input_list.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "engine/sound_file.h"
#include "hushkit/common/inputs/standard_input.h"
#include "platform/standard_input.h"

namespace hush {

namespace {

// More parts than this is a typing error, and keeps K·T far from overflow.
constexpr uint64_t kMaxShards = 1u << 24;

bool ParseCount(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// The whole of a file, or of standard input for "-".
bool ReadAll(const std::string& path, std::string& bytes, std::string& error) {
  bytes.clear();
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[1 << 16]);
  if (path == "-") {
    StandardInput::Prepare();
    for (;;) {
      const size_t got = StandardInput::Read(buffer.get(), 1 << 16);
      bytes.append(reinterpret_cast<const char*>(buffer.get()), got);
      if (got < (1 << 16)) return true;
    }
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open";
    return false;
  }
  size_t got;
  while ((got = std::fread(buffer.get(), 1, 1 << 16, file)) > 0) bytes.append(reinterpret_cast<const char*>(buffer.get()), got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) error = "cannot read";
  return !failed;
}

template <class T, class PathOf>
bool Select(const InputSelection& selection, std::vector<T>& items, const PathOf& pathOf, std::string& error) {
  if (selection.sharded) items = TakeShard(items, selection.shard);
  if (selection.skipDone.empty()) return true;
  std::set<std::string> done;
  if (!ReadDonePaths(selection.skipDone, done, error)) return false;
  std::vector<T> left;
  for (T& item : items) {
    if (done.count(pathOf(item)) == 0) left.push_back(std::move(item));
  }
  items = std::move(left);
  return true;
}

}  // namespace

bool ParseFormats(const std::string& list, std::vector<std::string>& extensions, std::string& error) {
  const std::vector<InputFormat> formats = ReadableFormats();
  std::string known;
  for (const InputFormat& format : formats) known += (known.empty() ? "" : ", ") + format.name;
  extensions.clear();
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    start = end + 1;
    if (name.empty()) continue;
    bool found = false;
    for (const InputFormat& format : formats) {
      const bool byExtension = std::find(format.extensions.begin(), format.extensions.end(), name) != format.extensions.end();
      if (format.name != name && !byExtension) continue;
      extensions.insert(extensions.end(), format.extensions.begin(), format.extensions.end());
      found = true;
    }
    if (!found) {
      error = "--formats: this build does not read '" + name + "'; it reads " + known +
              (DecodesOtherFormats() ? "" : " (this build reads WAV only)");
      return false;
    }
  }
  if (extensions.empty()) {
    error = "--formats needs at least one of " + known;
    return false;
  }
  return true;
}

bool ParseShard(const std::string& text, Shard& shard, std::string& error) {
  const size_t slash = text.find('/');
  uint64_t k = 0, n = 0;
  if (slash == std::string::npos || !ParseCount(text.substr(0, slash), k) || !ParseCount(text.substr(slash + 1), n)) {
    error = "'" + text + "' is not K/N, e.g. 0/4 for the first of four parts";
    return false;
  }
  if (n == 0 || n > kMaxShards) {
    error = "K/N needs 1 <= N <= " + std::to_string(kMaxShards) + "; got N = " + std::to_string(n);
    return false;
  }
  if (k >= n) {
    error = "K/N needs 0 <= K < N (K counts from 0); got " + text;
    return false;
  }
  shard.index = k;
  shard.count = n;
  return true;
}

std::vector<std::string> SplitPathList(const std::string& bytes, bool nul) {
  std::vector<std::string> paths;
  const char separator = nul ? '\0' : '\n';
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find(separator, start);
    if (end == std::string::npos) end = bytes.size();
    std::string path = bytes.substr(start, end - start);
    if (!nul && !path.empty() && path.back() == '\r') path.pop_back();
    if (!path.empty()) paths.push_back(std::move(path));
    start = end + 1;
  }
  return paths;
}

bool AddListedPaths(const InputSelection& selection, std::vector<std::string>& paths, std::string& error) {
  if (selection.nul && selection.filesFrom.empty()) {
    error = "--null says how the --files-from list is separated, but there is no --files-from";
    return false;
  }
  if (selection.filesFrom.empty()) return true;
  if (selection.filesFrom == "-") {
    for (const std::string& path : paths) {
      if (path == "-") {
        error = "--files-from - and the input - both want standard input";
        return false;
      }
    }
  }
  std::string bytes;
  if (!ReadAll(selection.filesFrom, bytes, error)) {
    error = "--files-from " + selection.filesFrom + ": " + error;
    return false;
  }
  for (std::string& path : SplitPathList(bytes, selection.nul)) paths.push_back(std::move(path));
  return true;
}

bool ReadDonePaths(const std::string& file, std::set<std::string>& done, std::string& error) {
  std::string bytes;
  if (!ReadAll(file, bytes, error)) {
    error = "--skip-done " + file + ": " + error;
    return false;
  }
  for (const std::string& line : SplitPathList(bytes, false)) {
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object() || object.contains("error")) continue;
    for (const char* key : {"path", "input"}) {
      const auto it = object.find(key);
      if (it != object.end() && it->is_string()) {
        done.insert(it->get<std::string>());
        break;
      }
    }
  }
  return true;
}

bool SelectInputs(const InputSelection& selection, std::vector<InputEntry>& entries, std::string& error) {
  return Select(selection, entries, [](const InputEntry& e) -> const std::string& { return e.path; }, error);
}

bool SelectPaths(const InputSelection& selection, std::vector<std::string>& paths, std::string& error) {
  return Select(selection, paths, [](const std::string& p) -> const std::string& { return p; }, error);
}

bool GatherInputs(const std::vector<std::string>& arguments, bool recursive, const InputSelection& selection,
                  std::vector<InputEntry>& entries, std::vector<InputNote>& notes, std::string& error) {
  std::vector<std::string> paths = arguments;
  if (!AddListedPaths(selection, paths, error)) return false;
  error = StandardInputUsageError(paths);
  if (!error.empty()) return false;
  entries = ExpandInputs(paths, recursive, notes, selection.extensions.empty() ? nullptr : &selection.extensions);
  return SelectInputs(selection, entries, error);
}

}  // namespace hush
