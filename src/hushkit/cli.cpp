// The command line: every subcommand's options, parsed with CLI11, and the
// run function each one calls. The only file that includes CLI11, which is
// slow to compile. A subcommand is one Add...Command function here that
// fills its options struct and sets `run`. Values are parsed by hushkit's own
// parsers as CLI11 meets them (AddValueOption), so a bad value is reported
// once, in one place, in hushkit's words.
#include "hushkit/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound_file.h"
#include "hushkit/common/options/detection_options.h"
#include "hushkit/common/reports/diagnostics.h"
#include "hushkit/common/reports/exit_status.h"
#include "hushkit/common/reports/progress_line.h"
#include "hushkit/common/inputs/input_list.h"
#include "hushkit/common/options/output_format.h"
#include "hushkit/common/options/threshold_option.h"
#include "hushkit/gaps/gaps_command.h"
#include "hushkit/levels/levels_command.h"
#include "hushkit/plot/plot_command.h"
#include "hushkit/review/review_command.h"
#include "hushkit/show/show_command.h"
#include "hushkit/split/split_command.h"
#include "hushkit/tighten/tighten_command.h"

namespace hush {

#ifndef HUSHKIT_VERSION
// A build that passes no version still compiles; --version then begins with "hushkit unknown".
#define HUSHKIT_VERSION "unknown"
#endif

namespace {

// What the chosen subcommand does once the whole line has parsed; returns
// the exit status.
using Action = std::function<int()>;

// A value that hushkit's own parsers refused: the whole message, without the
// "hushkit: " in front. Thrown from an option's callback, caught in RunHushkit.
struct BadValue {
  std::string message;
};

// Parses the text of one option into its target; false, with `error` set, if
// the text is not a value of the option.
template <class T>
using ValueParser = std::function<bool(const std::string& text, T& out, std::string& error)>;

// An option taking one value, parsed by `parse` when CLI11 meets it. The
// target keeps its default when the option is absent, and `given` (if any)
// gets the option's name when it is present. `names` as CLI11 takes them
// ("-o,--output"); messages use the last.
template <class T>
CLI::Option* AddValueOption(CLI::App& command, const std::string& names, T& target, ValueParser<T> parse,
                            const std::string& help, const std::string& typeName,
                            std::vector<std::string>* given = nullptr) {
  // Takes the part behind the last comma: "-o,--output" gives "--output". A single name has no
  // comma, so rfind returns npos, npos + 1 wraps to 0 and the whole name is kept.
  const std::string name = names.substr(names.rfind(',') + 1);
  // The callback runs inside app.parse, long after this function has returned. So it copies
  // `parse`, `name` and the `given` pointer, but refers to `target` itself: the options struct
  // must outlive the parse, which the shared_ptr held by each command's callback ensures.
  CLI::Option* option = command.add_option_function<std::string>(
      names,
      [&target, parse, name, given](const std::string& text) {
        std::string error;
        // CheckValues stops a bare "--width=", but an empty argument of its own, as in --width "",
        // counts there as a value and is refused here. The parsers therefore never see empty text.
        if (text.empty()) throw BadValue{name + " needs a value; it was given an empty one"};
        // BadValue is not a CLI11 exception, so it leaves app.parse and reaches its own catch in
        // RunHushkit with the message untouched.
        if (!parse(text, target, error)) throw BadValue{name + ": " + error};
        // The name is noted after the parse has succeeded. With it a command can tell a default
        // from the same value typed by the user.
        if (given != nullptr) given->push_back(name);
      },
      help);
  option->type_name(typeName);
  // Returned so that callers can chain default_str. That text is for the help alone; the value
  // used when the option is absent is whatever the options struct was initialised with, so the two
  // have to agree.
  return option;
}

// The options that say what a silence is, registered from their table for
// each command that takes them or refuses them (a refusal is reported when
// the command runs). `minSilenceHelp` says what the command does with
// --min-silence.
void AddDetectionOptions(CLI::App& command, DetectionOptions& detection, unsigned which,
                         const std::string& minSilenceHelp) {
  for (const DetectionOptionRow& row : DetectionOptionRows()) {
    // `which` is the bit of one command. With takes = 1 and refuses = 2, a row is registered for
    // bit 1 and for bit 2, and skipped for bit 4. A refused option must be registered too:
    // otherwise it would be reported as unknown and its name would never enter `given`.
    if (((row.takes | row.refuses) & which) == 0) continue;
    const ValueParser<DetectionOptions> parse = row.parse;
    // All rows share one target, the whole DetectionOptions, and each row's parser stores its own
    // part of it. A row with no help of its own gets `minSilenceHelp`, because that wording
    // differs from command to command.
    CLI::Option* option = AddValueOption<DetectionOptions>(command, row.name, detection, parse,
                                                           row.help != nullptr ? row.help : minSilenceHelp,
                                                           row.valueName, &detection.given);
    if (row.defaultText != nullptr) option->default_str(row.defaultText);
  }
}

// A file or directory name; any text but an empty one.
void AddNameOption(CLI::App& command, const std::string& names, std::string& target, const std::string& help,
                   const std::string& typeName) {
  // Cannot fail, so the error text is left unset. AddValueOption has already refused the empty
  // string before this is called.
  const ValueParser<std::string> any = [](const std::string& text, std::string& out, std::string&) {
    out = text;
    return true;
  };
  AddValueOption<std::string>(command, names, target, any, help, typeName);
}

// `defaultText` is only shown in the help. Changing a default means changing both this text at the
// call and the initial value of the field behind `target`.
void AddSecondsOption(CLI::App& command, const std::string& name, double& target, const std::string& help,
                      const std::string& defaultText) {
  AddValueOption<double>(command, name, target, ParseSeconds, help, "SECONDS")->default_str(defaultText);
}

// The separator goes in front of each name once the list holds some text: "text" and "json" with
// ", " give "text, json". No names give an empty string.
std::string Joined(const std::vector<std::string>& names, const std::string& separator) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : separator) + name;
  return list;
}

