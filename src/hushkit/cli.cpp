// The command line: every subcommand's options, parsed with CLI11, and the
// run function each one calls. The only file that includes CLI11, which is
// slow to compile. A subcommand is one Add...Command function here that
// fills a plain options struct and sets `run`.
#include "hushkit/cli.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hushkit/common/diagnostics.h"
#include "hushkit/gaps/gaps_command.h"
#include "hushkit/levels/levels_command.h"
#include "hushkit/common/output_format.h"
#include "hushkit/plot/plot_command.h"
#include "hushkit/show/show_command.h"
#include "hushkit/split/split_command.h"
#include "hushkit/common/threshold_option.h"

namespace hush {

#ifndef HUSHKIT_VERSION
#define HUSHKIT_VERSION "unknown"
#endif

namespace {

// What the chosen subcommand does once the whole line has parsed; returns
// the exit status.
using Action = std::function<int()>;

constexpr int kUsageError = 2;

void AddFormatOption(CLI::App& command, std::string& format) {
  command.add_option("--format", format, "Output: text, json (JSON Lines), csv, audacity (labels) or cue")
      ->check(CLI::IsMember(OutputFormatNames()))
      ->type_name("FORMAT")
      ->default_str("text");
}

// The parsed format; the name was already checked by CLI11.
OutputFormat FormatFrom(const std::string& name) {
  OutputFormat format = OutputFormat::kText;
  ParseOutputFormat(name, format);
  return format;
}

void AddGapsCommand(CLI::App& app, Action& run) {
  struct Values {
    std::string threshold = "-50";
    std::string minSilence = "0.5";
    std::string format = "text";
    bool recursive = false;
    unsigned jobs = 0;
    std::vector<std::string> paths;
  };
  auto values = std::make_shared<Values>();
  CLI::App* command = app.add_subcommand("gaps", "Find the silences in WAV files and report them in true time");
  command->add_option("--threshold", values->threshold,
                      "Silence lies below this level in dBFS, e.g. -50 or -50dB; auto: each file's own suggestion")
      ->type_name("DB")
      ->default_str("-50");
  command->add_option("--min-silence", values->minSilence, "Shortest silence to report, in seconds")
      ->type_name("SECONDS")
      ->default_str("0.5");
  AddFormatOption(*command, values->format);
  command->add_flag("--recursive", values->recursive, "Directories count with all their subdirectories");
  command->add_option("--jobs", values->jobs, "Threads to use (default: the number of cores)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1024u));
  command->add_option("PATH", values->paths, "WAV files, or directories of them")->required();
  command->callback([values, &run] {
    run = [values] {
      GapsOptions options;
      std::string error;
      if (!ParseThreshold(values->threshold, true, options.threshold, error) ||
          !ParseSeconds(values->minSilence, options.minSilence, error)) {
        ReportUsageError(error);
        return kUsageError;
      }
      options.format = FormatFrom(values->format);
      options.recursive = values->recursive;
      options.jobs = values->jobs;
      options.paths = values->paths;
      return RunGaps(options);
    };
  });
}

void AddShowCommand(CLI::App& app, Action& run) {
  struct Values {
    std::string wav;
    std::string format = "text";
    std::vector<std::string> gapLists;
  };
  auto values = std::make_shared<Values>();
  CLI::App* command = app.add_subcommand("show", "Show hushfind's gap lists in true time");
  command->add_option("--wav", values->wav, "The recording, when it cannot be found by the gap list's name")
      ->type_name("FILE");
  AddFormatOption(*command, values->format);
  command->add_option("GAPLIST", values->gapLists, "Gap lists written by hushfind")->required();
  command->callback([values, &run] {
    run = [values] {
      ShowOptions options;
      options.wav = values->wav;
      options.format = FormatFrom(values->format);
      options.gapLists = values->gapLists;
      return RunShow(options);
    };
  });
}

void AddSplitCommand(CLI::App& app, Action& run) {
  struct Values {
    std::string threshold = "-50";
    std::string minSilence = "0.5";
    std::string keep = "0.2";
    std::string minPiece = "0";
    std::string gapList;
    std::string outputDirectory;
    bool force = false;
    std::string format = "text";
    std::vector<std::string> files;
  };
  auto values = std::make_shared<Values>();
  CLI::App* command = app.add_subcommand("split", "Cut WAV files into pieces at their silences");
  CLI::Option* threshold =
      command->add_option("--threshold", values->threshold,
                      "Silence lies below this level in dBFS, e.g. -50 or -50dB; auto: each file's own suggestion")
          ->type_name("DB")
          ->default_str("-50");
  CLI::Option* minSilence =
      command->add_option("--min-silence", values->minSilence, "Shortest silence to cut at, in seconds")
          ->type_name("SECONDS")
          ->default_str("0.5");
  command->add_option("--keep", values->keep, "Silence each piece keeps on each side, in seconds")
      ->type_name("SECONDS")
      ->default_str("0.2");
  command->add_option("--min-piece", values->minPiece, "Join pieces shorter than this to a neighbour, in seconds")
      ->type_name("SECONDS")
      ->default_str("0");
  command->add_option("--gaps", values->gapList, "Cut at the gaps of this hushfind gap list (one FILE only)")
      ->type_name("GAPLIST");
  command->add_option("-o,--output", values->outputDirectory, "Directory for the pieces (default: the input's)")
      ->type_name("DIR");
  command->add_flag("--force", values->force, "Replace existing pieces");
  command->add_option("--format", values->format, "Output: text or json (JSON Lines)")
      ->check(CLI::IsMember({"text", "json"}))
      ->type_name("FORMAT")
      ->default_str("text");
  command->add_option("FILE", values->files, "WAV files to split")->required();
  command->callback([values, threshold, minSilence, &run] {
    run = [values, given = threshold->count() > 0 || minSilence->count() > 0] {
      SplitOptions options;
      std::string error;
      if (!ParseThreshold(values->threshold, true, options.threshold, error) ||
          !ParseSeconds(values->minSilence, options.minSilence, error) ||
          !ParseSeconds(values->keep, options.keep, error) ||
          !ParseSeconds(values->minPiece, options.minPiece, error)) {
        ReportUsageError(error);
        return kUsageError;
      }
      options.scanOptionsGiven = given;
      options.gapList = values->gapList;
      options.outputDirectory = values->outputDirectory;
      options.force = values->force;
      options.format = FormatFrom(values->format);
      options.files = values->files;
      return RunSplit(options);
    };
  });
}

void AddLevelsCommand(CLI::App& app, Action& run) {
  struct Values {
    std::string minSilence = "0.5";
    std::string format = "text";
    std::vector<std::string> files;
  };
  auto values = std::make_shared<Values>();
  CLI::App* command =
      app.add_subcommand("levels", "Measure noise floor and loudness, and suggest a threshold (for hushfind too)");
  command->add_option("--min-silence", values->minSilence, "Shortest silence, in seconds, for the hushfind -s shown")
      ->default_str("0.5");
  command->add_option("--format", values->format, "Output: text or json (JSON Lines)")
      ->check(CLI::IsMember({"text", "json"}))
      ->default_str("text");
  command->add_option("FILE", values->files, "WAV files to measure")->required();
  command->callback([values, &run] {
    run = [values] {
      LevelsOptions options;
      std::string error;
      if (!ParseSeconds(values->minSilence, options.minSilence, error)) {
        ReportUsageError(error);
        return kUsageError;
      }
      options.format = values->format == "json" ? LevelsFormat::kJson : LevelsFormat::kText;
      options.paths = values->files;
      return RunLevels(options);
    };
  });
}

void AddPlotCommand(CLI::App& app, Action& run) {
  struct Values {
    std::string threshold = "-50";
    std::string minSilence = "0.5";
    std::string gapList;
    int width = 1200;
    std::string output;
    bool force = false;
    std::string file;
  };
  auto values = std::make_shared<Values>();
  CLI::App* command = app.add_subcommand("plot", "Draw a WAV file's envelope, threshold and silences as an SVG picture");
  CLI::Option* threshold =
      command->add_option("--threshold", values->threshold, "Silence lies below this level in dBFS, or auto")
          ->default_str("-50");
  CLI::Option* minSilence =
      command->add_option("--min-silence", values->minSilence, "Shortest silence to shade, in seconds")
          ->default_str("0.5");
  command->add_option("--gaps", values->gapList, "Shade the gaps of this hushfind gap list instead");
  command->add_option("--width", values->width, "Picture width in px")
      ->check(CLI::Range(kMinPlotWidth, kMaxPlotWidth))
      ->default_str("1200");
  command->add_option("-o,--output", values->output, "The SVG file (default: STEM.svg beside the input)");
  command->add_flag("--force", values->force, "Replace an existing picture");
  command->add_option("FILE", values->file, "The WAV file")->required();
  command->callback([values, threshold, minSilence, &run] {
    run = [values, thresholdGiven = threshold->count() > 0, minSilenceGiven = minSilence->count() > 0] {
      PlotOptions options;
      std::string error;
      if (!ParseThreshold(values->threshold, true, options.threshold, error) ||
          !ParseSeconds(values->minSilence, options.minSilence, error)) {
        ReportUsageError(error);
        return kUsageError;
      }
      options.thresholdGiven = thresholdGiven;
      options.minSilenceGiven = minSilenceGiven;
      options.gapList = values->gapList;
      options.width = values->width;
      options.output = values->output;
      options.force = values->force;
      options.file = values->file;
      return RunPlot(options);
    };
  });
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
      return kUsageError;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version go to stdout with status 0; anything else is a usage error.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    ReportUsageError(e.what());
    return kUsageError;
  }
  return run ? run() : kUsageError;
}

}  // namespace hush
