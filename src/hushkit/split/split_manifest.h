// The manifest `split --manifest FILE` writes, in the layouts that training
// tools read, with every path taken from the manifest's own directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hushkit/split/split_writer.h"

namespace hush {

enum class ManifestFormat {
  kCsv,    ///< one row per piece: paths, frames, seconds, rate and channels
  kJsonl,  ///< one JSON object per piece, as NeMo reads: audio_filepath, duration, offset, source
  kAudiofolder,  ///< metadata.csv as Hugging Face's audiofolder loader reads it: file_name first
  kKaldi,  ///< a data directory: wav.scp, segments, utt2spk, spk2utt and reco2dur
};

// The names --manifest-format takes, in the order the help lists them.
const std::vector<std::string>& ManifestFormatNames();
// False when `name` is none of them.
bool ParseManifestFormat(const std::string& name, ManifestFormat& format);

// One input's share of the manifest.
struct ManifestInput {
  std::string source;     ///< the recording as given; empty for standard input, which leaves no file
  std::string stem;       ///< the source's name without its extension, as the pieces' {stem}
  uint64_t frames = 0;    ///< the source's length, frames
  uint32_t rate = 0;      ///< frames a second, of the source and of its pieces
  uint16_t channels = 0;  ///< of the source and of its pieces
  std::vector<PlannedPiece> pieces;  ///< on disk, in time order
};

// What a manifest is asked to be.
struct ManifestRequest {
  ManifestFormat format = ManifestFormat::kCsv;  ///< the layout
  std::string path;        ///< FILE as given
  std::string workingDirectory;  ///< absolute: where relative paths of the run start
  std::string speaker;     ///< kaldi: every utterance's speaker; empty for each source's stem
  bool noPieces = false;   ///< no piece files: the segments are cut from the sources
};

// One file of a manifest and its whole content.
struct ManifestFile {
  std::string path;   ///< where it goes
  std::string bytes;  ///< lines end in LF on every system
};

// The files the manifest is made of, as the request names them.
std::vector<std::string> ManifestPaths(const ManifestRequest& request);

// Why `name` cannot be a Kaldi id, or empty: ids hold only ASCII letters,
// digits, '.' and '_', and bytes beyond ASCII, so that "-" sorts below
// every one of their characters.
std::string KaldiIdProblem(const std::string& name);

// True when `directory` (relative to the working directory, or absolute) is
// the manifest's own directory or below it, as the text of the paths says.
bool InManifestDirectory(const ManifestRequest& request, const std::string& directory);

// The manifest of `inputs`, in the paths ManifestPaths gives, in order.
std::vector<ManifestFile> RenderManifest(const ManifestRequest& request, const std::vector<ManifestInput>& inputs);

}  // namespace hush
