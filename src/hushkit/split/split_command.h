// `hushkit split`: cuts recordings into pieces at their silences, each piece
// a WAV file of its own, written safely.
#pragma once

#include <string>
#include <vector>

#include "engine/resampler.h"
#include "hushkit/common/options/detection_options.h"
#include "hushkit/common/inputs/input_list.h"
#include "hushkit/common/options/output_format.h"
#include "hushkit/split/split_manifest.h"

namespace hush {

struct SplitOptions {
  DetectionOptions detection;  ///< what counts as a silence to cut at
  double keep = 0.2;           ///< silence a piece keeps on each side, seconds
  double minPiece = 0;         ///< shorter stretches are joined to a neighbour, seconds
  double maxPiece = 0;         ///< longer pieces are cut where quietest, seconds; 0 for no limit
  double dropShorter = 0;      ///< pieces with less sound than this are not written, seconds; 0 keeps all
  std::string nameTemplate = "{stem}-{n}";  ///< piece names, before ".wav": {stem}, {n}, {start_ms}, {end_ms}
  bool dryRun = false;         ///< plan and print only: nothing is written or created
  bool noPieces = false;       ///< write only the manifest, its segments cut from the sources
  bool stripMetadata = false;  ///< pieces hold only fmt and data
  std::string pieceFormat;     ///< "wav" or "flac"; empty for FLAC pieces of FLAC, WAV of the rest
  PieceConversion conversion;  ///< --mono, --rate and the depth of resampled pieces
  bool bitsGiven = false;      ///< --bits was on the command line (its depth is in conversion)
  bool floatGiven = false;     ///< --float was on the command line
  std::string gapList;         ///< cut at this hushfind gap list's gaps instead of scanning; empty to scan
  std::string outputDirectory;  ///< where pieces go; empty for each input's own directory
  bool force = false;          ///< existing pieces (and the manifest) may be replaced
  std::string manifest;        ///< the manifest of the pieces written also goes to this file; empty for none
  ManifestFormat manifestFormat = ManifestFormat::kCsv;  ///< the manifest's layout
  bool manifestFormatGiven = false;  ///< --manifest-format was on the command line
  std::string speaker;         ///< kaldi: the speaker of every utterance; empty for each source's stem
  OutputFormat format = OutputFormat::kText;  ///< text, json, csv or audacity
  std::vector<std::string> files;  ///< recordings, in the order given
  InputSelection selection;        ///< --files-from, --shard, --skip-done
};

// Exit status: 0 every input handled, 1 any input failed, 2 usage error.
int RunSplit(const SplitOptions& options);

}  // namespace hush
