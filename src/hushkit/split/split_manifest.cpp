#include "hushkit/split/split_manifest.h"

#include "hushkit/common/reports/csv_field.h"
#include "hushkit/common/reports/json_output.h"
#include "hushkit/common/reports/number_format.h"
#include "platform/path_text.h"
#include "platform/platform.h"

namespace hush {

namespace {

// Paths as the manifest's readers open them: from the manifest's directory.
class ManifestPlace {
 public:
  explicit ManifestPlace(const ManifestRequest& request)
      : cwd_(request.workingDirectory),
        directory_(AbsolutePath(cwd_, JoinPath(request.path, ".."))) {}

  // `path` (relative to the working directory, or absolute) from the
  // manifest's directory; empty stays empty.
  std::string Relative(const std::string& path) const {
    return path.empty() ? path : RelativePath(directory_, AbsolutePath(cwd_, path));
  }

  // True when the directory `path` ("" for the working directory) is the
  // manifest's directory or below it.
  bool Below(const std::string& path) const {
    const std::string absolute = AbsolutePath(cwd_, path.empty() ? std::string(".") : path);
    const std::string relative = RelativePath(directory_, absolute);
    const std::string up = std::string("..") + kPathSeparator;
    return relative != ".." && relative.compare(0, up.size(), up) != 0 && relative != absolute;
  }

 private:

  std::string cwd_;        ///< absolute working directory of the run
  std::string directory_;  ///< absolute directory the manifest is in
};

std::string Csv(const ManifestPlace& place, const std::vector<ManifestInput>& inputs) {
  std::string text = "path,source,start_frame,end_frame,start,end,duration,rate,channels\n";
  for (const ManifestInput& input : inputs) {
    const std::string source = CsvField(place.Relative(input.source));
    for (const PlannedPiece& piece : input.pieces) {
      const FrameRun& f = piece.frames;
      text += CsvField(place.Relative(piece.path)) + "," + source + "," + std::to_string(f.start) + "," +
              std::to_string(f.end) + "," + FixedSeconds(f.start, input.rate, 6) + "," +
              FixedSeconds(f.end, input.rate, 6) + "," + FixedSeconds(f.end - f.start, input.rate, 6) + "," +
              std::to_string(input.rate) + "," + std::to_string(input.channels) + "\n";
    }
  }
  return text;
}

// A piece file starts at its own frame 0, so its offset is 0.
std::string Jsonl(const ManifestPlace& place, const std::vector<ManifestInput>& inputs) {
  std::string text;
  for (const ManifestInput& input : inputs) {
    for (const PlannedPiece& piece : input.pieces) {
      Json object;
      SetPath(object, "audio_filepath", place.Relative(piece.path));
      object["duration"] = static_cast<double>(piece.frames.end - piece.frames.start) / input.rate;
      object["offset"] = 0.0;
      if (input.source.empty()) {
        object["source"] = nullptr;
      } else {
        SetPath(object, "source", place.Relative(input.source));
      }
      text += JsonLine(object);
    }
  }
  return text;
}

// The loader takes every column but file_name as a feature of the piece.
std::string Audiofolder(const ManifestPlace& place, const std::vector<ManifestInput>& inputs) {
  std::string text = "file_name,source,start,end,duration\n";
  for (const ManifestInput& input : inputs) {
    const std::string source = CsvField(place.Relative(input.source));
    for (const PlannedPiece& piece : input.pieces) {
      const FrameRun& f = piece.frames;
      text += CsvField(place.Relative(piece.path)) + "," + source + "," + FixedSeconds(f.start, input.rate, 6) + "," +
              FixedSeconds(f.end, input.rate, 6) + "," + FixedSeconds(f.end - f.start, input.rate, 6) + "\n";
    }
  }
  return text;
}

}  // namespace

const std::vector<std::string>& ManifestFormatNames() {
  static const std::vector<std::string> names = {"csv", "jsonl", "audiofolder"};
  return names;
}

bool ParseManifestFormat(const std::string& name, ManifestFormat& format) {
  if (name == "csv") {
    format = ManifestFormat::kCsv;
    return true;
  }
  if (name == "jsonl") {
    format = ManifestFormat::kJsonl;
    return true;
  }
  if (name == "audiofolder") {
    format = ManifestFormat::kAudiofolder;
    return true;
  }
  return false;
}

std::vector<std::string> ManifestPaths(const ManifestRequest& request) { return {request.path}; }

bool InManifestDirectory(const ManifestRequest& request, const std::string& directory) {
  return ManifestPlace(request).Below(directory);
}

std::vector<ManifestFile> RenderManifest(const ManifestRequest& request, const std::vector<ManifestInput>& inputs) {
  const ManifestPlace place(request);
  switch (request.format) {
    case ManifestFormat::kJsonl:
      return {ManifestFile{request.path, Jsonl(place, inputs)}};
    case ManifestFormat::kAudiofolder:
      return {ManifestFile{request.path, Audiofolder(place, inputs)}};
    case ManifestFormat::kCsv:
      break;
  }
  return {ManifestFile{request.path, Csv(place, inputs)}};
}

}  // namespace hush
