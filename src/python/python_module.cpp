// The module _hushkit, which the package hushkit re-exports: gaps() over a
// file or an array, and Detector for a live input. Each is the engine's own
// scan, as `hushkit gaps` runs it, with the command line's option parsers;
// the GIL is released while the engine reads.
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "engine/byte_source.h"
#include "engine/live_silences.h"
#include "engine/recording.h"
#include "engine/silence_scan.h"
#include "engine/wav_reader.h"
#include "hushkit/common/options/detection_options.h"
#include "hushkit/common/options/jobs.h"
#include "hushkit/common/options/quiet_channels.h"
#include "hushkit/common/options/threshold_option.h"
#include "hushkit/levels/levels_command.h"
#include "hushkit/levels/levels_report.h"
#include "hushkit/split/split_points.h"
#include "hushkit/common/options/threshold_option.h"
#include "platform/platform.h"
#include "python/python_options.h"
#include "python/python_pydub.h"
#include "python/python_samples.h"

namespace py = pybind11;

namespace hush {

namespace {

// The module's own types, made once at import and kept for the process.
struct ModuleTypes {
  py::handle gap;          ///< the named tuple Gap
  py::handle event;        ///< the named tuple Event
  py::handle piece;        ///< the named tuple Piece
  py::handle formatError;  ///< FormatError
  py::handle warning;      ///< HushkitWarning
};
// Static, so it holds plain handles: a py::object here would drop its reference in a destructor
// that runs after the interpreter has been finalised. It is filled while the module is imported,
// before its functions can be called.
ModuleTypes types;

// The errno of the platform's words for a file that cannot be opened
// (InputFile::Open); 0 where the system gave none ("not a regular file").
int ErrnoOfReason(const std::string& reason) {
  // Matched word for word against the platform's reasons, so a reason worded otherwise falls
  // through to 0 and the caller sees a plain OSError instead of, say, a FileNotFoundError.
  static const std::pair<const char*, int> kReasons[] = {
      {kNoSuchFile, ENOENT},
      {"a part of the path is not a directory", ENOTDIR},
      {"permission denied", EACCES},
      {"is a directory", EISDIR},
      {"a loop of symbolic links", ELOOP},
      {"name too long", ENAMETOOLONG},
  };
  for (const auto& known : kReasons) {
    if (reason == known.first) return known.second;
  }
  return 0;
}

// Why OpenRecording refused `path`: a file that cannot be opened is an
// OSError; one that opens but is not a recording the build reads is a
// FormatError.
PythonError OpenFailure(const std::string& path, const std::string& error) {
  // The prefix sorts the two cases: "cannot open: permission denied" becomes an OSError with
  // EACCES and the reason alone, while an error without the prefix becomes a FormatError that
  // starts with the path.
  static const std::string kCannotOpen = "cannot open: ";
  if (error.compare(0, kCannotOpen.size(), kCannotOpen) == 0) {
    const std::string reason = error.substr(kCannotOpen.size());
    return OsError(ErrnoOfReason(reason), reason, path);
  }
  return FormatError(path + ": " + error);
}

// Only sets Python's error indicator, so the GIL must be held and control must then go back to
// Python; the translator registered with the module is what calls it.
void RaisePythonError(const PythonError& e) {
  switch (e.kind) {
    case PythonError::Kind::kValue: PyErr_SetString(PyExc_ValueError, e.message.c_str()); return;
    case PythonError::Kind::kType: PyErr_SetString(PyExc_TypeError, e.message.c_str()); return;
    case PythonError::Kind::kFormat: PyErr_SetString(types.formatError.ptr(), e.message.c_str()); return;
    case PythonError::Kind::kOs: {
      // OSError(errno, strerror, filename) becomes FileNotFoundError and
      // its kin by the errno.
      const py::object name = e.path.empty() ? py::object(py::none())
                                             : py::module_::import("os").attr("fsdecode")(py::bytes(e.path));
      // With code 0 the errno is passed as None, so the error stays a plain OSError that still
      // carries the words and the file name. An empty path, as an array has, gives None for the
      // name.
      const py::object error = e.code != 0 ? py::handle(PyExc_OSError)(e.code, e.message, name)
                                           : py::handle(PyExc_OSError)(py::none(), e.message, name);
      PyErr_SetObject(py::type::handle_of(error).ptr(), error.ptr());
      return;
    }
  }
}

// Each warning as a HushkitWarning, as the command line writes them to
// stderr; an error when the warnings filter makes them errors.
void Warn(const std::string& prefix, const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    // Stack level 1 puts the warning at the Python line now running. A nonzero return means the
    // filter made it an exception, already set; it is thrown at once, so later warnings are not
    // issued and the caller gets no result.
    if (PyErr_WarnEx(types.warning.ptr(), (prefix + warning).c_str(), 1) != 0) throw py::error_already_set();
  }
}

// The path of a str, bytes or os.PathLike, as the bytes the system takes.
std::string PathBytes(const py::handle& source) {
  // os.fspath raises TypeError for a source that is neither str, bytes nor os.PathLike, and that
  // error reaches the caller as it is. Needs the GIL.
  const py::module_ os = py::module_::import("os");
  return os.attr("fsencode")(os.attr("fspath")(source)).cast<std::string>();
}

// The command line's detection options from the keyword arguments.
struct DetectionArguments {
  // Each as given, None for the default.
  py::object threshold;   ///< --threshold
  py::object minSilence;  ///< --min-silence
  py::object hysteresis;  ///< --hysteresis
  py::object minSound;    ///< --min-sound
  py::object channels;    ///< --channels: gaps' channels, Detector's counted_channels
  py::object dcOffset;    ///< --dc-offset
  py::object measure;     ///< --measure
  py::object window;      ///< --window

