#include "hushkit/split/split_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <new>
#include <string>

#include "engine/parallel_tasks.h"
#include "engine/sound_file.h"
#include "hushkit/common/reports/diagnostics.h"
#include "platform/output_file.h"
#include "engine/wav_writer.h"

namespace hush {

namespace {

void LowerTo(std::atomic<size_t>& value, size_t to) {
  size_t now = value.load();
  while (to < now && !value.compare_exchange_weak(now, to)) {
  }
}

// Shared by the writers of one input.
struct WriteState {
  std::mutex lock;
  std::condition_variable turn;
  size_t resolved = 0;       ///< pieces before this one are committed or given up
  bool failed = false;       ///< a piece failed; nothing after it gets its name
  PiecesWritten result;      ///< what the caller gets
  std::atomic<size_t> next{0};          ///< the next piece to take
  std::atomic<size_t> firstBad{SIZE_MAX};  ///< lowest piece seen failing: later ones are not started
  std::atomic<uint64_t> bytesDone{0};   ///< sample bytes written, all pieces
  std::mutex progressLock;              ///< one progress call at a time
};

// Why the input can no longer be cut as planned; empty while it can.
std::string SourceChanged(const InputFile& file) {
  uint64_t now = 0;
  if (!file.CurrentSize(now)) return "cannot check the input's size";
  if (now == file.Size()) return "";
  return "the input changed size during the run (" + std::to_string(file.Size()) + " bytes when parsed, " +
         std::to_string(now) + " now)";
}

// Why a writer's work on a piece threw, into `error`: the piece fails with it.
void SetReason(std::string& error, const std::exception& failure) noexcept {
  try {
    error = FailureReason(failure);
  } catch (const std::exception&) {
    error = "out of memory";  // short enough to need no allocation
  }
}

// Writes piece i under its temporary name; false, with `error` set, when it
// cannot be written. Whatever it throws fails the piece, never the wait of
// the writers after it.
bool WriteOne(const PieceSource& source, const std::string& directory, const PlannedPiece& piece,
              const BytesProgress& progress, WriteState& state, OutputFile& out, std::string& error) noexcept {
  try {
    uint64_t reported = 0;
    const OutputFile::Progress onCopy = [&](uint64_t done) {
      const uint64_t total = state.bytesDone += done - reported;
      reported = done;
      if (!progress) return;
      std::lock_guard<std::mutex> guard(state.progressLock);
      progress(total);
    };
    bool written = out.Create(directory, piece.name, error) &&
                   (source.layout.container.empty()
                        ? WriteWavPiece(source.file, source.layout, piece.chunks, piece.frames.start,
                                        piece.frames.end, out, onCopy, error)
                        : WriteWavPiece(source.path, source.layout, piece.chunks, piece.frames.start,
                                        piece.frames.end, out, onCopy, error));
    if (written) {
      error = SourceChanged(source.file);
      written = error.empty();
    }
    return written;
  } catch (const std::exception& e) {
    SetReason(error, e);
    return false;
  }
}

// Gives piece i its name, or fails the input there; called in piece order,
// under state.lock. Whatever it throws fails the piece.
void CommitOne(const PieceSource& source, const PlannedPiece& piece, bool replace, const PieceCommitted& committed,
               WriteState& state, size_t i, bool written, OutputFile& out, std::string& error) noexcept {
  bool named = false;
  try {
    if (PendingInterrupt() != 0) {
      written = false;
      error = "interrupted";
    }
    named = written && out.Commit(piece.path, replace, error, source.kept);
  } catch (const std::exception& e) {
    SetReason(error, e);  // thrown before the rename: the piece has no name
  }
  if (named) {
    state.result.identities.push_back(out.Identity());  // room kept for every piece
    ++state.result.count;
    try {
      if (committed) committed(piece);
    } catch (const std::exception&) {
      // The piece is complete under its name; only its report is lost.
    }
    return;
  }
  state.failed = true;
  LowerTo(state.firstBad, i);
  try {
    state.result.error = error;
  } catch (const std::exception&) {
    state.result.error = "out of memory";
  }
}

void WriteShare(const PieceSource& source, const std::string& directory, const std::vector<PlannedPiece>& pieces,
                bool replace, const BytesProgress& progress, const PieceCommitted& committed, WriteState& state) {
  for (size_t i = state.next++; i < pieces.size(); i = state.next++) {
    const PlannedPiece& piece = pieces[i];
    OutputFile out;
    std::string error;
    bool written = false;
    if (state.firstBad.load() > i && PendingInterrupt() == 0) {
      written = WriteOne(source, directory, piece, progress, state, out, error);
      if (!written) LowerTo(state.firstBad, i);
    }
    // Names are given in order, so that the pieces on disk are always a prefix.
    std::unique_lock<std::mutex> guard(state.lock);
    state.turn.wait(guard, [&] { return state.resolved == i; });
    if (!state.failed) CommitOne(source, piece, replace, committed, state, i, written, out, error);
    out.Discard();
    ++state.resolved;
    state.turn.notify_all();
  }
}

}  // namespace

PiecesWritten WritePieces(const PieceSource& source, const std::string& directory,
                          const std::vector<PlannedPiece>& pieces, bool replace, unsigned threads,
                          const BytesProgress& progress, const PieceCommitted& committed) {
  WriteState state;
  try {
    state.result.identities.reserve(pieces.size());
  } catch (const std::exception& e) {
    SetReason(state.result.error, e);
    return state.result;
  }
  const size_t workers = std::max<size_t>(1, std::min<size_t>(threads, pieces.size()));
  // Fewer writers when threads cannot be created: the pieces are the same.
  try {
    RunTasks(workers, [&](size_t) { WriteShare(source, directory, pieces, replace, progress, committed, state); });
  } catch (const std::exception& e) {
    if (state.result.error.empty() && state.result.count < pieces.size()) SetReason(state.result.error, e);
  }
  return state.result;
}

namespace {

// One converted piece while its frames come.
struct OpenPiece {
  OutputFile out;        ///< its temporary file
  FlacEncoder encoder;   ///< for a FLAC piece, the stream so far
  bool started = false;  ///< created, header or stream begun
  bool failed = false;   ///< cannot be written; `error` says why
  std::string error;     ///< why it failed
};

bool StartPiece(const PieceSource& source, const WavLayout& packed, const std::string& directory,
                const PlannedPiece& piece, OpenPiece& open) {
  open.started = true;
  if (!open.out.Create(directory, piece.name, open.error)) return false;
  if (source.flac) return open.encoder.Begin(packed, open.error);
  const uint64_t frames = piece.frames.end - piece.frames.start;
  const std::vector<unsigned char> header =
      WavPieceHeader(packed.fmtChunk, piece.chunks, frames * packed.blockAlign, frames);
  return open.out.Write(header.data(), header.size(), open.error);
}

bool AppendToPiece(const PieceSource& source, const WavLayout& packed, const unsigned char* bytes, size_t frames,
                   OpenPiece& open) {
  if (source.flac) return open.encoder.Append(bytes, frames, open.error);
  return open.out.Write(bytes, frames * packed.blockAlign, open.error);
}

bool EndPiece(const PieceSource& source, const WavLayout& packed, const PlannedPiece& piece, OpenPiece& open) {
  if (source.flac) {
    std::vector<unsigned char> stream;
    return open.encoder.Finish(piece.chunks, stream, open.error) &&
           open.out.Write(stream.data(), stream.size(), open.error);
  }
  const unsigned char pad = 0;
  return (((piece.frames.end - piece.frames.start) * packed.blockAlign) & 1) == 0 || open.out.Write(&pad, 1, open.error);
}

}  // namespace

PiecesWritten WriteConvertedPieces(const PieceSource& source, ConvertedFrames& converted,
                                   const std::string& directory, const std::vector<PlannedPiece>& pieces,
                                   bool replace, const BytesProgress& progress, const PieceCommitted& committed) {
  WriteState state;
  try {
    state.result.identities.reserve(pieces.size());
    const WavLayout& packed = converted.Layout();
    std::vector<std::unique_ptr<OpenPiece>> open(pieces.size());
    uint64_t end = 0;
    for (const PlannedPiece& piece : pieces) end = std::max(end, piece.frames.end);
    constexpr size_t kBlock = 16384;
    std::vector<unsigned char> block(kBlock * packed.blockAlign);
    size_t first = 0;  // pieces before it are committed
    uint64_t at = 0;
    std::string readError;
    // Pieces are in time order, so they end in order too: each is named as
    // its last frame is written.
    while (first < pieces.size() && !state.failed) {
      // Between pieces too: the stretch before the next one may be long.
      if (PendingInterrupt() != 0) {
        if (!open[first]) open[first].reset(new OpenPiece);
        std::string interrupted = "interrupted";
        CommitOne(source, pieces[first], replace, committed, state, first, false, open[first]->out, interrupted);
        open[first]->out.Discard();
        break;
      }
      const size_t count = static_cast<size_t>(std::min<uint64_t>(kBlock, end - at));
      if (count > 0 && !converted.Read(block.data(), count, readError)) {
        if (!open[first]) open[first].reset(new OpenPiece);
        open[first]->failed = true;
        open[first]->error = readError;
      }
      const uint64_t to = at + count;
      for (size_t i = first; i < pieces.size() && !state.failed; ++i) {
        const PlannedPiece& piece = pieces[i];
        if (piece.frames.start > to || (piece.frames.start == to && piece.frames.end > to)) break;
        if (!open[i]) open[i].reset(new OpenPiece);
        OpenPiece& o = *open[i];
        if (PendingInterrupt() != 0) {
          o.failed = true;
          o.error = "interrupted";
        }
        if (!o.failed && !o.started && !StartPiece(source, packed, directory, piece, o)) o.failed = true;
        const uint64_t from = std::max(at, piece.frames.start);
        const uint64_t upTo = std::min(to, piece.frames.end);
        if (!o.failed && upTo > from &&
            !AppendToPiece(source, packed, block.data() + (from - at) * packed.blockAlign,
                           static_cast<size_t>(upTo - from), o)) {
          o.failed = true;
        }
        if (piece.frames.end > to && !o.failed) continue;
        bool written = !o.failed && EndPiece(source, packed, piece, o);
        if (written) {
          o.error = SourceChanged(source.file);
          written = o.error.empty();
        }
        if (i == first) {
          CommitOne(source, piece, replace, committed, state, i, written, o.out, o.error);
          o.out.Discard();
          open[i].reset();
          ++first;
        }
      }
      if (progress) progress(converted.SourceBytesRead());
      at = to;
    }
  } catch (const std::exception& e) {
    if (state.result.error.empty()) SetReason(state.result.error, e);
  }
  return state.result;
}

}  // namespace hush
