#include "hushkit/split/split_manifest.h"

#include <algorithm>
#include <map>
#include <set>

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

// A piece file starts at its own frame 0, so its offset is 0; without
// pieces the segment is read from the source, from its start.
std::string Jsonl(const ManifestPlace& place, const std::vector<ManifestInput>& inputs, bool noPieces) {
  std::string text;
  for (const ManifestInput& input : inputs) {
    for (const PlannedPiece& piece : input.pieces) {
      Json object;
      SetPath(object, "audio_filepath", place.Relative(noPieces ? input.source : piece.path));
      object["duration"] = static_cast<double>(piece.frames.end - piece.frames.start) / input.rate;
      object["offset"] = noPieces ? static_cast<double>(piece.frames.start) / input.rate : 0.0;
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

bool KaldiIdByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '_' ||
         c >= 0x80;
}

// `name` with every byte an id may not hold made '_'.
std::string KaldiId(const std::string& name) {
  std::string id = name.empty() ? std::string("_") : name;
  for (char& c : id) {
    if (!KaldiIdByte(static_cast<unsigned char>(c))) c = '_';
  }
  return id;
}

// `lines` sorted as Kaldi wants its tables (LC_ALL=C sort: by bytes).
std::string SortedTable(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Utterance ids are SPEAKER-RECORDING-N (SPEAKER-N when the two are one),
// N the piece's number with at least 3 digits; no part holds '-', and '-'
// sorts below every byte they hold, so sorting the utterances sorts their
// speakers too. Each piece file is a recording of its own, named as its
// utterance; with --no-pieces the sources are the recordings.
std::vector<ManifestFile> Kaldi(const ManifestRequest& request, const std::vector<ManifestInput>& inputs) {
  const std::string& cwd = request.workingDirectory;
  std::vector<std::string> wav, segments, utt2spk, reco2dur;
  std::map<std::string, std::vector<std::string>> spk2utt;
  std::set<std::string> recordings;
  for (const ManifestInput& input : inputs) {
    const std::string stem = KaldiId(input.stem);
    std::string recording = stem;
    for (size_t n = 2; !recordings.insert(recording).second; ++n) recording = stem + "_" + std::to_string(n);
    const std::string speaker = request.speaker.empty() ? stem : request.speaker;
    const std::string prefix = speaker == recording ? speaker + "-" : speaker + "-" + recording + "-";
    if (request.noPieces) {
      wav.push_back(recording + " " + AbsolutePath(cwd, input.source));
      reco2dur.push_back(recording + " " + FixedSeconds(input.frames, input.rate, 6));
    }
    const size_t width = std::max<size_t>(3, std::to_string(input.pieces.size()).size());
    for (size_t i = 0; i < input.pieces.size(); ++i) {
      const PlannedPiece& piece = input.pieces[i];
      const std::string number = std::to_string(i + 1);
      const std::string utterance = prefix + std::string(width - number.size(), '0') + number;
      const uint64_t length = piece.frames.end - piece.frames.start;
      if (request.noPieces) {
        segments.push_back(utterance + " " + recording + " " + FixedSeconds(piece.frames.start, input.rate, 6) + " " +
                           FixedSeconds(piece.frames.end, input.rate, 6));
      } else {
        wav.push_back(utterance + " " + AbsolutePath(cwd, piece.path));
        reco2dur.push_back(utterance + " " + FixedSeconds(length, input.rate, 6));
        segments.push_back(utterance + " " + utterance + " " + FixedSeconds(0, input.rate, 6) + " " +
                           FixedSeconds(length, input.rate, 6));
      }
      utt2spk.push_back(utterance + " " + speaker);
      spk2utt[speaker].push_back(utterance);
    }
  }
  std::vector<std::string> speakers;
  for (auto& entry : spk2utt) {
    std::sort(entry.second.begin(), entry.second.end());
    std::string line = entry.first;
    for (const std::string& utterance : entry.second) line += " " + utterance;
    speakers.push_back(line);
  }
  const std::vector<std::string> paths = ManifestPaths(request);
  return {ManifestFile{paths[0], SortedTable(wav)}, ManifestFile{paths[1], SortedTable(segments)},
          ManifestFile{paths[2], SortedTable(utt2spk)}, ManifestFile{paths[3], SortedTable(speakers)},
          ManifestFile{paths[4], SortedTable(reco2dur)}};
}

}  // namespace

std::string KaldiIdProblem(const std::string& name) {
  for (const char c : name) {
    if (!KaldiIdByte(static_cast<unsigned char>(c))) {
      return "a Kaldi id holds only ASCII letters, digits, '.' and '_' (and bytes beyond ASCII), so that utterance "
             "ids sort with their speakers";
    }
  }
  return "";
}

const std::vector<std::string>& ManifestFormatNames() {
  static const std::vector<std::string> names = {"csv", "jsonl", "audiofolder", "kaldi"};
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
  if (name == "kaldi") {
    format = ManifestFormat::kKaldi;
    return true;
  }
  return false;
}

std::vector<std::string> ManifestPaths(const ManifestRequest& request) {
  if (request.format != ManifestFormat::kKaldi) return {request.path};
  std::vector<std::string> paths;
  for (const char* name : {"wav.scp", "segments", "utt2spk", "spk2utt", "reco2dur"}) {
    paths.push_back(JoinPath(request.path, name));
  }
  return paths;
}

bool InManifestDirectory(const ManifestRequest& request, const std::string& directory) {
  return ManifestPlace(request).Below(directory);
}

std::vector<ManifestFile> RenderManifest(const ManifestRequest& request, const std::vector<ManifestInput>& inputs) {
  const ManifestPlace place(request);
  switch (request.format) {
    case ManifestFormat::kJsonl:
      return {ManifestFile{request.path, Jsonl(place, inputs, request.noPieces)}};
    case ManifestFormat::kAudiofolder:
      return {ManifestFile{request.path, Audiofolder(place, inputs)}};
    case ManifestFormat::kKaldi:
      return Kaldi(request, inputs);
    case ManifestFormat::kCsv:
      break;
  }
  return {ManifestFile{request.path, Csv(place, inputs)}};
}

}  // namespace hush