  // The order of the calls decides which of several bad options is named: with a bad threshold and
  // a bad window, it is the threshold. An argument left as None keeps the default in
  // DetectionOptions. The keyword for channels is passed in because the message must use the
  // caller's word, and Detector has its own.
  DetectionOptions Options(const char* channelsKeyword) const {
    DetectionOptions options;
    SetDetectionOption("--threshold", "threshold", threshold, options);
    SetDetectionOption("--min-silence", "min_silence", minSilence, options);
    SetDetectionOption("--hysteresis", "hysteresis", hysteresis, options);
    SetDetectionOption("--min-sound", "min_sound", minSound, options);
    SetDetectionOption("--channels", channelsKeyword, channels, options);
    SetDetectionOption("--dc-offset", "dc_offset", dcOffset, options);
    SetDetectionOption("--measure", "measure", measure, options);
    SetDetectionOption("--window", "window", window, options);
    return options;
  }
};

// What one scan found, and what it would have printed to stderr.
struct ScanResult {
  std::vector<FrameRun> gaps;         ///< the silences, in frames
  uint32_t rate = 0;                  ///< frames per second
  std::vector<std::string> warnings;  ///< the reader's repairs and the options' slips
};

// The scan of `gaps`, without the GIL: the recording opened, the detection
// resolved (measuring first where the options ask), the silences found and
// a channel that hides them named. Throws PythonError.
// The held array's frames, or the file at `path`. Throws PythonError.
std::unique_ptr<Recording> OpenSource(const std::string& path, HeldFrames* held, bool readTwice) {
  // An array's recording is opened on held's own bytes, so callers keep held alive for as long as
  // they use the recording.
  if (held != nullptr) return OpenRecording(*held->bytes, held->layout);
  RecordingUse use;
  use.readTwice = readTwice;
  use.standardInput = false;  // "-" is a file's name here
  std::string error;
  std::unique_ptr<Recording> recording = OpenRecording(path, use, error);
  if (recording == nullptr) throw OpenFailure(path, error);
  return recording;
}

// Runs without the GIL, so it must touch no Python object and reports failure by throwing
// PythonError, a plain C++ value. With `opened`, the recording goes to the caller, who can read it
// again after the scan; without it, the recording is closed on return.
ScanResult Scan(const std::string& path, HeldFrames* held, const DetectionOptions& options, unsigned jobs,
               std::unique_ptr<Recording>* opened = nullptr) {
  std::unique_ptr<Recording> owned = OpenSource(path, held, ReadsTwice(options));
  Recording* recording = owned.get();
  // Moving the unique_ptr leaves the Recording itself where it is, so the raw pointer taken above
  // stays good whichever side owns it.
  if (opened != nullptr) *opened = std::move(owned);
  std::string error;
  const WavLayout& layout = recording->Layout();
  ScanResult result;
  result.rate = layout.sampleRate;
  result.warnings = layout.warnings;
  FileDetection detection;
  const std::string where = held != nullptr ? "" : path + ": ";
  // Channels count from 1, so asking for channel 5 of a stereo recording compares 5 with 2 and
  // ends in a ValueError. The list is tested for emptiness before back(), which is undefined on an
  // empty vector.
  if (!ResolveDetection(*recording, options, jobs, detection, error)) {
    // A channel past the recording's count is the options' fault; else a
    // measurement could not read the samples.
    if (!options.channels.empty() && options.channels.back() > layout.channels) {
      throw ValueError(where + error);
    }
    throw OsError(EIO, error, path);
  }
  const uint64_t minFrames = MinSilenceFrames(options.minSilence, layout.sampleRate);
  // The options are resolved by now, so a failure here is put down to reading the samples and
  // raised as EIO.
  if (!FindSilences(*recording, detection.detection, minFrames, jobs, result.gaps, error)) {
    throw OsError(EIO, error, path);
  }
  // Takes the same minFrames as the search above, so that both go by one shortest length.
  WarnOfChannelsNeverQuiet(*recording, minFrames, jobs, result.gaps, detection);
  // Copied last, so that whatever the steps above leave in detection.warnings is included. The
  // reader's own warnings went in first and stay in front.
  result.warnings.insert(result.warnings.end(), detection.warnings.begin(), detection.warnings.end());
  return result;
}

// What gaps(), split_points() and levels() scan, and how: an array's frames,
// held in place or copied once, or a file by its path.
struct ScanSource {
  DetectionOptions options;          ///< the keyword arguments, as the command line's options
  unsigned threads = 1;              ///< jobs=, resolved
  std::unique_ptr<HeldFrames> held;  ///< the array's frames; null for a file
  std::string path;                  ///< the file's path, as bytes; empty for an array
  std::string name;                  ///< the path as Python shows it; empty for an array