// --format, taking one of `names` (shown as {a,b} in the help), read by
// `parse` into the command's own format type.
template <class Format>
void AddFormatOption(CLI::App& command, Format& format, const std::vector<std::string>& names,
                     bool (*parse)(const std::string& name, Format& out), const std::string& help) {
  // The lambda outlives this call, so it copies `names` and the function pointer.
  const ValueParser<Format> read = [names, parse](const std::string& text, Format& out, std::string& error) {
    // The names are checked before the parser is asked, which lets commands share
    // ParseOutputFormat and still offer fewer formats. The tighten command leaves csv out of its
    // names, so "csv" is refused there whatever the parser would say of it.
    if (std::find(names.begin(), names.end(), text) == names.end() || !parse(text, out)) {
      error = "unknown format '" + text + "'; the formats are " + Joined(names, ", ");
      return false;
    }
    return true;
  };
  // "text" is shown as the default for every command that comes through here, so each options
  // struct has to start out with its text format.
  AddValueOption<Format>(command, "--format", format, read, help, "{" + Joined(names, ",") + "}")
      ->default_str("text");
}

// The formats this build reads, as the help names them: "WAV, FLAC, ...
// and MP3", or "WAV only".
std::string FormatTitles() {
  const std::vector<InputFormat> formats = ReadableFormats();
  // A single format needs its own wording; the loop below would give the bare title without
  // "only".
  if (formats.size() == 1) return FormatTitle(formats[0].name) + " only";
  std::string titles;
  for (size_t i = 0; i < formats.size(); ++i) {
    // The last title is tested by i + 1 == size. With three formats, ", " precedes the second and
    // " and " the third; with two, the second gets " and " straight away.
    if (i > 0) titles += i + 1 == formats.size() ? " and " : ", ";
    titles += FormatTitle(formats[i].name);
  }
  return titles;
}

// Every extension a directory gives, ".wav .flac ...": the completion reads
// this line of the help.
std::string ExtensionWords() {
  std::string words;
  // The dots are added here, so the extensions come without one: "wav" and "flac" become ".wav
  // .flac". Only the first word goes without a space in front.
  for (const std::string& extension : ReadableExtensions()) words += (words.empty() ? "." : " .") + extension;
  return words;
}

// "WAV files" where the build reads nothing else, "recordings" where the
// help names the formats it reads.
std::string Recordings() { return DecodesOtherFormats() ? "recordings" : "WAV files"; }
std::string RecordingsAtStart() { return DecodesOtherFormats() ? "Recordings" : "WAV files"; }
std::string ARecording() { return DecodesOtherFormats() ? "a recording" : "a WAV file"; }
std::string TheRecording() { return DecodesOtherFormats() ? "The recording" : "The WAV file"; }

// --progress and --no-progress, for a command that scans: the wish is the
// run's, as one command runs per process.
void AddProgressOptions(CLI::App& command) {
  // The wish is stored in process-wide state rather than in the command's options. The callbacks
  // run during the parse, so it is in place before the command's action starts.
  CLI::Option* always = command.add_flag_callback(
      "--progress", [] { SetProgressWish(ProgressWish::kAlways); },
      "Show progress even for a short run; where stderr is not a terminal, as plain lines at most one a second");
  CLI::Option* never = command.add_flag_callback(
      "--no-progress", [] { SetProgressWish(ProgressWish::kNever); }, "Show no progress line");
  // Giving both switches makes CLI11 throw a ParseError. Explain has no case for that kind, so it
  // is reported by its general last line, with CLI11's text in brackets.
  always->excludes(never);
}

// The options of runs over lists of paths and archives, declared once for
// every command that takes several paths.
void AddInputListOptions(CLI::App& command, InputSelection& selection) {
  AddNameOption(command, "--files-from", selection.filesFrom,
                "Read more paths from FILE, one a line (- for standard input)", "FILE");
  command.add_flag("--null", selection.nul, "The --files-from list is NUL-separated, as find -print0 writes it");
  // --shard fills two fields, the Shard and the flag beside it, but AddValueOption passes only the
  // first to the parser. The lambda copies this pointer to reach the other.
  InputSelection* target = &selection;
  AddValueOption<Shard>(
      command, "--shard", selection.shard,
      [target](const std::string& text, Shard& out, std::string& error) {
        // One assignment does both jobs: `sharded` becomes true exactly when the text parsed, and
        // the same result tells AddValueOption whether to throw. The flag records that the option
        // was given at all.
        return target->sharded = ParseShard(text, out, error);
      },
      "Take only part K of N (0 <= K < N) of the inputs; the parts' outputs, joined, are one run's", "K/N");
  AddNameOption(command, "--skip-done", selection.skipDone,
                "Skip inputs that this earlier JSON Lines output handled without an error", "FILE");
  AddNameOption(command, "--resume", selection.resume,
                "Continue the JSON Lines in FILE: cut a torn last line, skip what it holds, append the rest "
                "(needs --format json)",
                "FILE");
  AddValueOption<std::vector<std::string>>(command, "--formats", selection.extensions, ParseFormats,
                                           DecodesOtherFormats()
                                               ? "Formats a directory gives, of " + ReadableFormatNames() +
                                                     ", e.g. wav or wav,flac (default: all)"
                                               : "Formats a directory gives: " + ReadableFormatNames() +
                                                     " (this build reads WAV only)",
                                           "LIST");
}

