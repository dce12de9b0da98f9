/*
 * Turns command-line paths into a flat list of entries, each holding a path and an error text that
 * is empty when nothing went wrong. Arguments keep their order and repeats. A directory is
 * replaced by its .wav files in name order, then, when recursive, by each subdirectory's contents
 * in turn. Failures become entries instead of stopping the expansion.
 */
#include "hushkit/common/input_paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace hush {

namespace fs = std::filesystem;

namespace {

std::string Join(const std::string& directory, const std::string& name) {
  if (!directory.empty() && IsPathSeparator(directory.back())) return directory + name;
  return directory + kPathSeparator + name;
}

// Lists one directory into `entries`; false with `error` set when it cannot.
bool ExpandDirectory(const std::string& directory, bool recursive, std::vector<InputEntry>& entries,
                     std::string& error) {
  std::vector<std::string> files;
  std::vector<std::string> subdirectories;
  std::error_code problem;
  fs::directory_iterator it(fs::path(directory), problem);
  // A failed increment sets problem and ends the loop, just as a failed open skips it.
  for (; !problem && it != fs::directory_iterator(); it.increment(problem)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    const bool isLink = it->is_symlink(ignored);
    if (it->is_directory(ignored)) {
      // Linked directories are not entered, since a link to a parent would recurse without end.
      if (recursive && !isLink) subdirectories.push_back(name);
    } else if (it->is_regular_file(ignored) && HasWavExtension(name)) {
      files.push_back(name);
    }
  }
  // Tested before entries is touched, so a listing that breaks off midway adds no files, only the
  // caller's error entry.
  if (problem) {
    error = "cannot list the directory: " + problem.message();
    return false;
  }
  // std::string compares as unsigned bytes: byte-wise name order.
  std::sort(files.begin(), files.end());
  std::sort(subdirectories.begin(), subdirectories.end());
  for (const std::string& name : files) entries.push_back({Join(directory, name), ""});
  for (const std::string& name : subdirectories) {
    const std::string path = Join(directory, name);
    std::string subError;
    if (!ExpandDirectory(path, recursive, entries, subError)) entries.push_back({path, subError});
  }
  return true;
}

}  // namespace

// The length check keeps size() - 4 from wrapping below zero: "wav" is refused, ".wav" passes.
bool HasWavExtension(const std::string& name) {
  if (name.size() < 4) return false;
  const std::string tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] == 'w' || tail[1] == 'W') && (tail[2] == 'a' || tail[2] == 'A') &&
         (tail[3] == 'v' || tail[3] == 'V');
}

std::vector<InputEntry> ExpandInputs(const std::vector<std::string>& arguments, bool recursive,
                                     std::vector<InputNote>& notes) {
  std::vector<InputEntry> entries;
  for (const std::string& argument : arguments) {
    std::error_code problem;
    const fs::file_status status = fs::status(fs::path(argument), problem);
    if (status.type() == fs::file_type::not_found) {
      entries.push_back({argument, "no such file or directory"});
      continue;
    }
    if (status.type() != fs::file_type::directory) {
      // Files, and anything else: the reader says what is wrong with it.
      entries.push_back({argument, ""});
      continue;
    }
    // An unlistable subdirectory also adds an entry, so the note appears only when the directory
    // yielded neither files nor errors.
    const size_t before = entries.size();
    std::string error;
    if (!ExpandDirectory(argument, recursive, entries, error)) {
      entries.push_back({argument, error});
    } else if (entries.size() == before) {
      notes.push_back({argument, recursive ? "no .wav files in the directory or below it"
                                           : "no .wav files in the directory"});
    }
  }
  return entries;
}

}  // namespace hush
