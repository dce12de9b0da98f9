// The command line: every subcommand's options, parsed with CLI11, and the
// run function each one calls. The only file that includes CLI11, which is
// slow to compile. A subcommand is one Add...Command function here that
// fills its options struct and sets `run`. Values are parsed by hushkit's own
// parsers as CLI11 meets them (AddValueOption), so a bad value is reported
// once, in one place, in hushkit's words.
#include "hushkit/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hushkit/common/detection_options.h"
#include "hushkit/common/diagnostics.h"
#include "hushkit/common/exit_status.h"
#include "hushkit/common/output_format.h"
#include "hushkit/common/threshold_option.h"
#include "hushkit/gaps/gaps_command.h"
#include "hushkit/levels/levels_command.h"
#include "hushkit/plot/plot_command.h"
#include "hushkit/show/show_command.h"
#include "hushkit/split/split_command.h"

namespace hush {

#ifndef HUSHKIT_VERSION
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
// gets the option's name when it is present.
template <class T>
CLI::Option* AddValueOption(CLI::App& command, const std::string& name, T& target, ValueParser<T> parse,
                            const std::string& help, const std::string& typeName,
                            std::vector<std::string>* given = nullptr) {
  CLI::Option* option = command.add_option_function<std::string>(
      name,
      [&target, parse, name, given](const std::string& text) {
        std::string error;
        if (text.empty()) throw BadValue{name + " needs a value; it was given an empty one"};
        if (!parse(text, target, error)) throw BadValue{name + ": " + error};
        if (given != nullptr) given->push_back(name);
      },
      help);
  option->type_name(typeName);
  return option;
}

bool ParseLevelOrAuto(const std::string& text, Threshold& out, std::string& error) {
  return ParseThreshold(text, true, out, error);
}

// What --min-silence means to the command, for its help.
struct DetectionHelp {
  std::string minSilence;  ///< help text of --min-silence
  bool threshold = true;   ///< the command takes --threshold
};

// The options that say what a silence is, declared once for every command
// that scans. A new one: a member of DetectionOptions, a declaration here.
void AddDetectionOptions(CLI::App& command, DetectionOptions& detection, const DetectionHelp& help) {
  if (help.threshold) {
    AddValueOption<Threshold>(command, "--threshold", detection.threshold, ParseLevelOrAuto,
                              "Silence lies below this level in dBFS, e.g. -50 or -50dB; auto: each file's own "
                              "suggestion",
                              "DB", &detection.given)
        ->default_str("-50");
  }
  AddValueOption<double>(command, "--min-silence", detection.minSilence, ParseSeconds, help.minSilence, "SECONDS",
                         &detection.given)
      ->default_str("0.5");
}

void AddSecondsOption(CLI::App& command, const std::string& name, double& target, const std::string& help,
                      const std::string& defaultText) {
  AddValueOption<double>(command, name, target, ParseSeconds, help, "SECONDS")->default_str(defaultText);
}

void AddFormatOption(CLI::App& command, OutputFormat& format, const std::vector<std::string>& names,
                     const std::string& help) {
  AddValueOption<OutputFormat>(
      command, "--format", format,
      [names](const std::string& text, OutputFormat& out, std::string& error) {
        std::string list;
        for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
        if (std::find(names.begin(), names.end(), text) == names.end() || !ParseOutputFormat(text, out)) {
          error = "unknown format '" + text + "'; the formats are " + list;
          return false;
        }
        return true;
      },
      help, "{" + [&names] {
        std::string list;
        for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
        return list;
      }() + "}")
      ->default_str("text");
}

// A number of threads or pixels, whole and within [low, high].
template <class T>
ValueParser<T> WholeNumberIn(T low, T high, const std::string& unit) {
  return [low, high, unit](const std::string& text, T& out, std::string& error) {
    unsigned long long value = 0;
    size_t digits = 0;
    for (char c : text) {
      if (c < '0' || c > '9' || value > 1000000000ULL) break;
      value = value * 10 + static_cast<unsigned>(c - '0');
      ++digits;
    }
    if (digits == 0 || digits != text.size() || value < static_cast<unsigned long long>(low) ||
        value > static_cast<unsigned long long>(high)) {
      error = "'" + text + "' is not a whole number of " + unit + " from " + std::to_string(low) + " to " +
              std::to_string(high);
      return false;
    }
    out = static_cast<T>(value);
    return true;
  };
}

void AddGapsCommand(CLI::App& app, Action& run) {
  auto options = std::make_shared<GapsOptions>();
  CLI::App* command = app.add_subcommand("gaps", "Find the silences in WAV files and report them in true time");
  AddDetectionOptions(*command, options->detection, {"Shortest silence to report, in seconds"});
  AddFormatOption(*command, options->format, OutputFormatNames(),
                  "Output: text, json (JSON Lines), csv, audacity (labels) or cue");
  command->add_flag("--recursive", options->recursive, "Directories count with all their subdirectories");
  AddValueOption<unsigned>(*command, "--jobs", options->jobs, WholeNumberIn(1u, 1024u, "threads"),
                           "Threads to use (default: the number of cores)", "N");
  command->add_option("PATH", options->paths, "WAV files, or directories of them")->required();
  command->callback([options, &run] { run = [options] { return RunGaps(*options); }; });
}

void AddShowCommand(CLI::App& app, Action& run) {
  auto options = std::make_shared<ShowOptions>();
  CLI::App* command = app.add_subcommand("show", "Show hushfind's gap lists in true time");
  command->add_option("--wav", options->wav, "The recording, when it cannot be found by the gap list's name")
      ->type_name("FILE");
  AddFormatOption(*command, options->format, OutputFormatNames(),
                  "Output: text, json (JSON Lines), csv, audacity (labels) or cue");
  command->add_option("GAPLIST", options->gapLists, "Gap lists written by hushfind")->required();
  command->callback([options, &run] { run = [options] { return RunShow(*options); }; });
}

void AddSplitCommand(CLI::App& app, Action& run) {
  auto options = std::make_shared<SplitOptions>();
  CLI::App* command = app.add_subcommand("split", "Cut WAV files into pieces at their silences");
  AddDetectionOptions(*command, options->detection, {"Shortest silence to cut at, in seconds"});
  AddSecondsOption(*command, "--keep", options->keep, "Silence each piece keeps on each side, in seconds", "0.2");
  AddSecondsOption(*command, "--min-piece", options->minPiece,
                   "Join pieces shorter than this to a neighbour, in seconds", "0");
  command->add_option("--gaps", options->gapList, "Cut at the gaps of this hushfind gap list (one FILE only)")
      ->type_name("GAPLIST");
  command->add_option("-o,--output", options->outputDirectory, "Directory for the pieces (default: the input's)")
      ->type_name("DIR");
  command->add_flag("--force", options->force, "Replace existing pieces");
  AddFormatOption(*command, options->format, {"text", "json"}, "Output: text or json (JSON Lines)");
  command->add_option("FILE", options->files, "WAV files to split")->required();
  command->callback([options, &run] { run = [options] { return RunSplit(*options); }; });
}

void AddLevelsCommand(CLI::App& app, Action& run) {
  auto options = std::make_shared<LevelsOptions>();
  CLI::App* command =
      app.add_subcommand("levels", "Measure noise floor and loudness, and suggest a threshold (for hushfind too)");
  AddDetectionOptions(*command, options->detection, {"Shortest silence, in seconds, for the hushfind -s shown", false});
  AddValueOption<LevelsFormat>(
      *command, "--format", options->format,
      [](const std::string& text, LevelsFormat& out, std::string& error) {
        if (text != "text" && text != "json") {
          error = "unknown format '" + text + "'; the formats are text, json";
          return false;
        }
        out = text == "json" ? LevelsFormat::kJson : LevelsFormat::kText;
        return true;
      },
      "Output: text or json (JSON Lines)", "{text,json}")
      ->default_str("text");
  command->add_option("FILE", options->paths, "WAV files to measure")->required();
  command->callback([options, &run] { run = [options] { return RunLevels(*options); }; });
}

void AddPlotCommand(CLI::App& app, Action& run) {
  auto options = std::make_shared<PlotOptions>();
  CLI::App* command = app.add_subcommand("plot", "Draw a WAV file's envelope, threshold and silences as an SVG picture");
  AddDetectionOptions(*command, options->detection, {"Shortest silence to shade, in seconds"});
  command->add_option("--gaps", options->gapList, "Shade the gaps of this hushfind gap list instead");
  AddValueOption<int>(*command, "--width", options->width, WholeNumberIn(kMinPlotWidth, kMaxPlotWidth, "px"),
                      "Picture width in px", "PX")
      ->default_str("1200");
  command->add_option("-o,--output", options->output, "The SVG file (default: STEM.svg beside the input)");
  command->add_flag("--force", options->force, "Replace an existing picture");
  command->add_option("FILE", options->file, "The WAV file")->required();
  command->callback([options, &run] { run = [options] { return RunPlot(*options); }; });
}

}  // namespace