// The version, and the formats compiled in.
std::string VersionText() {
  return std::string("hushkit ") + HUSHKIT_VERSION + "\nformats: " + ReadableFormatNames() +
         (DecodesOtherFormats() ? " (through libsndfile)" : " (this build reads WAV only)");
}

// What the help of the paths says of `-`.
const char kStandardInputHelp[] = "; - reads one WAV stream from standard input (on one thread)";

bool ParseLevelsFormat(const std::string& name, LevelsFormat& out) {
  // `out` is written even for a name that is refused: "xml" sets kText and returns false. The
  // return value alone says whether the name was valid.
  out = name == "json" ? LevelsFormat::kJson : LevelsFormat::kText;
  return name == "json" || name == "text";
}

// A number of threads or pixels, whole and within [low, high].
template <class T>
ValueParser<T> WholeNumberIn(T low, T high, const std::string& unit) {
  // The lambda keeps its own copies of the bounds and the unit. Both bounds must be zero or more,
  // since the casts below would turn a negative one into a huge unsigned number.
  return [low, high, unit](const std::string& text, T& out, std::string& error) {
    uint64_t value = 0;
    // The text is read as 64 bits and compared with the bounds before it is narrowed, so a number
    // too large for T is refused rather than wrapped. With bounds 1 and 1024, "0" gives "'0' is
    // not a whole number of threads from 1 to 1024".
    if (!ParseWholeNumber(text, static_cast<uint64_t>(low), static_cast<uint64_t>(high), value)) {
      error = "'" + text + "' is not a whole number of " + unit + " from " + std::to_string(low) + " to " +
              std::to_string(high);
      return false;
    }
    // The cast loses nothing: ParseWholeNumber was given both bounds, and they came from T.
    out = static_cast<T>(value);
    return true;
  };
}

void AddGapsCommand(CLI::App& app, Action& run) {
  // Shared, because the options must live on after this function returns: the option callbacks
  // hold references into the struct while the line is parsed, and the action reads it afterwards.
  // The command's callback and the action each keep a copy of the pointer. The other Add...Command
  // functions follow the same pattern.
  auto options = std::make_shared<GapsOptions>();
  CLI::App* command =
      app.add_subcommand("gaps", "Find the silences in " + Recordings() + " and report them in true time");
  AddDetectionOptions(*command, options->detection, kGapsCommand, "Shortest silence to report, in seconds");
  AddFormatOption(*command, options->format, OutputFormatNames(), ParseOutputFormat,
                  "Output: text, json (JSON Lines), csv, audacity (labels) or cue");
  command->add_flag("--events", options->events,
                    "Write each silence's start and end as a JSON line the moment it is certain, reading one file, "
                    "FIFO or - as it comes");
  command->add_flag("--recursive", options->recursive, "Directories count with all their subdirectories");
  AddValueOption<unsigned>(*command, "--jobs", options->jobs, WholeNumberIn(1u, 1024u, "threads"),
                           "Threads to use (default: the number of cores)", "N");
  AddInputListOptions(*command, options->selection);
  // PATH is not marked as required, since the inputs may come from --files-from instead. A line
  // with neither passes the parser and is left to RunGaps. The empty type name keeps CLI11's own
  // type word out of the help.
  command->add_option("PATH", options->paths, RecordingsAtStart() + ", or directories of them" + kStandardInputHelp)
      ->type_name("");
  AddProgressOptions(*command);
  // CLI11 calls this once the command's options are parsed. It only stores the action, and
  // RunHushkit starts it later, so a leftover argument can still stop the run before a file is
  // touched. `run` is RunHushkit's local variable, hence the reference.
  command->callback([options, command, &run] {
    // Counting the option tells a typed "--format text" from the default, which leaves the same
    // value in `format`.
    options->formatGiven = command->count("--format") > 0;
    run = [options] { return RunGaps(*options); };
  });
}

void AddShowCommand(CLI::App& app, Action& run) {
  auto options = std::make_shared<ShowOptions>();
  CLI::App* command = app.add_subcommand("show", "Show hushfind's gap lists in true time");
  AddNameOption(*command, "--wav", options->wav, "The recording, when it cannot be found by the gap list's name",
                "FILE");
  AddFormatOption(*command, options->format, OutputFormatNames(), ParseOutputFormat,
                  "Output: text, json (JSON Lines), csv, audacity (labels) or cue");
  command->add_option("GAPLIST", options->gapLists, "Gap lists written by hushfind")->type_name("");
  // The two list options are declared here rather than through AddInputListOptions, so --shard,
  // --skip-done, --resume and --formats are unknown options for this command.
  AddNameOption(*command, "--files-from", options->selection.filesFrom,
                "Read more gap lists from FILE, one a line (- for standard input)", "FILE");
  command->add_flag("--null", options->selection.nul, "The --files-from list is NUL-separated, as find -print0 writes it");
  command->callback([options, &run] { run = [options] { return RunShow(*options); }; });
}