  // What a warning about the source starts with: its name, or nothing for an array.
  std::string WarningPrefix() const { return held != nullptr ? "" : name + ": "; }
};

// The options first, then jobs, then the source: the first that is wrong is named.
ScanSource TakeScanSource(const py::object& source, const DetectionArguments& arguments, const py::object& rate,
                          const py::object& jobs) {
  ScanSource taken;
  taken.options = arguments.Options("channels");
  // JobsValue gives 0 for None, and EffectiveJobs turns that into a real thread count.
  taken.threads = EffectiveJobs(JobsValue(jobs));
  if (py::isinstance<py::array>(source)) {
    // From here on a non-null held is what marks the source as an array: Scan, Levels and
    // WarningPrefix all test it, while path and name stay empty.
    taken.held = HoldFrames(py::reinterpret_borrow<py::array>(source), SampleRate(rate));
    return taken;
  }
  taken.path = PathBytes(source);
  // Checked after the path, so a source of the wrong type gets its TypeError before a word about
  // rate.
  if (!rate.is_none()) throw ValueError("rate is for arrays: a file has its own");
  // Decoded back from the bytes, so warnings and the levels record show text whether the caller
  // passed a str, bytes or a path object.
  taken.name = py::str(py::module_::import("os").attr("fsdecode")(py::bytes(taken.path))).cast<std::string>();
  return taken;
}

py::list Gaps(const py::object& source, const DetectionArguments& arguments, const py::object& rate,
              const py::object& jobs) {
  // Read while the GIL is held, since the arguments are Python objects. It lives outside the
  // unlocked block, so the array's reference is also dropped with the GIL held.
  const ScanSource taken = TakeScanSource(source, arguments, rate, jobs);
  ScanResult result;
  {
    // Ends with its block, because the code after it makes Python objects. If Scan throws,
    // unwinding takes the GIL back before the exception reaches pybind11.
    py::gil_scoped_release unlocked;
    result = Scan(taken.path, taken.held.get(), taken.options, taken.threads);
  }
  Warn(taken.WarningPrefix(), result.warnings);
  py::list gaps;
  for (const FrameRun& run : result.gaps) {
    // Frames are whole numbers, so they are cast before the division: at rate 44100 a run from
    // 22050 to 33075 gives 0.5 and 0.75 seconds, where whole-number division would give 0 for
    // both.
    gaps.append(types.gap(run.start, run.end, static_cast<double>(run.start) / result.rate,
                          static_cast<double>(run.end) / result.rate));
  }
  return gaps;
}

// A duration in seconds as the command line's split takes it ("500ms"), or
// `fallback` for None. Throws PythonError.
double SecondsArgument(const char* keyword, const py::object& value, double fallback) {
  // The callers pass the field's own default from PieceOptions, so None leaves that field as it
  // was.
  if (value.is_none()) return fallback;
  double seconds = 0;
  std::string error;
  // Numbers go through text as well, so one parser judges both forms: 0.2 arrives as "0.2", and
  // "500ms" comes out as 0.5.
  if (!ParseSeconds(OptionText(keyword, value), seconds, error)) throw ValueError(std::string(keyword) + ": " + error);
  return seconds;
}

// hushkit.split_points: the pieces `split` would write, without writing them.
py::list SplitPoints(const py::object& source, const DetectionArguments& arguments, const PieceOptions& pieces,
                     const py::object& rate, const py::object& jobs) {
  const ScanSource taken = TakeScanSource(source, arguments, rate, jobs);
  ScanResult result;
  DataSetPlan plan;
  {
    py::gil_scoped_release unlocked;
    // Filled by Scan, so the planner works on the recording already open instead of opening the
    // source again. Being declared after the GIL's release, it is destroyed before the GIL is
    // taken back.
    std::unique_ptr<Recording> recording;
    result = Scan(taken.path, taken.held.get(), taken.options, taken.threads, &recording);
    std::string error;
    bool tooShort = false;
    // tooShort tells the two failures apart: one is a max_piece the caller has to change, the
    // other is taken as a failed read.
    if (!PlanRecordingPieces(*recording, result.gaps, pieces, plan, error, tooShort)) {
      if (tooShort) throw ValueError("max_piece: " + error);
      throw OsError(EIO, error, taken.path);
    }
  }
  // Having no pieces is not an error: the caller gets an empty list and a warning. An empty
  // plan.dropped means there was no sound to make pieces of; a filled one means drop_shorter
  // removed them all. The warning is added here so that it goes out with the scan's own.
  if (plan.pieces.empty()) {
    result.warnings.push_back(plan.dropped.empty() ? "all silence: no pieces"
                                                   : "every piece is shorter than drop_shorter: no pieces");
  }
  Warn(taken.WarningPrefix(), result.warnings);
  py::list list;
  for (const FrameRun& run : plan.pieces) {
    list.append(types.piece(run.start, run.end, static_cast<double>(run.start) / result.rate,
                            static_cast<double>(run.end) / result.rate));
  }
  return list;
}

// hushkit.levels: what `levels --format json` gives for one recording.
py::dict Levels(const py::object& source, const DetectionArguments& arguments, const py::object& rate,
                const py::object& jobs) {
  const ScanSource taken = TakeScanSource(source, arguments, rate, jobs);
  const DetectionOptions& options = taken.options;
  const std::string& path = taken.path;
  LevelsResult result;
  std::vector<std::string> warnings;
  {
    py::gil_scoped_release unlocked;
    // Opened directly and not through Scan, since no silences are looked for. The false is
    // readTwice: the samples are gone through once.
    const std::unique_ptr<Recording> recording = OpenSource(path, taken.held.get(), false);
    // Failures are split as in Scan: a channel number past the recording's count is a ValueError,
    // and the rest are EIO.
    if (!MeasureLevels(*recording, options, taken.threads, result)) {
      if (!options.channels.empty() && options.channels.back() > recording->Layout().channels) {
        throw ValueError((taken.held != nullptr ? "" : path + ": ") + result.error);
      }
      throw OsError(EIO, result.error, path);
    }
    warnings = result.warnings;
    // Made from the finished report, so they can only follow the measurement, and they come after
    // its own warnings.
    for (const std::string& warning : SilentChannelWarnings(result.report)) warnings.push_back(warning);
  }
  Warn(taken.WarningPrefix(), warnings);
  result.path = path;
  // Going through the command line's JSON gives the dict the same keys and values as that output,
  // with no second list of fields to keep in step. The path in it is then replaced by the decoded
  // name, or taken out for an array.
  py::dict record = py::module_::import("json").attr("loads")(LevelsJson(result));
  if (taken.held != nullptr) {
    // The default given to pop means a record without a path raises no KeyError.
    record.attr("pop")("path", py::none());
  } else {
    record["path"] = taken.name;
  }
  return record;
}

// hushkit.Detector: a live input's silences, block by block.
class Detector {
 public:
  Detector(const py::object& rate, const py::object& channels, const py::object& dtype,
           const DetectionArguments& arguments)
      : dtype_(py::dtype::from_args(dtype)) {
    // Options are checked first, then the dtype, the rate and the channel count; the first that is
    // wrong is the one named. A throw anywhere in here means that no detector exists.
    const DetectionOptions options = arguments.Options("counted_channels");
    const SampleEncoding encoding = EncodingOfDtype(dtype_);
    const uint32_t frameRate = SampleRate(rate);
    // Taken as text so that 2 and "2" are both accepted and one parser applies the range; 0 and
    // 65536 are refused.
    const std::string count = OptionText("channels", channels);
    uint64_t values = 0;
    if (!ParseWholeNumber(count, 1, 65535, values)) {
      throw ValueError("channels: expected the channel count, a whole number from 1 to 65535, not " + count);
    }
    // The command line's refusals for a stream read once, as it comes.
    if (options.threshold.automatic || options.removeDc) {
      // When both are asked for, the message names the threshold.
      throw ValueError(std::string("Detector reads its blocks once, as they come: ") +
                            (options.threshold.automatic ? "threshold auto" : "dc_offset remove") +
                            " needs a pass of its own first");
    }
    // A layout with no frames yet, only the encoding, channel count and rate. The empty source
    // below makes a recording of it, so ResolveDetection can check the options against the live
    // input by the same code that serves a file.
    layout_ = ArrayLayout(encoding, values, frameRate, 0);
    MemorySource nothing(nullptr, 0);
    const std::unique_ptr<Recording> recording = OpenRecording(nothing, layout_);
    FileDetection detection;
    std::string error;
    // There are no samples that could fail to be read, so a failure is put down to the options,
    // such as counted channel 3 of an input with 2.
    if (!ResolveDetection(*recording, options, 1, detection, error)) {
      throw ValueError(error);
    }
    warnings_ = detection.warnings;
    detector_.reset(new LiveSilenceDetector(layout_, detection.detection,
                                            MinSilenceFrames(options.minSilence, frameRate)));
  }

