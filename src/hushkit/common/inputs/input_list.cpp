#include "hushkit/common/inputs/input_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "engine/sound_file.h"
#include "hushkit/common/inputs/standard_input.h"
#include "hushkit/common/outputs/standard_output.h"
#include "hushkit/common/reports/diagnostics.h"
#include "hushkit/common/reports/json_output.h"
#include "platform/output_file.h"
#include "platform/platform.h"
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

constexpr size_t kChunk = 1 << 16;

// Reads a file, or standard input for "-", a chunk at a time: `take` gets
// each chunk and returns false to stop. False, with `error` set, when the
// file cannot be read.
template <class Take>
bool ReadChunks(const std::string& path, const Take& take, std::string& error) {
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
  if (path == "-") {
    if (StandardInput::IsDirectory()) {
      error = "standard input is a directory";
      return false;
    }
    StandardInput::Prepare();
    for (;;) {
      const size_t got = StandardInput::Read(buffer.get(), kChunk);
      if (!take(reinterpret_cast<const char*>(buffer.get()), got)) return true;
      if (got < kChunk) return true;
    }
  }
  if (KindOfPath(path) == FileKind::kDirectory) {
    error = "is a directory";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open";
    return false;
  }
  size_t got;
  bool more = true;
  while (more && (got = std::fread(buffer.get(), 1, kChunk, file)) > 0) more = take(reinterpret_cast<const char*>(buffer.get()), got);
  const bool failed = more && std::ferror(file) != 0;
  std::fclose(file);
  if (failed) error = "cannot read";
  return !failed;
}

// A line of an earlier output longer than this is no result of a run.
constexpr size_t kMaxDoneLine = size_t{1} << 28;

// The done paths of an earlier JSON Lines output (see ReadDonePaths), read
// line by line as its bytes come: memory holds one line and the paths.
class DoneReader {
 public:
  explicit DoneReader(std::set<std::string>& done) : done_(done) {}

  // False, with `error` set, at a line longer than kMaxDoneLine.
  bool Feed(const char* bytes, size_t length, std::string& error) {
    total_ += length;
    for (size_t i = 0; i < length;) {
      const char* end = static_cast<const char*>(std::memchr(bytes + i, '\n', length - i));
      const size_t upTo = end == nullptr ? length : static_cast<size_t>(end - bytes);
      if (line_.size() + (upTo - i) > kMaxDoneLine) {
        error = "a line longer than " + std::to_string(kMaxDoneLine >> 20) + " MiB: not JSON Lines";
        return false;
      }
      line_.append(bytes + i, upTo - i);
      i = upTo;
      if (end != nullptr) {
        ++i;
        whole_ = total_ - (length - i);
        TakeLine();
      }
    }
    return true;
  }

  // The last line, unless it is the start of an object that a run that
  // died left (no line end after it).
  void Finish() {
    if (!line_.empty() && line_.front() != '{') TakeLine();
    line_.clear();
  }

  // The bytes up to the end of the last whole line.
  uint64_t WholeBytes() const { return whole_; }
  uint64_t Bytes() const { return total_; }
  // Text without a single object: not an earlier run's JSON Lines.
  bool NoObjectInText() const { return text_ && !object_; }

 private:
  void TakeLine() {
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.find_first_not_of(" \t") != std::string::npos) {
      text_ = true;
      const nlohmann::json object = nlohmann::json::parse(line_, nullptr, false);
      if (object.is_object()) {
        object_ = true;
        if (!object.contains("error")) TakeObject(object);
      }
    }
    line_.clear();
  }

  void TakeObject(const nlohmann::json& object) {
    for (const std::string key : {"path", "input"}) {
      // A name that is not UTF-8 is compared by its bytes, not by the
      // U+FFFD that stands for them in the text.
      const auto bytesOf = object.find(key + "_bytes");
      std::string raw;
      if (bytesOf != object.end() && bytesOf->is_string() && BytesOfHex(bytesOf->get<std::string>(), raw)) {
        done_.insert(raw);
        return;
      }
      const auto it = object.find(key);
      if (it != object.end() && it->is_string()) {
        done_.insert(it->get<std::string>());
        return;
      }
    }
  }

  std::set<std::string>& done_;  ///< where the done paths go
  std::string line_;             ///< the line not yet ended
  uint64_t total_ = 0;           ///< bytes fed
  uint64_t whole_ = 0;           ///< bytes up to the last line end
  bool text_ = false;            ///< a line held something
  bool object_ = false;          ///< a line held a JSON object
};

// `option` in front of a DoneReader's refusal of text without an object.
std::string NoObjectError(const std::string& option) {
  return option + " holds no JSON Lines object: it is not the --format json output of an earlier run";
}