void AddSplitCommand(CLI::App& app, Action& run) {
  auto options = std::make_shared<SplitOptions>();
  CLI::App* command = app.add_subcommand("split", "Cut " + Recordings() + " into pieces at their silences");
  AddDetectionOptions(*command, options->detection, kSplitCommand, "Shortest silence to cut at, in seconds");
  AddSecondsOption(*command, "--keep", options->keep, "Silence each piece keeps on each side, in seconds", "0.2");
  AddSecondsOption(*command, "--min-piece", options->minPiece,
                   "Join pieces shorter than this to a neighbour, in seconds", "0");
  // Registered without AddSecondsOption because there is no number to show as the default; the
  // help text says what the absence of the option means. --drop-shorter just below is handled the
  // same way.
  AddValueOption<double>(*command, "--max-piece", options->maxPiece, ParseSeconds,
                         "Cut longer pieces where they are quietest, in seconds (default: no limit)", "SECONDS");
  AddValueOption<double>(*command, "--drop-shorter", options->dropShorter, ParseSeconds,
                         "Do not write pieces with less sound than this, in seconds: the one option that discards sound",
                         "SECONDS");
  AddNameOption(*command, "--name", options->nameTemplate,
                std::string("Piece names before .wav") + (DecodesOtherFormats() ? " (.flac for FLAC)" : "") +
                    ", from {stem}, {n}, {start_ms} and {end_ms}",
                "TEMPLATE");
  // AddNameOption returns nothing, so the option is looked up again by name. The lookup throws if
  // the option does not exist, so this line has to stay below the one that adds it.
  command->get_option("--name")->default_str("{stem}-{n}");
  command->add_flag("--dry-run", options->dryRun, "Plan and print the pieces, but write nothing");
  command->add_flag("--strip-metadata", options->stripMetadata, "Pieces hold only the fmt and data chunks");
  AddValueOption<std::string>(
      *command, "--piece-format", options->pieceFormat,
      [](const std::string& text, std::string& out, std::string& error) {
        // The value is kept as text, so this check is what limits it: a typed value can only be
        // "wav" or "flac" by the time RunSplit reads it.
        if (text != "wav" && text != "flac") {
          error = "unknown piece format '" + text + "'; the formats are wav and flac";
          return false;
        }
        out = text;
        return true;
      },
      "The pieces' format, for any input (default: FLAC for FLAC, WAV for the rest)", "{wav,flac}");
  command->add_flag("--mono", options->conversion.mono,
                    "Pieces hold the mean of the channels (--channels still chooses those detection counts)");
  AddValueOption<uint32_t>(*command, "--rate", options->conversion.rate, WholeNumberIn(1000u, 768000u, "Hz"),
                           "Resample the pieces to R frames a second (libsoxr, high quality); 16-bit unless --bits "
                           "24 or --float",
                           "R");
  // The lambda gets a plain pointer to the options beside the depth it fills, because it also has
  // to set `bitsGiven`. The pointer owns nothing; the shared_ptr in the command's callback keeps
  // the struct alive.
  AddValueOption<PieceDepth>(
      *command, "--bits", options->conversion.depth,
      [target = options.get()](const std::string& text, PieceDepth& out, std::string& error) {
        if (text != "16" && text != "24") {
          error = "'" + text + "' is not 16 or 24";
          return false;
        }
        out = text == "16" ? PieceDepth::kPcm16 : PieceDepth::kPcm24;
        // Assigns and returns true at once. The flag lets a typed "--bits 16" be told from no
        // --bits at all.
        return target->bitsGiven = true;
      },
      "Bits of resampled pieces: 16 (default) or 24, TPDF-dithered", "{16,24}");
  // Only a flag is set and `conversion.depth` is left alone. The order of --float and --bits on
  // the line therefore makes no difference, and both stay visible to RunSplit when both were
  // given.
  command->add_flag_callback(
      "--float", [target = options.get()] {
        target->floatGiven = true;
      },
      "Resampled pieces hold 32-bit floats");
  AddNameOption(*command, "--gaps", options->gapList, "Cut at the gaps of this hushfind gap list (one FILE only)",
                "GAPLIST");
  AddNameOption(*command, "-o,--output", options->outputDirectory, "Directory for the pieces (default: the input's)",
                "DIR");
  command->add_flag("--force", options->force, "Replace existing pieces");
  AddNameOption(*command, "--manifest", options->manifest,
                "Write the manifest of the pieces written to FILE too, creating its directory", "FILE");
  // The same list feeds the error message and the {a,b} in the help. The lambda copies it, as this
  // local is gone when the parse runs.
  const std::vector<std::string> layouts = ManifestFormatNames();
  SplitOptions* target = options.get();
  AddValueOption<ManifestFormat>(
      *command, "--manifest-format", options->manifestFormat,
      [layouts, target](const std::string& text, ManifestFormat& out, std::string& error) {
        if (!ParseManifestFormat(text, out)) {
          error = "unknown layout '" + text + "'; the layouts are " + Joined(layouts, ", ");
          return false;
        }
        // As with --bits, success is also recorded, so an explicit csv can be told from the
        // default.
        return target->manifestFormatGiven = true;
      },
      "The manifest's layout, its paths taken from its own directory: csv, jsonl (NeMo's), audiofolder "
      "(FILE named metadata.csv) or kaldi (FILE a data directory)",
      "{" + Joined(layouts, ",") + "}")
      ->default_str("csv");
  command->add_flag("--no-pieces", options->noPieces,
                    "Write only the kaldi or jsonl manifest, its segments cut from the sources themselves");
  AddNameOption(*command, "--speaker", options->speaker,
                "The speaker of every utterance of a kaldi manifest (default: each source's name)", "NAME");
  // The list is written out here instead of taken from OutputFormatNames because split offers
  // fewer formats: "cue" is refused by AddFormatOption before ParseOutputFormat is called.
  AddFormatOption(*command, options->format, {"text", "json", "csv", "audacity"}, ParseOutputFormat,
                  "Output: text, json (JSON Lines), csv (a manifest) or audacity (labels; one FILE)");
  AddInputListOptions(*command, options->selection);
  // FILE is optional for the parser because --files-from can supply the inputs.
  command->add_option("FILE", options->files,
                      RecordingsAtStart() + " to split; - reads one WAV stream from standard input (needs -o DIR)")
      ->type_name("");
  AddProgressOptions(*command);
  command->callback([options, &run] { run = [options] { return RunSplit(*options); }; });
}