  // The options' slips, warned of once the detector is made.
  const std::vector<std::string>& Warnings() const { return warnings_; }

  py::list Feed(const py::object& block) {
    py::array samples;
    // Arrays are tested first because a NumPy array also offers the buffer protocol: in the branch
    // for bytes its memory would be reread as dtype_, whatever type its values have.
    if (py::isinstance<py::array>(block)) {
      samples = py::reinterpret_borrow<py::array>(block);
    } else if (PyObject_CheckBuffer(block.ptr()) != 0) {
      // Bytes as a sound card or a pipe gives them: whole frames, interleaved.
      const py::buffer_info info = py::reinterpret_borrow<py::buffer>(block).request();
      // Size times item size, so a buffer with wide items is measured in bytes like any other.
      const uint64_t bytes = static_cast<uint64_t>(info.size * info.itemsize);
      // With frames of 4 bytes, a block of 1022 leaves 2 over and is refused, while 1024 passes.
      // Nothing is carried over to the next call, so a caller reading from a pipe has to keep a
      // partial frame until it is complete.
      if (bytes % layout_.blockAlign != 0) {
        throw ValueError("a block of bytes holds whole frames of " + std::to_string(layout_.blockAlign) +
                              " bytes; this one has " + std::to_string(bytes));
      }
      const py::module_ numpy = py::module_::import("numpy");
      // frombuffer looks at the caller's memory without copying it. For stereo int16, 1024 bytes
      // are 512 values and reshape to (256, 2).
      samples = numpy.attr("frombuffer")(block, dtype_).attr("reshape")(-1, layout_.channels);
    } else {
      throw TypeError("feed takes a NumPy array or bytes, not " +
                            std::string(py::str(py::type::handle_of(block).attr("__name__"))));
    }
    // Made with the GIL held, since it refers to a Python array, and declared outside the unlocked
    // block so that the reference is dropped only once the GIL is back. The channel count and
    // dtype go along because a block has to fit the ones the detector was made with.
    std::unique_ptr<HeldFrames> held = HoldFrames(samples, layout_.sampleRate, layout_.channels, &dtype_);
    std::vector<SilenceEvent> events;
    {
      // The order of these two matters. The guard is destroyed first, so the mutex is free before
      // this thread waits for the GIL. The other way round, a thread in Frames, which waits for
      // the mutex while holding the GIL, would deadlock with this one.
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> guard(lock_);
      // Tested under the lock, since finish may have run on another thread after this call began.
      // The exception holds no Python object and so can be thrown without the GIL.
      if (ended_) throw ValueError("feed after finish: the input has ended");
      const unsigned char* frames = static_cast<const unsigned char*>(held->array.data());
      detector_->Feed(frames, static_cast<size_t>(held->layout.frames), events);
    }
    return Events(events);
  }