int RunHushkit(int argc, char** argv) {
  CLI::App app{"hushkit: finds the pauses in WAV recordings, in decibels and seconds, and shows\n"
               "hushfind's gap lists in true time.",
               "hushkit"};
  app.set_version_flag("--version", "hushkit " HUSHKIT_VERSION);
  app.require_subcommand(1);
  Action run;
  AddGapsCommand(app, run);
  AddShowCommand(app, run);
  AddSplitCommand(app, run);
  AddLevelsCommand(app, run);
  AddPlotCommand(app, run);
  // CLI11 would call an unknown command a missing one.
  if (argc > 1 && argv[1][0] != '-') {
    std::string known;
    bool found = false;
    for (const CLI::App* command : app.get_subcommands({})) {
      found = found || command->get_name() == argv[1];
      known += (known.empty() ? "" : ", ") + command->get_name();
    }
    if (!found) {
      ReportUsageError("unknown command '" + std::string(argv[1]) + "'; the commands are " + known);
      return kExitUsageError;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const BadValue& bad) {
    ReportUsageError(bad.message);
    return kExitUsageError;
  } catch (const CLI::ParseError& e) {
    // Help and version go to stdout with status 0; anything else is a usage error.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    ReportUsageError(e.what());
    return kExitUsageError;
  }
  return run ? run() : kExitUsageError;
}

}  // namespace hush