void AddTightenCommand(CLI::App& app, Action& run) {
  auto options = std::make_shared<TightenOptions>();
  CLI::App* command = app.add_subcommand("tighten", "Shorten the long pauses of " + ARecording() + " into a new file");
  AddDetectionOptions(*command, options->detection, kTightenCommand, "Shortest silence to consider, in seconds");
  AddSecondsOption(*command, "--max-silence", options->maxSilence,
                   "Longer pauses are shortened to this, in seconds (no limit when only --compress is given)", "0.5");
  AddValueOption<uint32_t>(*command, "--compress", options->compressMillionths, ParseCompressPercent,
                           "Shorten each inner pause to P % of its length, e.g. 50 or 50% (with --max-silence: the shorter)",
                           "P");
  AddValueOption<double>(*command, "--ends", options->ends, ParseSeconds,
                         "Silence kept at the start and the end, in seconds (default: --max-silence; 0 trims it all)",
                         "SECONDS");
  command->add_flag("--only-ends", options->onlyEnds, "Shorten only the silence at the start and the end");
  AddSecondsOption(*command, "--crossfade", options->crossfade, "Mix each splice over this long, in seconds", "0");
  command->add_flag("--strip-metadata", options->stripMetadata, "Write only the fmt and data chunks");
  AddNameOption(*command, "-o,--output", options->output,
                "The file to write (FLAC when it ends in .flac), or - for a WAV stream on standard output", "FILE");
  command->add_flag("--force", options->force, "Replace an existing file");
  AddFormatOption(*command, options->format, {"text", "json", "audacity"}, ParseOutputFormat,
                  "The edit list: text, json or audacity (labels of the splices)");
  AddNameOption(*command, "--edit-list", options->editList,
                "Write the edit list to this file (default: standard output; standard error with -o -)", "FILE");
  // One file, and required. Without it CLI11 throws a RequiredError, which Explain turns into
  // "tighten needs a FILE". A second file is left over after the parse and is reported through
  // ExplainExtra.
  command->add_option("FILE", options->file, TheRecording() + "; - reads one WAV stream from standard input")
      ->required()
      ->type_name("");
  AddProgressOptions(*command);
  command->callback([options, &run] { run = [options] { return RunTighten(*options); }; });
}

void AddLevelsCommand(CLI::App& app, Action& run) {
  auto options = std::make_shared<LevelsOptions>();
  CLI::App* command =
      app.add_subcommand("levels", "Measure noise floor and loudness, and suggest a threshold (for hushfind too)");
  AddDetectionOptions(*command, options->detection, kLevelsCommand,
                      "Shortest silence, in seconds, for the hushfind -s shown");
  // The levels command has a format type of its own, so it brings its own parser. AddFormatOption
  // takes the type from `options->format`, and the parser has to match it.
  AddFormatOption(*command, options->format, {"text", "json"}, ParseLevelsFormat,
                  "Output: text or json (JSON Lines)");
  AddValueOption<unsigned>(*command, "--jobs", options->jobs, WholeNumberIn(1u, 1024u, "threads"),
                           "Threads to use (default: the number of cores)", "N");
  AddInputListOptions(*command, options->selection);
  command->add_option("PATH", options->paths,
                      RecordingsAtStart() + " to measure, or directories of them (their own recordings)" +
                          kStandardInputHelp)
      ->type_name("");
  AddProgressOptions(*command);
  command->callback([options, &run] { run = [options] { return RunLevels(*options); }; });
}

void AddPlotCommand(CLI::App& app, Action& run) {
  auto options = std::make_shared<PlotOptions>();
  CLI::App* command =
      app.add_subcommand("plot", "Draw " + ARecording() + "'s envelope, threshold and silences as an SVG picture");
  AddDetectionOptions(*command, options->detection, kPlotCommand, "Shortest silence to shade, in seconds");
  AddNameOption(*command, "--gaps", options->gapList, "Shade the gaps of this hushfind gap list instead", "GAPLIST");
  // The limits shown in an error message are these two constants, so the message follows when they
  // change. The "1200" below is help text, apart from the initial value of `options->width`.
  AddValueOption<int>(*command, "--width", options->width, WholeNumberIn(kMinPlotWidth, kMaxPlotWidth, "px"),
                      "Picture width in px", "PX")
      ->default_str("1200");
  AddNameOption(*command, "-o,--output", options->output,
                "The SVG file, or - for standard output (default: STEM.svg beside the input)", "FILE");
  command->add_flag("--force", options->force, "Replace an existing picture");
  command->add_option("FILE", options->file, TheRecording() + "; - reads one WAV stream from standard input")
      ->required()
      ->type_name("");
  AddProgressOptions(*command);
  command->callback([options, &run] { run = [options] { return RunPlot(*options); }; });
}

void AddReviewCommand(CLI::App& app, Action& run) {
  auto options = std::make_shared<ReviewOptions>();
  CLI::App* command =
      app.add_subcommand("review", "Write an HTML page to see, hear and tune the silences of " + ARecording());
  AddDetectionOptions(*command, options->detection, kReviewCommand,
                      "Shortest silence the page opens with, in seconds");
  AddValueOption<unsigned>(*command, "--jobs", options->jobs, WholeNumberIn(1u, 1024u, "threads"),
                           "Threads to use (default: the number of cores)", "N");
  AddNameOption(*command, "-o,--output", options->output,
                "The page, or - for standard output (default: STEM.html beside the input)", "FILE");
  command->add_flag("--force", options->force, "Replace an existing page");
  command->add_flag("--embed-audio", options->embedAudio,
                    "Put the recording into the page (at most 50 MB), so that it plays on its own");
  command->add_option("FILE", options->file, TheRecording())->required()->type_name("");
  AddProgressOptions(*command);
  command->callback([options, &run] { run = [options] { return RunReview(*options); }; });
}