// Feeds `reader` the chunks that `read(take, reason)` hands `take`, and
// checks that they are an earlier run's JSON Lines; `what` ("--skip-done
// FILE") leads the error. The one check of --skip-done and --resume.
template <class Read>
bool ReadDoneLines(const std::string& what, const Read& read, DoneReader& reader, std::string& error) {
  std::string reason, tooLong;
  const bool fine = read([&](const char* chunk, size_t length) { return reader.Feed(chunk, length, tooLong); },
                         reason);
  if (!fine || !tooLong.empty()) {
    error = what + ": " + (fine ? tooLong : reason);
    return false;
  }
  reader.Finish();
  if (!reader.NoObjectInText()) return true;
  error = NoObjectError(what);
  return false;
}

// Reads --skip-done FILE; `missing` when there is no such file, which is no
// error: nothing is done yet.
bool ReadDone(const std::string& file, DoneReader& reader, bool& missing, std::string& error) {
  missing = file != "-" && KindOfPath(file) == FileKind::kMissing;
  if (missing) return true;
  return ReadDoneLines("--skip-done " + file, [&](const auto& take, std::string& reason) {
    return ReadChunks(file, take, reason);
  }, reader, error);
}

// The file --resume continues: open and locked for the whole run, its
// results appended through StandardOutput.
AppendedFile& ResumedFile() {
  static AppendedFile file;
  return file;
}

// --resume FILE: reads what FILE holds, cuts a torn last line, and makes
// FILE the run's output.
bool BeginResume(const std::string& name, std::set<std::string>& done, std::string& error) {
  AppendedFile& file = ResumedFile();
  DoneReader reader(done);
  if (!ReadDoneLines("--resume " + name, [&](const auto& take, std::string& reason) {
        return file.Open(name, reason) && file.ReadChunks(take, reason);
      }, reader, error)) {
    file.Close();
    return false;
  }
  std::string reason;
  if (reader.WholeBytes() < reader.Bytes()) {
    if (!file.CutTo(reader.WholeBytes(), reason)) {
      error = "--resume " + name + ": cannot cut its torn last line: " + reason;
      file.Close();
      return false;
    }
    ReportWarning(name, "cut a torn last line of " + std::to_string(reader.Bytes() - reader.WholeBytes()) +
                            " bytes, left by a run that died");
  }
  StandardOutput::AppendTo(&file, name);
  return true;
}

// The paths done according to --skip-done or --resume; true with none
// when neither is given.
bool DonePaths(const InputSelection& selection, std::set<std::string>& done, std::string& error) {
  if (!selection.resume.empty()) {
    if (!selection.skipDone.empty()) {
      error = "--resume " + selection.resume + " skips what it holds: it takes no --skip-done";
      return false;
    }
    return BeginResume(selection.resume, done, error);
  }
  if (selection.skipDone.empty()) return true;
  DoneReader reader(done);
  bool missing = false;
  if (!ReadDone(selection.skipDone, reader, missing, error)) return false;
  if (missing) {
    ReportWarning("--skip-done " + selection.skipDone, "no such file yet; nothing is done yet");
    return true;
  }
  // `--skip-done F >> F` after a run that died: the next result would join
  // the torn half line, and neither would parse.
  FileIdentity skipped, output;
  if (reader.WholeBytes() < reader.Bytes() && selection.skipDone != "-" && IdentityOf(selection.skipDone, skipped) &&
      StandardOutputIdentity(output) && skipped == output) {
    error = "--skip-done " + selection.skipDone +
            " is this run's standard output and ends in a torn line, which the next result would join; "
            "--resume " + selection.skipDone + " cuts that line and appends whole lines";
    done.clear();
    return false;
  }
  return true;
}

// True when `name` is one of the paths: by its file where it exists (a
// link or another spelling of an input), else by its text (a missing input
// that --resume would create).
template <class T, class PathOf>
bool IsOneOf(const std::string& name, const std::vector<T>& items, const PathOf& pathOf) {
  FileIdentity file, input;
  const bool exists = IdentityOf(name, file);
  for (const T& item : items) {
    const std::string& path = pathOf(item);
    if (exists ? path != "-" && IdentityOf(path, input) && input == file : path == name) return true;
  }
  return false;
}

template <class T, class PathOf>
bool Select(const InputSelection& selection, std::vector<T>& items, const PathOf& pathOf, std::string& error) {
  if (selection.sharded) items = TakeShard(items, selection.shard);
  if (selection.skipDone.empty() && selection.resume.empty()) return true;
  // Results appended to an input would be read as one, or spoil it.
  if (!selection.resume.empty() && IsOneOf(selection.resume, items, pathOf)) {
    error = "--resume " + selection.resume + " is one of the inputs: the results would be written into it";
    return false;
  }
  std::set<std::string> done;
  if (!DonePaths(selection, done, error)) return false;
  std::vector<T> left;
  for (T& item : items) {
    if (done.count(pathOf(item)) == 0) left.push_back(std::move(item));
  }
  items = std::move(left);
  return true;
}

}  // namespace

