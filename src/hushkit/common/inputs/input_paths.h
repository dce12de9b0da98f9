// Turns the PATH arguments of a command into the files to read: a file
// stands for itself, a directory for the .wav files in it.
#pragma once

#include <string>
#include <vector>

namespace hush {

struct InputEntry {
  std::string path;   ///< the file to read, or the argument that gave none
  std::string error;  ///< why the argument could not be used; empty for a file to read
};

struct InputNote {
  std::string path;    ///< a directory argument
  std::string reason;  ///< e.g. it holds no .wav files
};

// True when the name ends in ".wav", in any case.
bool HasWavExtension(const std::string& name);

// True when the name ends in "." and one of `extensions` (lower case), in
// any case.
bool HasExtensionIn(const std::string& name, const std::vector<std::string>& extensions);

// The extensions of every format the build reads: wav, and flac, ogg, ...
// where it decodes them.
const std::vector<std::string>& ReadableExtensions();

// Expands `arguments` in the order given. `-` (standard input) stands for
// itself. A directory gives its recordings: the regular files whose
// extension, in any case, is one of `extensions` (by default
// ReadableExtensions()), in byte-wise name order, then, with
// `recursive`, each subdirectory in byte-wise name order, depth first.
// Symbolic links to directories are not followed, so a loop cannot recur.
// A path that does not exist or a directory that cannot be listed gives an
// entry with `error` set; a directory without such files gives a note
// that names the extensions.
std::vector<InputEntry> ExpandInputs(const std::vector<std::string>& arguments, bool recursive,
                                     std::vector<InputNote>& notes,
                                     const std::vector<std::string>* extensions = nullptr);

}  // namespace hush