// The distance between two words in single-character edits, for the
// suggestions.
size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the edit distance table is enough. After round i, row[j] is the distance from the
  // first i letters of `a` to the first j letters of `b`. At the start i is 0, and making j
  // letters out of nothing takes j insertions.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous round's value for j - 1, which row[j - 1] no longer has once it is
    // overwritten. It must be saved before row[0] changes.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // The cheapest of dropping a letter of `a`, adding one of `b`, or going on from the
      // diagonal, which is free when the letters match and costs 1 otherwise. Two swapped letters
      // cost 2: "widht" is 2 away from "width".
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string WithoutDashes(const std::string& name) {
  // A name made of dashes only, or an empty one, gives npos here; the min turns that into the
  // length, so substr returns an empty string instead of throwing.
  return name.substr(std::min(name.find_first_not_of('-'), name.size()));
}

// The candidate a user most likely meant by `typed`: one that it begins, or
// the nearest within a few edits; empty when none is near. Names of one or
// two letters are too short to guess from.
std::string Nearest(const std::string& typed, const std::vector<std::string>& candidates) {
  // Cuts off an attached value first, so "--widht=300" is compared as "widht". Without an '=' the
  // whole text is kept.
  const std::string word = WithoutDashes(typed.substr(0, typed.find('=')));
  if (word.size() < 3) return "";
  std::string best;
  // The bound is one above the largest distance accepted, because the test below is a strict
  // less-than. Five letters allow 2 edits (5 / 3 = 1, raised to 2), nine allow 3 and twelve allow
  // 4.
  size_t bestDistance = std::max<size_t>(2, word.size() / 3) + 1;
  for (const std::string& candidate : candidates) {
    const std::string bare = WithoutDashes(candidate);
    if (bare.size() < 3) continue;
    // A beginning wins at once, even over a nearer name found earlier: "thresh" returns
    // "--threshold". If several candidates begin with the word, the first in the list is returned.
    if (bare.compare(0, word.size(), word) == 0) return candidate;
    const size_t distance = EditDistance(word, bare);
    // Of candidates at the same distance the first one stays, so the order of the list decides
    // ties.
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

// "a, b and c".
std::string Listed(const std::vector<std::string>& names) {
  std::string list;
  // The first position is tested before the last, so a single name gets no " and " in front of it.
  // Two names give "a and b".
  for (size_t i = 0; i < names.size(); ++i) list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return list;
}

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  // The empty filter asks CLI11 for all registered commands. Called without an argument,
  // get_subcommands would return the ones met on the parsed line, and this runs before the parse
  // too.
  for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
  return names;
}

// The long and short names of a command's options, as typed ("--threshold", "-o").
std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  // Positional arguments are in this list as well, but they have no long or short names and so add
  // nothing.
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// The option of `command` called `typed` ("--width" or "--width=300"); null if none.
const CLI::Option* FindOption(const CLI::App& command, const std::string& typed) {
  // The value is cut off before the comparison. Short options are matched only as exactly two
  // characters: "-o" is found, "-oDIR" is not. A lone "-", which stands for a standard stream, and
  // "--" match nothing.
  const std::string word = typed.substr(0, typed.find('='));
  for (const CLI::Option* option : command.get_options()) {
    if (word.size() > 2 && word[1] == '-' && option->check_lname(word.substr(2))) return option;
    if (word.size() == 2 && word[0] == '-' && word[1] != '-' && option->check_sname(word.substr(1))) return option;
  }
  return nullptr;
}

// Switches have an expected minimum of 0, which is what sets them apart from options with a value.
// Positional arguments are ruled out first, since they take values without a name.
bool TakesValue(const CLI::Option& option) { return !option.get_positional() && option.get_expected_min() > 0; }

std::string UnknownCommand(const CLI::App& app, const std::string& typed) {
  // "splt" is one edit from "split", so the answer is "did you mean split?". When nothing is near,
  // or the word has fewer than three letters, all the commands are listed instead.
  const std::string nearest = Nearest(typed, CommandNames(app));
  return "unknown command '" + typed + "'; " +
         (nearest.empty() ? "the commands are " + Listed(CommandNames(app)) : "did you mean " + nearest + "?");
}

// An option that `command` does not have: the nearest it has, or the
// commands that do have it.
std::string UnknownOption(const CLI::App& app, const CLI::App& command, const std::string& typed) {
  const std::string name = command.get_name();
  const std::string word = typed.substr(0, typed.find('='));
  std::string message = "unknown option '" + word + "' for " + name;
  std::vector<std::string> others;
  for (const CLI::App* other : app.get_subcommands({})) {
    // An exact match is wanted here, unlike in Nearest, because the message states outright that
    // the other command takes the option.
    if (other != &command && FindOption(*other, word) != nullptr) others.push_back(other->get_name());
  }
  const std::string nearest = Nearest(word, OptionNames(command));
  // A near name of this command goes before an exact match in another command, so the order of
  // these two tests decides which hint is shown.
  if (!nearest.empty()) return message + "; did you mean " + nearest + "?";
  if (!others.empty()) return message + "; " + Listed(others) + (others.size() == 1 ? " takes it" : " take it");
  return message + "; 'hushkit " + name + " --help' lists its options";
}

// Faults that CLI11 would report in its own words, found before it parses:
// a missing or empty value. Empty when the line has none of them.
std::string CheckValues(const CLI::App& command, int argc, char** argv) {
  // Starts behind the program and the command name. The walk has to keep in step with how values
  // are consumed: it skips the value of each option that takes one, so that the value is not
  // examined as an option itself.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    const CLI::Option* option = FindOption(command, arg);
    // Unknown options and switches are passed over; the parse and the checks after it report
    // those.
    if (option == nullptr || !TakesValue(*option)) continue;
    const std::string name = option->get_name();
    const std::string typeName = option->get_type_name();
    // The first '=' must also be the last character. "--name=" is empty, while "--name=a=" has the
    // value "a=" and passes.
    if (arg.back() == '=' && arg.find('=') == arg.size() - 1) {
      return name + " needs a value; it was given an empty one";
    }
    if (arg.find('=') != std::string::npos) continue;
    // A following argument counts as missing only if it is an option of this command, so "--width
    // --force" gives "--width needs a value (PX)". Other text with a dash in front, such as "-40"
    // or a lone "-", is taken as the value.
    if (i + 1 == argc || FindOption(command, argv[i + 1]) != nullptr) {
      return name + " needs a value (" + typeName + ")";
    }
    ++i;
  }
  return "";
}

