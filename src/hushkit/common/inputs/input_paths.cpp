#include "hushkit/common/inputs/input_paths.h"

#include <algorithm>

#include "engine/sound_file.h"
#include "platform/path_text.h"
#include "platform/platform.h"

namespace hush {

namespace {

// Lists one directory into `entries`; false with `error` set when it cannot.
bool ExpandDirectory(const std::string& directory, bool recursive, const std::vector<std::string>& extensions,
                     std::vector<InputEntry>& entries, std::string& error) {
  std::vector<DirectoryEntry> listed;
  std::string problem;
  if (!ListDirectory(directory, listed, problem)) {
    error = "cannot list the directory: " + problem;
    return false;
  }
  std::vector<std::string> files;
  std::vector<std::string> subdirectories;
  for (const DirectoryEntry& entry : listed) {
    // A link counts as what it leads to, except that a directory it leads
    // to is not entered.
    if (entry.leadsTo == FileKind::kDirectory) {
      if (recursive && entry.kind == FileKind::kDirectory) subdirectories.push_back(entry.name);
    } else if (entry.leadsTo == FileKind::kRegularFile && HasExtensionIn(entry.name, extensions)) {
      files.push_back(entry.name);
    }
  }
  // std::string compares as unsigned bytes: byte-wise name order.
  std::sort(files.begin(), files.end());
  std::sort(subdirectories.begin(), subdirectories.end());
  for (const std::string& name : files) entries.push_back({JoinPath(directory, name), ""});
  for (const std::string& name : subdirectories) {
    const std::string path = JoinPath(directory, name);
    std::string subError;
    if (!ExpandDirectory(path, recursive, extensions, entries, subError)) entries.push_back({path, subError});
  }
  return true;
}

// ".wav", ".wav or .flac", ".wav, .flac or .mp3": the extensions a
// directory was searched for, as a note names them.
std::string ExtensionsText(const std::vector<std::string>& extensions) {
  std::string text;
  for (size_t i = 0; i < extensions.size(); ++i) {
    if (i > 0) text += i + 1 == extensions.size() ? " or " : ", ";
    text += "." + extensions[i];
  }
  return text;
}

}  // namespace

bool HasWavExtension(const std::string& name) {
  if (name.size() < 4) return false;
  const std::string tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] == 'w' || tail[1] == 'W') && (tail[2] == 'a' || tail[2] == 'A') &&
         (tail[3] == 'v' || tail[3] == 'V');
}

bool HasExtensionIn(const std::string& name, const std::vector<std::string>& extensions) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string tail = name.substr(dot + 1);
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::find(extensions.begin(), extensions.end(), tail) != extensions.end();
}

const std::vector<std::string>& ReadableExtensions() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> extensions;
    for (const InputFormat& format : ReadableFormats()) {
      extensions.insert(extensions.end(), format.extensions.begin(), format.extensions.end());
    }
    return extensions;
  }();
  return all;
}

std::vector<InputEntry> ExpandInputs(const std::vector<std::string>& arguments, bool recursive,
                                     std::vector<InputNote>& notes, const std::vector<std::string>* extensions) {
  if (extensions == nullptr) extensions = &ReadableExtensions();
  std::vector<InputEntry> entries;
  for (const std::string& argument : arguments) {
    // Standard input, read by the command.
    if (argument == "-") {
      entries.push_back({argument, ""});
      continue;
    }
    const FileKind kind = KindOfPath(argument);
    if (kind == FileKind::kMissing) {
      // Some systems call a name too long for them one that is not there.
      InputFile file;
      std::string reason;
      std::string error;
      if (!file.Open(argument, reason)) {
        error = reason == kNoSuchFile ? reason : "cannot open: " + reason;
      }
      entries.push_back({argument, error});
      continue;
    }
    if (kind != FileKind::kDirectory) {
      // Files, and anything else: the reader says what is wrong with it.
      entries.push_back({argument, ""});
      continue;
    }
    const size_t before = entries.size();
    std::string error;
    if (!ExpandDirectory(argument, recursive, *extensions, entries, error)) {
      entries.push_back({argument, error});
    } else if (entries.size() == before) {
      notes.push_back({argument, "no " + ExtensionsText(*extensions) + " files in the directory" +
                                     (recursive ? " or below it" : "")});
    }
  }
  return entries;
}

}  // namespace hush