  py::list Finish() {
    std::vector<SilenceEvent> events;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> guard(lock_);
      // A second finish skips the detector and returns an empty list, so calling it twice does no
      // harm.
      if (!ended_) detector_->Finish(events);
      ended_ = true;
    }
    return Events(events);
  }

  uint64_t Frames() {
    // Waits with the GIL held, which cannot deadlock only because Feed and Finish give up the
    // mutex before they ask for the GIL again.
    std::lock_guard<std::mutex> guard(lock_);
    return detector_->Frames();
  }
  // This and the two below take no lock: what they read is set in the constructor, and neither
  // Feed nor Finish assigns to it.
  uint32_t Rate() const { return layout_.sampleRate; }
  unsigned Channels() const { return layout_.channels; }
  const py::dtype& Dtype() const { return dtype_; }

 private:
  // The command line's fields of each event.
  py::list Events(const std::vector<SilenceEvent>& events) const {
    py::list list;
    const double rate = layout_.sampleRate;
    for (const SilenceEvent& e : events) {
      if (e.kind == SilenceEvent::Kind::kStart) {
        // The end is not known yet, so the last two fields are None; they are still passed,
        // because the tuple has no defaults.
        list.append(types.event("silence_start", e.start, static_cast<double>(e.start) / rate, py::none(), py::none()));
      } else {
        // At 48000 frames per second a silence from 48000 to 72000 gives frame 72000, time 1.5,
        // start_frame 48000 and duration 0.5.
        list.append(types.event("silence_end", e.end, static_cast<double>(e.end) / rate, e.start,
                                static_cast<double>(e.end - e.start) / rate));
      }
    }
    return list;
  }