std::string ReadableFormatNames() {
  std::string names;
  for (const InputFormat& format : ReadableFormats()) names += (names.empty() ? "" : ", ") + format.name;
  return names;
}

bool ParseFormats(const std::string& list, std::vector<std::string>& extensions, std::string& error) {
  const std::vector<InputFormat> formats = ReadableFormats();
  const std::string known = ReadableFormatNames();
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
      // Each once, however often it is named (ogg,oga).
      for (const std::string& extension : format.extensions) {
        if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) {
          extensions.push_back(extension);
        }
      }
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

PathListSplitter::PathListSplitter(bool nul) : nul_(nul) {}

bool PathListSplitter::Feed(const char* bytes, size_t length, std::vector<std::string>& paths, std::string& error) {
  const char separator = nul_ ? '\0' : '\n';
  for (size_t i = 0; i < length;) {
    const char* end = static_cast<const char*>(std::memchr(bytes + i, separator, length - i));
    const size_t upTo = end == nullptr ? length : static_cast<size_t>(end - bytes);
    if (!nul_ && std::memchr(bytes + i, '\0', upTo - i) != nullptr) {
      error = "entry " + std::to_string(entries_ + 1) + " holds NUL bytes; did you mean --null?";
      return false;
    }
    if (entry_.size() + (upTo - i) > kMaxListEntry) {
      error = "entry " + std::to_string(entries_ + 1) + " is longer than " + std::to_string(kMaxListEntry) +
              " bytes: not a list of paths";
      return false;
    }
    entry_.append(bytes + i, upTo - i);
    i = upTo;
    if (end != nullptr) {
      EndEntry(paths);
      ++i;
    }
  }
  return true;
}

void PathListSplitter::Finish(std::vector<std::string>& paths) {
  if (!entry_.empty()) EndEntry(paths);
}

void PathListSplitter::EndEntry(std::vector<std::string>& paths) {
  ++entries_;
  if (!nul_ && !entry_.empty() && entry_.back() == '\r') entry_.pop_back();
  if (entry_.empty()) {
    ++empty_;
  } else {
    paths.push_back(std::move(entry_));
  }
  entry_.clear();
}

bool AddListedPaths(const InputSelection& selection, std::vector<std::string>& paths, std::string& error) {
  if (selection.nul && selection.filesFrom.empty()) {
    error = "--null says how the --files-from list is separated, but there is no --files-from";
    return false;
  }
  // Standard input can be read once: by the list, the done list or an input.
  if (selection.resume == "-") {
    error = "--resume appends to a file: - is not one";
    return false;
  }
  const auto stdinInput = [&paths] { return std::find(paths.begin(), paths.end(), "-") != paths.end(); };
  if (selection.skipDone == "-" && (selection.filesFrom == "-" || stdinInput())) {
    error = std::string("--skip-done - and ") + (selection.filesFrom == "-" ? "--files-from -" : "the input -") +
            " both want standard input";
    return false;
  }
  if (selection.filesFrom.empty()) return true;
  if (selection.filesFrom == "-" && stdinInput()) {
    error = "--files-from - and the input - both want standard input";
    return false;
  }
  // The list is split as it is read: memory grows with the paths kept,
  // never with separators or blank lines (--files-from /dev/zero).
  PathListSplitter splitter(selection.nul);
  std::vector<std::string> listed;
  bool warned = false, fine = true;
  const bool read = ReadChunks(selection.filesFrom, [&](const char* chunk, size_t length) {
    fine = splitter.Feed(chunk, length, listed, error);
    if (fine && !warned && splitter.EmptyEntries() > 0) {
      warned = true;
      ReportWarning("--files-from " + selection.filesFrom, "skipping its empty entries");
    }
    return fine;
  }, error);
  if (!read || !fine) {
    error = "--files-from " + selection.filesFrom + ": " + error;
    return false;
  }
  splitter.Finish(listed);
  for (std::string& path : listed) paths.push_back(std::move(path));
  if (selection.skipDone == "-" && stdinInput()) {
    error = "--skip-done - and the input - listed in " + selection.filesFrom + " both want standard input";
    return false;
  }
  return true;
}

bool ReadDonePaths(const std::string& file, std::set<std::string>& done, std::string& error, bool* missing) {
  DoneReader reader(done);
  bool none = false;
  const bool read = ReadDone(file, reader, none, error);
  if (missing != nullptr) *missing = none;
  return read;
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
