// Inputs for runs over archives: paths read from a list (--files-from, one
// a line or NUL-separated with --null), the shard of them that one task of
// a cluster job takes (--shard K/N), and the inputs that an earlier run has
// already handled (--skip-done, its JSON Lines output, or --resume, which
// also appends to that output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "hushkit/common/inputs/input_paths.h"

namespace hush {

struct Shard {
  uint64_t index = 0;  ///< K: which part, 0 ≤ K < N
  uint64_t count = 1;  ///< N: how many parts
};

struct InputSelection {
  std::string filesFrom;  ///< a file of paths, "-" for standard input; empty for none
  bool nul = false;       ///< the list is NUL-separated (find -print0), not one path a line
  bool sharded = false;   ///< --shard was given
  Shard shard;            ///< the part to take, when sharded
  std::string skipDone;   ///< an earlier JSON Lines output; empty for none
  std::string resume;     ///< --resume: the JSON Lines file this run continues and appends to; empty for none
  std::vector<std::string> extensions;  ///< --formats: what directories give; empty for every format the build reads
};

// The names of the formats the build reads, as --formats takes them:
// "wav, flac, ...".
std::string ReadableFormatNames();

// Parses --formats LIST (comma-separated names: wav, flac, ogg, ...) into
// the extensions directories then give, each once. False, with `error` naming what the
// build reads, for a name it does not.
bool ParseFormats(const std::string& list, std::vector<std::string>& extensions, std::string& error);

// Parses "K/N" with 0 ≤ K < N; false, with `error` naming the option, when
// the text is not that.
bool ParseShard(const std::string& text, Shard& shard, std::string& error);

// The longest entry a list may hold, in bytes: far past any path a system
// takes, and a bound on what one entry costs.
constexpr size_t kMaxListEntry = 1 << 16;

// Splits a list into its paths as its bytes come, so that the bytes need
// not all be held: at line ends (a CR before the LF goes too) or, with
// `nul`, at NULs; empty entries are skipped. Without `nul`, an entry
// holding a NUL is an error: a NUL-separated list read as lines would be
// one name.
class PathListSplitter {
 public:
  explicit PathListSplitter(bool nul);
  // Appends the entries that `bytes` ends to `paths`. False, with `error`
  // set, at an entry that holds a NUL without `nul` or is longer than
  // kMaxListEntry.
  bool Feed(const char* bytes, size_t length, std::vector<std::string>& paths, std::string& error);
  // The last entry, when the list does not end with a separator.
  void Finish(std::vector<std::string>& paths);
  // How many empty entries were skipped so far.
  uint64_t EmptyEntries() const { return empty_; }

 private:
  void EndEntry(std::vector<std::string>& paths);

  bool nul_;             ///< entries end at NULs, not at line ends
  std::string entry_;    ///< the bytes of the entry not yet ended
  uint64_t entries_ = 0; ///< entries ended so far, empty ones included
  uint64_t empty_ = 0;   ///< empty entries skipped so far
};

// Appends the paths of selection.filesFrom (if any) to `paths`, warning
// once of empty entries. False, with `error` set, when the list cannot be
// read or holds what is not a list of paths (see PathListSplitter), or when
// two of it, --skip-done, --resume and an input want standard input.
bool AddListedPaths(const InputSelection& selection, std::vector<std::string>& paths, std::string& error);

// Entries [⌊K·T/N⌋, ⌊(K+1)·T/N⌋) of T, so that the shards 0 … N−1, joined
// in order, are the whole list.
template <class T>
std::vector<T> TakeShard(const std::vector<T>& all, const Shard& shard) {
  const uint64_t total = all.size();
  const auto bound = [&](uint64_t k) {
    // N is capped at 2^24 and T is a size_t of at most 2^32 elements (or a
    // list that fits in memory): K·T fits in 64 bits.
    return static_cast<size_t>(k * total / shard.count);
  };
  return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(bound(shard.index)),
                        all.begin() + static_cast<std::ptrdiff_t>(bound(shard.index + 1)));
}

// The paths that an earlier JSON Lines output handled: each object with a
// "path" (or split's "input") and no "error", by the bytes of "path_bytes"
// ("input_bytes") where the object has them. A line that is not a whole
// object (the last one, cut off by a run that died) is ignored. A missing
// file holds nothing done (`missing` is set). False, with `error` set, when
// the file cannot be read, or holds text but no JSON object at all.
bool ReadDonePaths(const std::string& file, std::set<std::string>& done, std::string& error, bool* missing = nullptr);

// Applies the shard and then --skip-done or --resume to the expanded
// inputs. --resume FILE also cuts a torn last line off FILE and makes FILE
// the run's output (see StandardOutput::AppendTo). False, with `error` set,
// when the file cannot be read or is refused.
bool SelectInputs(const InputSelection& selection, std::vector<InputEntry>& entries, std::string& error);
// The same for commands that take their paths unexpanded.
bool SelectPaths(const InputSelection& selection, std::vector<std::string>& paths, std::string& error);

// The whole way from a command's PATH arguments to the inputs it reads: the
// listed paths added, `-` checked, directories expanded (see ExpandInputs),
// then the shard and --skip-done applied. False, with `error` set, on a
// usage error.
bool GatherInputs(const std::vector<std::string>& arguments, bool recursive, const InputSelection& selection,
                  std::vector<InputEntry>& entries, std::vector<InputNote>& notes, std::string& error);

}  // namespace hush