// A CLI11 error, in hushkit's words.
std::string Explain(const CLI::ParseError& error, const CLI::App& command, const std::vector<char*>& args) {
  const std::string text = error.what();
  // Right for messages that begin with the option's name and a colon. Without a colon the whole
  // text is kept, which is why the switch case below cuts at the first space instead.
  const std::string name = text.substr(0, text.find(':'));
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // CLI11 uses one exception type for several faults, so they are told apart by phrases in its
    // message. If the library rewords them, these tests stop matching and the error ends up as
    // "needs a value"; check them when CLI11 is updated.
    if (text.find("received") != std::string::npos && text.find("At Most") != std::string::npos) {
      return name + " was given more than once; give it once";
    }
    if (text.find("flag override") != std::string::npos) {
      const std::string flag = text.substr(0, text.find(' '));
      return flag + " takes no value";
    }
    return name + " needs a value";
  }
  // The exception may also concern something other than a positional argument. The loop then finds
  // nothing and control falls through to the general message at the end.
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    for (const CLI::Option* option : command.get_options()) {
      if (option->get_positional() && option->get_required() && option->count() == 0) {
        const std::string what = option->get_name();
        return command.get_name() + " needs " +
               (option->get_expected_max() > 1 ? "at least one " + what : "a " + what) + "; 'hushkit " +
               command.get_name() + " --help' says more";
      }
    }
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    // A flag given a value it cannot take, as in --recursive=maybe.
    for (size_t i = 2; i < args.size(); ++i) {
      // CLI11's message is not used to find the culprit: the line is searched again for a switch
      // with an '='. For "--recursive=maybe" the answer names --recursive and quotes "maybe".
      const std::string arg = args[i];
      const CLI::Option* option = arg.find('=') == std::string::npos ? nullptr : FindOption(command, arg);
      if (option != nullptr && !TakesValue(*option)) {
        return option->get_name() + " is a switch and takes no value; '" + arg.substr(arg.find('=') + 1) +
               "' is not one";
      }
    }
  }
  return "cannot read the command line (" + text + "); 'hushkit " + command.get_name() + " --help' says more";
}

// What was left over after the command's options and arguments: an unknown
// option or one argument too many.
std::string ExplainExtra(const CLI::App& app, const CLI::App& command, const std::string& extra) {
  // A lone "-" is an argument rather than an option, hence the length test.
  if (extra.size() > 1 && extra[0] == '-') return UnknownOption(app, command, extra);
  std::string takes;
  for (const CLI::Option* option : command.get_options()) {
    // With several positional arguments the last would win; each command here declares one. A
    // second file after "tighten a.wav" gives "unexpected argument 'b.wav': tighten takes one
    // FILE".
    if (option->get_positional()) takes = option->get_name();
  }
  return "unexpected argument '" + extra + "': " + command.get_name() + " takes one " + takes;
}

std::string Usage(const CLI::App& app) {
  return "usage: hushkit {" + Joined(CommandNames(app), ",") +
         "} [OPTIONS] ARGS...; 'hushkit --help' or 'hushkit help COMMAND' says more";
}

}  // namespace

