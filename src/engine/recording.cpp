/*
 * Builds a Recording from a path, standard input, bytes already open or decoded frames, and hands
 * its frames to the passes. Each OpenRecording sets bytes_ to the one source that is read, owned
 * by the recording or by the caller, and then fills layout_, by parsing or from the caller. Frames
 * relies on both, so it is called only on a recording that one of these functions returned.
 */
#include "engine/recording.h"

namespace hush {

namespace {

// A stream on standard input (binary on every platform).
std::unique_ptr<StreamSource> OpenStandardInputSource() {
  StandardInput::Prepare();
  return std::unique_ptr<StreamSource>(
      new StreamSource([](unsigned char* into, size_t want) { return StandardInput::Read(into, want); }));
}

}  // namespace

ByteSource* Recording::Frames(std::unique_ptr<ByteSource>& own, std::string& error) {
  // An empty container means the samples can be read from the bytes directly; decoded_ gives the
  // same answer even where the layout names a container.
  if (layout_.container.empty() || decoded_) return bytes_;
  // A decoder of its own for each pass, read from its first frame.
  own = OpenSamples(*bytes_, layout_, error);
  // The pointer is borrowed from `own`, so it lasts only until `own` is reset or destroyed.
  return own.get();
}

bool SpoolStandardInput(const std::string& directory, TemporaryFile& spool, std::string& error) {
  if (!spool.Create(directory, error)) return false;
  constexpr size_t kChunk = 1 << 20;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
  StandardInput::Prepare();
  for (;;) {
    const size_t got = StandardInput::Read(buffer.get(), kChunk);
    // An empty read writes nothing: input of exactly 2 MiB takes two full reads and a third that
    // returns 0.
    if (got > 0 && !spool.Write(buffer.get(), got)) {
      // The message is built before Remove, while the path and the failure still describe this
      // write.
      error = "cannot write the spool of standard input " + spool.Path() + ": " + spool.Failure();
      spool.Remove();
      return false;
    }
    if (got < kChunk) break;
  }
  if (!spool.FinishWriting()) {
    error = "cannot write the spool of standard input " + spool.Path() + ": " + spool.Failure();
    spool.Remove();
    return false;
  }
  return true;
}

std::unique_ptr<Recording> OpenRecording(const std::string& path, const RecordingUse& use, std::string& error) {
  std::unique_ptr<Recording> recording(new Recording);
  recording->path_ = path;
  recording->readPath_ = path;
  WavParse parse;
  if (use.standardInput && path == "-") {
    if (!use.readTwice) {
      // One pass as the stream comes: WAV only, its header from the bytes kept.
      recording->stream_ = OpenStandardInputSource();
      recording->bytes_ = recording->stream_.get();
      recording->readPath_ = "-";
      parse = ParseWav(*recording->stream_);
    } else {
      if (!SpoolStandardInput(use.spoolDirectory, recording->spool_, error)) return nullptr;
      recording->readPath_ = recording->spool_.Path();
    }
  }
  // bytes_ is set by now only for a stream, so named files and the spool both open here.
  if (recording->bytes_ == nullptr) {
    recording->file_.reset(new FileSource);
    if (recording->Spooled()) recording->file_->SetSpoolOfStream();
    recording->bytes_ = recording->file_.get();
    parse = ParseWavFile(recording->readPath_, *recording->file_);
  }
  if (!parse.ok) {
    error = parse.error;
    return nullptr;
  }
  recording->layout_ = std::move(parse.layout);
  return recording;
}

std::unique_ptr<Recording> OpenRecording(ByteSource& bytes, std::string& error) {
  std::unique_ptr<Recording> recording(new Recording);
  recording->bytes_ = &bytes;
  recording->readPath_ = bytes.IsStream() ? "-" : "";
  // A stream is WAV, as standard input is.
  WavParse parse = bytes.IsStream() ? ParseWav(bytes) : ParseAnyFormat(bytes);
  if (!parse.ok) {
    error = parse.error;
    return nullptr;
  }
  recording->layout_ = std::move(parse.layout);
  return recording;
}

std::unique_ptr<Recording> OpenRecording(ByteSource& frames, const WavLayout& layout) {
  std::unique_ptr<Recording> recording(new Recording);
  recording->bytes_ = &frames;
  recording->readPath_ = frames.IsStream() ? "-" : "";
  // Without this, a layout that names a container would make Frames open a decoder over samples
  // already decoded.
  recording->decoded_ = true;
  recording->layout_ = layout;
  return recording;
}

}  // namespace hush