  py::dtype dtype_;                                ///< the blocks' values
  WavLayout layout_;                               ///< their rate and channels
  std::vector<std::string> warnings_;              ///< the options' slips
  std::unique_ptr<LiveSilenceDetector> detector_;  ///< the engine's detector
  // Guards detector_ and ended_. Code that holds it must not wait for the GIL.
  std::mutex lock_;                                ///< one feed at a time, the GIL being released
  bool ended_ = false;                             ///< finish has run
};

// A named tuple of the package, shown as hushkit.NAME.
py::handle NamedTuple(const char* name, const std::vector<const char*>& fields, const char* doc) {
  py::list names;
  for (const char* field : fields) names.append(field);
  // Without the module argument, namedtuple would take the module name from the calling frame;
  // pickle looks the type up by that name.
  py::object type = py::module_::import("collections").attr("namedtuple")(name, names, py::arg("module") = "hushkit");
  type.attr("__doc__") = doc;
  // Gives the reference up without dropping it, so the type outlives this function and stays valid
  // in `types`.
  return type.release();
}

}  // namespace

}  // namespace hush

PYBIND11_MODULE(_hushkit, m) {
  using namespace hush;
  m.doc() = "The engine of hushkit, as the package hushkit offers it.";
  m.attr("__version__") = HUSHKIT_VERSION;

  // The tuples are filled by position, so the field order here must match the calls in Gaps,
  // SplitPoints and Detector's Events; a change on one side alone would mislabel values without an
  // error.
  types.gap = NamedTuple("Gap", {"start_frame", "end_frame", "start", "end"},
                         "A silence: frames [start_frame, end_frame), and the same in seconds.");
  types.event = NamedTuple("Event", {"event", "frame", "time", "start_frame", "duration"},
                           "A live silence's start or end, with the fields of `hushkit gaps --events`: event is "
                           "'silence_start' or 'silence_end', frame and time (seconds) where it happened; for an "
                           "end, start_frame and duration (seconds) of the silence, else None.");
  types.piece = NamedTuple("Piece", {"start_frame", "end_frame", "start", "end"},
                           "A piece `hushkit split` would write: frames [start_frame, end_frame), and the same in "
                           "seconds.");
  // Returns a new reference, which `types` keeps for good, or null with Python's error set. The
  // test after both calls turns a null into the failed import.
  types.formatError = PyErr_NewExceptionWithDoc(
      "hushkit.FormatError", "A file that opens but is not a recording this build reads, or is damaged.",
      PyExc_Exception, nullptr);
  // Deriving from UserWarning lets a caller filter these by category, apart from other warnings.
  types.warning = PyErr_NewExceptionWithDoc(
      "hushkit.HushkitWarning",
      "What hushkit writes to stderr as a warning: a repaired header, a min_silence longer than the "
      "recording, a channel that never goes quiet.",
      PyExc_UserWarning, nullptr);
  if (types.formatError.ptr() == nullptr || types.warning.ptr() == nullptr) throw py::error_already_set();
  // The module exposes the very objects that are raised and returned here, so an except clause on
  // FormatError matches. Setting the attribute adds a reference of its own and leaves the one in
  // `types` alone.
  m.attr("Gap") = types.gap;
  m.attr("Event") = types.event;
  m.attr("Piece") = types.piece;
  m.attr("FormatError") = types.formatError;
  m.attr("HushkitWarning") = types.warning;
  // Called by pybind11 when a C++ exception leaves a bound function. An exception that is not a
  // PythonError passes out of this handler, and pybind11 offers it to its other translators.
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const PythonError& e) {
      RaisePythonError(e);
    }
  });

  // The optional arguments default to None, and the text given to arg_v is only what the signature
  // shows. The values in force are those of DetectionOptions, so a default changed there has to be
  // changed in this text and in the docs too.
  m.def(
      "gaps",
      [](const py::object& source, const py::object& threshold, const py::object& minSilence,
         const py::object& hysteresis, const py::object& minSound, const py::object& channels,
         const py::object& dcOffset, const py::object& measure, const py::object& window, const py::object& rate,
         const py::object& jobs) {
        // Filled by position, and each field is a py::object, so two arguments in the wrong order
        // would still compile. Keep to the order of the struct's fields.
        return Gaps(source,
                    DetectionArguments{threshold, minSilence, hysteresis, minSound, channels, dcOffset, measure, window},
                    rate, jobs);
      },
      py::arg("source"), py::kw_only(), py::arg_v("threshold", py::none(), "-50"),
      py::arg_v("min_silence", py::none(), "0.5"), py::arg_v("hysteresis", py::none(), "0"),
      py::arg_v("min_sound", py::none(), "0"), py::arg("channels") = py::none(),
      py::arg_v("dc_offset", py::none(), "'keep'"), py::arg_v("measure", py::none(), "'peak'"),
      py::arg_v("window", py::none(), "0.02"), py::arg("rate") = py::none(), py::arg("jobs") = py::none(),
      R"(The silences of a recording, as `hushkit gaps` finds them.

source: a path (str, bytes or os.PathLike) of any format this build reads,
    or a NumPy array of int16, int32, float32 or float64 samples, shaped
    (frames,) or (frames, channels); an array needs `rate`. An array in C
    order is read in place; any other is copied once.
threshold: silence lies below this level, in dBFS: -50, "-50dB", "1%", or
    "auto" for the recording's own suggestion.
min_silence: the shortest silence, in seconds (or "500ms").
hysteresis: sound starts only this many dB above the threshold.
min_sound: sound shorter than this between two silences joins them, seconds.
channels: the channels that count, from 1: 2, [1, 2] or "1-4"; None for all.
dc_offset: "keep", or "remove" to centre each channel on its mean.
measure: "peak" (each value) or "rms" (the RMS of every window of `window`
    seconds, pydub's rule).
rate: frames per second of an array.
jobs: threads (default: the number of cores).

Returns a list of Gap(start_frame, end_frame, start, end): frames
[start_frame, end_frame) and the same in seconds. Values are parsed as the
command line parses them: a bad one raises ValueError in its words. A file
that cannot be opened raises OSError (FileNotFoundError, ...), one that is
not a recording hushkit.FormatError. Warnings come as HushkitWarning. The
GIL is released while the engine reads.)");

  m.def(
      "levels",
      [](const py::object& source, const py::object& minSilence, const py::object& channels,
         const py::object& dcOffset, const py::object& measure, const py::object& window, const py::object& rate,
         const py::object& jobs) {
        // Stands in for threshold, hysteresis and min_sound, which levels does not offer; as None
        // they keep their defaults.
        const py::object none = py::none();
        return Levels(source, DetectionArguments{none, minSilence, none, none, channels, dcOffset, measure, window},
                      rate, jobs);
      },
      py::arg("source"), py::kw_only(), py::arg_v("min_silence", py::none(), "0.5"), py::arg("channels") = py::none(),
      py::arg_v("dc_offset", py::none(), "'keep'"), py::arg_v("measure", py::none(), "'peak'"),
      py::arg_v("window", py::none(), "0.02"), py::arg("rate") = py::none(), py::arg("jobs") = py::none(),
      R"(How loud a recording is, and which threshold suits it, as `hushkit levels`
measures it: the dict `hushkit levels --format json` prints (noise_floor_db,
loud_db, suggested_threshold_db, the histogram, hushfind_args, ...). An
array's record has no path. The source and the options are those of gaps();
min_silence gives the hushfind -s shown.)");

  m.def(
      "split_points",
      [](const py::object& source, const py::object& keep, const py::object& minPiece, const py::object& maxPiece,
         const py::object& dropShorter, const py::object& threshold, const py::object& minSilence,
         const py::object& hysteresis, const py::object& minSound, const py::object& channels,
         const py::object& dcOffset, const py::object& measure, const py::object& window, const py::object& rate,
         const py::object& jobs) {
        // Starts out with the defaults, and each is passed as its own fallback. These durations
        // are parsed before the detection options, so a bad keep is named ahead of a bad
        // threshold.
        PieceOptions pieces;
        pieces.keep = SecondsArgument("keep", keep, pieces.keep);
        pieces.minPiece = SecondsArgument("min_piece", minPiece, pieces.minPiece);
        pieces.maxPiece = SecondsArgument("max_piece", maxPiece, pieces.maxPiece);
        pieces.dropShorter = SecondsArgument("drop_shorter", dropShorter, pieces.dropShorter);
        return SplitPoints(
            source, DetectionArguments{threshold, minSilence, hysteresis, minSound, channels, dcOffset, measure, window},
            pieces, rate, jobs);
      },
      py::arg("source"), py::kw_only(), py::arg_v("keep", py::none(), "0.2"), py::arg_v("min_piece", py::none(), "0"),
      py::arg("max_piece") = py::none(), py::arg_v("drop_shorter", py::none(), "0"),
      py::arg_v("threshold", py::none(), "-50"), py::arg_v("min_silence", py::none(), "0.5"),
      py::arg_v("hysteresis", py::none(), "0"), py::arg_v("min_sound", py::none(), "0"),
      py::arg("channels") = py::none(), py::arg_v("dc_offset", py::none(), "'keep'"),
      py::arg_v("measure", py::none(), "'peak'"), py::arg_v("window", py::none(), "0.02"),
      py::arg("rate") = py::none(), py::arg("jobs") = py::none(),
      R"(The pieces `hushkit split` would write, as frame ranges, without writing anything.

keep: silence each piece keeps on each side, seconds (or "150ms").
min_piece: stretches of sound shorter than this join a neighbour, seconds.
max_piece: longer pieces are cut where they are quietest, seconds; None for
    no limit.
drop_shorter: pieces with less sound than this are left out, seconds.
The source and the detection options are those of gaps().

Returns a list of Piece(start_frame, end_frame, start, end), in time order:
the frames of `hushkit split --dry-run` with the same options, by the same
planning code. A bad value raises ValueError in the command line's words.)");

  // Bound without defaults, so a caller gives all six values. A PythonError thrown from it goes
  // through the translator above.
  m.def("_pydub_silences", &PydubSilences, py::arg("samples"), py::arg("rate"), py::arg("segment_ms"),
        py::arg("window_ms"), py::arg("raw_threshold"), py::arg("step_ms"),
        "hushkit.pydub.detect_silence's engine: the silent [start_ms, end_ms] ranges of a segment's samples.");

  py::class_<Detector>(m, "Detector", R"(The silences of a live input, reported as soon as they are certain.

Detector(rate, channels, dtype, **options) reads blocks of `channels`
values of `dtype` (int16, int32, float32 or float64) at `rate` frames per
second. The options are those of gaps(), with counted_channels for its
channels (the channels that count); threshold "auto" and dc_offset "remove"
need the whole recording and are refused. With measure "rms" an event comes
up to one window later than by peak, once the windows that decide it are
read.

Fed a whole recording in blocks of any size, its silences are those of
gaps() on it, frame for frame: each starts once it has reached min_silence
and nothing that follows can undo it, and ends once nothing can extend it.)")
      .def(py::init([](const py::object& rate, const py::object& channels, const py::object& dtype,
                       const py::object& threshold, const py::object& minSilence, const py::object& hysteresis,
                       const py::object& minSound, const py::object& counted, const py::object& dcOffset,
                       const py::object& measure, const py::object& window) {
             // Owned by a unique_ptr until it is returned, so the detector is freed if the warning
             // below throws.
             std::unique_ptr<Detector> detector(new Detector(
                 rate, channels, dtype,
                 DetectionArguments{threshold, minSilence, hysteresis, minSound, counted, dcOffset, measure, window}));
             // Issued here and not in the constructor, with no prefix because a live input has no
             // name. If the filter makes the warning an error, the caller gets that error and no
             // detector.
             Warn("", detector->Warnings());
             return detector;
           }),
           py::arg("rate"), py::arg("channels"), py::arg("dtype"), py::kw_only(),
           py::arg_v("threshold", py::none(), "-50"), py::arg_v("min_silence", py::none(), "0.5"),
           py::arg_v("hysteresis", py::none(), "0"), py::arg_v("min_sound", py::none(), "0"),
           py::arg("counted_channels") = py::none(), py::arg_v("dc_offset", py::none(), "'keep'"),
           py::arg_v("measure", py::none(), "'peak'"), py::arg_v("window", py::none(), "0.02"))
      .def("feed", &Detector::Feed, py::arg("block"),
           R"(The next frames: an array of the detector's dtype, (frames,) for one channel or
(frames, channels), or bytes of whole interleaved little-endian frames.
Returns the Events that became certain, in order.)")
      .def("finish", &Detector::Finish, "The input has ended: returns the last Events. Feeding after it is an error.")
      .def_property_readonly("frames", &Detector::Frames, "Frames fed so far.")
      .def_property_readonly("rate", &Detector::Rate, "Frames per second.")
      .def_property_readonly("channels", &Detector::Channels, "Values per frame.")
      .def_property_readonly("dtype", &Detector::Dtype, "The blocks' dtype.");
}