// Works in stages: declare the commands, rewrite `help`, answer --help-all, look at the first
// word, check for missing values, parse, refuse leftovers, and only then run. Each stage that
// finds a fault reports it and returns kExitUsageError, so no command starts on a line that was
// partly wrong. Otherwise the status is the command's own.
int RunHushkit(int argc, char** argv) {
  CLI::App app{std::string("hushkit: finds the pauses in ") + (DecodesOtherFormats() ? "" : "WAV ") +
                   "recordings, in decibels and seconds, and shows\nhushfind's gap lists in true time.\n\n" +
                   "Formats read: " + FormatTitles() + "\n\nExtensions: " + ExtensionWords(),
               "hushkit"};
  // Before the commands, which inherit the help flag and share the formatter.
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.set_version_flag("--version", VersionText(), "Print hushkit's version and the formats it reads, and exit");
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app.get_formatter()->label("Positionals", "Arguments");
  // An ordinary flag, declared so that the help lists it and FindOption knows it. The text itself
  // is printed further down, when the flag is the first argument.
  app.add_flag("--help-all", "Print this help and that of every command, and exit");
  app.require_subcommand(1);
  // Leftover arguments are collected instead of making CLI11 throw, so that ExplainExtra can word
  // the error. Commands inherit this setting when they are created, so it must come before them.
  app.allow_extras();
  // Empty until the chosen command's callback fills it during the parse. The callbacks hold a
  // reference to it, so it has to stay in scope until app.parse is done.
  Action run;
  AddGapsCommand(app, run);
  AddShowCommand(app, run);
  AddSplitCommand(app, run);
  AddTightenCommand(app, run);
  AddLevelsCommand(app, run);
  AddPlotCommand(app, run);
  AddReviewCommand(app, run);
  for (CLI::App* command : app.get_subcommands({})) command->group("Commands");
  // After the commands, which would inherit it.
  app.footer("'hushkit COMMAND --help' or 'hushkit help COMMAND' shows a command's options.\n\n"
             "Exit status: 0 every input was handled, 1 an input failed (the others were handled),\n"
             "2 the command line cannot be run.");

  // Also guards the read of args[1] below.
  if (argc < 2) {
    ReportUsageError(Usage(app));
    return kExitUsageError;
  }
  // A copy, so that the `help` forms can be rewritten without touching argv. It has no null
  // pointer at its end; the later calls go by its size.
  std::vector<char*> args(argv, argv + argc);
  std::string first = args[1];
  if (first == "help") {
    // `hushkit help CMD` is `hushkit CMD --help`; `hushkit help` is `hushkit --help`.
    static char helpFlag[] = "--help";
    // "hushkit help split plot" has argc 4, and the message says 2 given.
    if (argc > 3) {
      ReportUsageError("help takes one COMMAND; " + std::to_string(argc - 2) + " given");
      return kExitUsageError;
    }
    if (argc == 2) {
      // The vector holds pointers to writable characters, so the flag is a char array and not a
      // literal.
      args = {argv[0], helpFlag};
    } else {
      args = {argv[0], argv[2], helpFlag};
    }
    // Needed after the rewrite: the tests below must see the command, or --help, and not the word
    // "help".
    first = args[1];
  }
  if (first == "--help-all") {
    std::string text = app.help();
    // Each command under a heading, its first lines indented, so that the
    // whole reference reads as one text.
    for (const CLI::App* command : app.get_subcommands({})) {
      // The argument is put before the command's name in its usage line, which then reads as it
      // would be typed.
      const std::string help = command->help("hushkit");
      // The head is the part before the first blank line; if there is none, the whole help is the
      // head and the rest is empty.
      const size_t head = std::min(help.find("\n\n"), help.size());
      std::string indented = "  " + help.substr(0, head);
      // Each newline becomes four characters, "\n\n  ", and the search goes on behind them.
      // Starting again at at + 1 would find the second newline just inserted, and the loop would
      // never end. For example "  a\nb" has its newline at 3, becomes "  a\n\n  b", and the search
      // resumes at 7, on the "b".
      for (size_t at = indented.find('\n'); at != std::string::npos; at = indented.find('\n', at + 4)) {
        indented.replace(at, 1, "\n\n  ");
      }
      text += "\nThe " + command->get_name() + " command:\n" + indented + help.substr(head);
    }
    std::fputs(text.c_str(), stdout);
    return kExitHandled;
  }
  const CLI::App* command = nullptr;
  // An empty first argument is no special case: index 0 of an empty std::string is the null
  // character, so it goes to the other branch and is reported as an unknown command.
  if (first[0] == '-') {
    // A known option, such as --version, falls through to the parse with `command` still null.
    if (FindOption(app, first) == nullptr) {
      const std::string nearest = Nearest(first, OptionNames(app));
      ReportUsageError("unknown option '" + first + "' before the command; " +
                       (nearest.empty() ? Usage(app) : "did you mean " + nearest + "?"));
      return kExitUsageError;
    }
  } else {
    for (const CLI::App* candidate : app.get_subcommands({})) {
      if (candidate->get_name() == first) command = candidate;
    }
    if (command == nullptr) {
      ReportUsageError(UnknownCommand(app, first));
      return kExitUsageError;
    }
    // Takes the arguments from `args`, since `help` may have replaced those in argv. It has to
    // come before the parse, where CLI11 would be first to find a missing value.
    const std::string fault = CheckValues(*command, static_cast<int>(args.size()), args.data());
    if (!fault.empty()) {
      ReportUsageError(fault);
      return kExitUsageError;
    }
  }
  try {
    app.parse(static_cast<int>(args.size()), args.data());
  } catch (const BadValue& bad) {
    ReportUsageError(bad.message);
    return kExitUsageError;
  } catch (const CLI::ParseError& e) {
    // Help and version go to stdout with status 0; anything else is a usage error.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    // Explain needs a command to name. If the line began with an option there is none, and the
    // usage line is shown instead.
    ReportUsageError(command != nullptr ? Explain(e, *command, args) : Usage(app));
    return kExitUsageError;
  }
  if (command != nullptr) {
    // Leftovers are kept in two places, with the command and with the app, so both are gathered.
    // The command's come first, and only the first of all is reported.
    std::vector<std::string> extras = command->remaining();
    for (const std::string& extra : app.remaining()) extras.push_back(extra);
    // A "--" left in the list would be taken for an unknown option by ExplainExtra.
    extras.erase(std::remove(extras.begin(), extras.end(), "--"), extras.end());  // the end of the options
    if (!extras.empty()) {
      ReportUsageError(ExplainExtra(app, *command, extras.front()));
      return kExitUsageError;
    }
  }
  // `run` is still empty if no command's callback was called; the status is then that of a usage
  // error.
  return run ? run() : kExitUsageError;
}

}  // namespace hush
