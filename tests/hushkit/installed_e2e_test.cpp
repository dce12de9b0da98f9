// What `cmake --install` puts in place beside hushkit on Linux: the man
// pages, which must name every option --help lists, and the bash completion, driven
// here through bash as a shell would drive it.
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"

#ifndef HUSHKIT_BUILD_DIR
#define HUSHKIT_BUILD_DIR ""
#endif
#ifndef HUSHKIT_COMPLETION
#define HUSHKIT_COMPLETION ""
#endif

namespace hush {

namespace {

// Every completion script sources this before hushkit's own completion, and the completion test
// skips when the file is absent.
const char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, not a failure, so the caller checks that it exists where that matters.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The option names a help text lists: "--threshold", "-o", ... read from its
// lines that begin with two spaces and a dash.
std::vector<std::string> OptionsIn(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  -", 0) != 0) continue;
    // The field ends at the first space after the dash, so "  -h,--help  text" gives "-h,--help"
    // and then two names. With no space on the line the length is huge and substr stops at the end
    // of the line.
    const std::string field = line.substr(2, line.find(' ', 2) - 2);
    std::istringstream parts(field);
    for (std::string name; std::getline(parts, name, ',');) names.push_back(name);
  }
  return names;
}

// roff source as text: "\-" is a dash, font changes go.
std::string Unroff(const std::string& roff) {
  std::string text;
  for (size_t i = 0; i < roff.size(); ++i) {
    // The bounds checks let a lone backslash at the end of the text fall through and be copied as
    // it is.
    if (roff[i] == '\\' && i + 1 < roff.size() && roff[i + 1] == '-') {
      text += '-';
      ++i;
    } else if (roff[i] == '\\' && i + 2 < roff.size() && roff[i + 1] == 'f') {
      // Together with the loop's own step this passes over three characters, so "\fB--jobs\fR"
      // becomes "--jobs".
      i += 2;
    } else {
      // Everything else is kept, request lines included, because the tests look for ".TH" and ".SH
      // SYNOPSIS" in the result.
      text += roff[i];
    }
  }
  return text;
}

std::string ManDirectory() { return std::string(HUSHKIT_BUILD_DIR) + "/man"; }
// `name` comes without the section: "hushkit-gaps" gives man/man1/hushkit-gaps.1 in the build
// tree, the same man1 layout that the install test expects below share/man.
std::string ManPage(const std::string& name) { return ManDirectory() + "/man1/" + name + ".1"; }

// Programs other than hushkit start in the test's working directory.
class InstalledEndToEnd : public HushkitEndToEnd {
 protected:
  RunOptions Here() const {
    RunOptions options;
    options.workingDirectory = work;
    return options;
  }
};

TEST_F(InstalledEndToEnd, ManPagesShowEveryCommandAndOption) {
  SKIP_ON_WINDOWS("the man pages are made and installed on Linux only");
  if (!FileExists(ManPage("hushkit"))) GTEST_SKIP() << "pandoc was missing at build time, so there is no " << ManPage("hushkit");
  const std::string top = Unroff(ReadText(ManPage("hushkit")));
  EXPECT_NE(top.find(".TH \"HUSHKIT\" \"1\""), std::string::npos) << top.substr(0, 200);
  const RunResult help = Kit({"--help"});
  for (const std::string& option : OptionsIn(help.out)) EXPECT_NE(top.find(option), std::string::npos) << option;
  EXPECT_NE(top.find("EXIT STATUS"), std::string::npos);
  const std::vector<std::string> commands = CommandsIn(help.out);
  // Without a minimum, a help text that no longer parses would give an empty list, and the loop
  // below would pass without checking a page.
  EXPECT_GE(commands.size(), 5u) << help.out;
  for (const std::string& command : commands) {
    EXPECT_NE(top.find("hushkit-" + command + "(1)"), std::string::npos) << command;
    // Each command's own page names every option its help lists.
    ASSERT_TRUE(FileExists(ManPage("hushkit-" + command))) << command;
    const std::string page = Unroff(ReadText(ManPage("hushkit-" + command)));
    EXPECT_NE(page.find(".SH SYNOPSIS"), std::string::npos) << command;
    const RunResult own = Kit({command, "--help"});
    const std::vector<std::string> options = OptionsIn(own.out);
    // The same guard for each command: an empty option list would make the next loop pass for
    // nothing.
    EXPECT_GE(options.size(), 3u) << command << ": the help lists its options\n" << own.out;
    for (const std::string& option : options) {
      // A command's page need not name its help option; the other options its help lists must all
      // appear.
      if (option == "-h" || option == "--help") continue;
      EXPECT_NE(page.find(option), std::string::npos) << "hushkit-" << command << "(1) lacks " << option;
    }
  }
  // man itself reads them, where man is installed.
  const RunResult shown = RunProgram({"man", "-l", ManPage("hushkit-gaps")}, Here());
  // A machine where man is missing or cannot show the page does not fail the test, since the
  // page's source has been checked above.
  if (shown.started && shown.status == 0) {
    EXPECT_NE(shown.out.find("--min-silence"), std::string::npos);
  }
}

// The completions offered for `words` (the last one the word being typed),
// one per line, sorted.
std::set<std::string> Complete(const std::string& directory, const std::vector<std::string>& words) {
  // The quotes keep an empty word as an array element of its own, which stands for a new word not
  // yet begun. For hushkit, gaps and "" the array has three elements and COMP_CWORD is 2. A word
  // must not contain a single quote itself.
  std::string array;
  for (const std::string& word : words) array += " '" + word + "'";
  // Sets by hand the variables bash fills when Tab is pressed, with the cursor at the end of the
  // line, then calls the completion function and prints COMPREPLY. The steps are joined by &&, so
  // a failure in any of them, a nonzero return from _hushkit included, reaches the status check
  // below.
  const std::string script = std::string("source ") + kBashCompletion + " && source " + HUSHKIT_COMPLETION +
                             " && COMP_WORDS=(" + array + ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1))" +
                             " && COMP_LINE=\"${COMP_WORDS[*]}\" && COMP_POINT=${#COMP_LINE}" +
                             " && _hushkit && printf '%s\\n' \"${COMPREPLY[@]}\"";
  RunOptions options;
  options.workingDirectory = directory;
  // Leaving out the startup files keeps the user's own shell settings from changing what is
  // offered.
  const RunResult r = RunProgram({"bash", "--norc", "--noprofile", "-c", script}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> offered;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // With nothing to offer, printf still prints one empty line; dropping it makes that case an
    // empty set.
    if (!line.empty()) offered.insert(line);
  }
  return offered;
}

// The sets are compared whole, so an extra offer fails a case just as a missing one does; an empty
// `offered` means that bash must offer nothing.
struct CompletionCase {
  std::vector<std::string> words;   ///< after the program's name
  std::set<std::string> offered;    ///< exactly what bash offers
};

TEST_F(InstalledEndToEnd, BashCompletesCommandsOptionsAndValues) {
  SKIP_ON_WINDOWS("bash completion is for the Linux build");
  if (!FileExists(kBashCompletion)) GTEST_SKIP() << "bash-completion is not installed (" << kBashCompletion << ")";
  if (!RunProgram({"bash", "--version"}, Here()).started) GTEST_SKIP() << "bash is not installed";
  Put("take.wav", Mono16(8000, 800, {}));
  // Must be left out where a recording is wanted, yet offered where any file name will do, as
  // after `tighten -o`.
  Put("notes.txt", Bytes{'x'});
  Put("take.gap", Bytes{});
  // What this build reads besides WAV (an extension of FLAC, two of Ogg and AU).
  Put("take.FLAC", Bytes{});
  Put("take.oga", Bytes{});
  Put("take.snd", Bytes{});
  MakeDirectory("more");
  // The expected set follows the build: the compressed and AU names count as recordings only when
  // the version text mentions flac.
  const bool decodes = Kit({"--version"}).out.find("flac") != std::string::npos;
  // The directory is expected beside the files, since a recording may lie below it.
  std::set<std::string> recordings = {"take.wav", "more"};
  if (decodes) recordings.insert({"take.FLAC", "take.oga", "take.snd"});
  // The last word of each case is the one being typed. The table copies `recordings`, so that set
  // must be complete before this point. "--format=c" is passed as a single word, and the offers
  // are the bare values, "csv" and "cue".
  const CompletionCase cases[] = {
      {{""}, {"gaps", "show", "split", "tighten", "levels", "plot", "review", "help"}},
      {{"sp"}, {"split"}},
      {{"help", "l"}, {"levels"}},
      {{"--v"}, {"--version"}},
      {{"gaps", "--"},
       {"--help", "--threshold", "--min-silence", "--hysteresis", "--min-sound", "--channels", "--dc-offset",
        "--measure", "--window", "--format", "--events", "--recursive", "--jobs", "--files-from", "--null",
        "--shard", "--skip-done", "--resume", "--formats", "--progress", "--no-progress"}},
      {{"split", "--m"}, {"--min-silence", "--min-sound", "--measure", "--min-piece", "--max-piece", "--manifest",
                             "--manifest-format", "--mono"}},
      {{"split", "--piece-format", ""}, {"wav", "flac"}},
      {{"split", "--bits", ""}, {"16", "24"}},
      {{"levels", "--"}, {"--help", "--min-silence", "--channels", "--dc-offset", "--measure", "--window", "--format",
                          "--jobs", "--files-from", "--null", "--shard", "--skip-done", "--resume", "--formats",
                          "--progress", "--no-progress"}},
      {{"gaps", "--dc-offset", ""}, {"keep", "remove"}},
      {{"levels", "--measure", ""}, {"peak", "rms"}},
      {{"plot", "--hysteresis", ""}, {}},
      {{"tighten", "--c"}, {"--crossfade", "--channels", "--compress"}},
      {{"tighten", "--co"}, {"--compress"}},
      {{"tighten", "--compress", ""}, {}},
      {{"tighten", "--format", ""}, {"text", "json", "audacity"}},
      {{"tighten", "-o", ""}, {"take.wav", "notes.txt", "take.gap", "take.FLAC", "take.oga", "take.snd", "more"}},
      {{"tighten", "--ed"}, {"--edit-list"}},
      {{"tighten", "--edit-list", ""}, {"take.wav", "notes.txt", "take.gap", "take.FLAC", "take.oga", "take.snd", "more"}},
      // tighten reads every format the build reads.
      {{"tighten", ""}, recordings},
      {{"plot", "--w"}, {"--width", "--window"}},
      {{"review", "--e"}, {"--embed-audio"}},
      {{"tighten", "--p"}, {"--progress"}},
      {{"gaps", "--format", ""}, {"text", "json", "csv", "audacity", "cue"}},
      {{"split", "--format", ""}, {"text", "json", "csv", "audacity"}},
      {{"levels", "--format", "j"}, {"json"}},
      {{"gaps", "--format=c"}, {"csv", "cue"}},
      {{"plot", "--threshold", ""}, {"auto"}},
      {{"gaps", "--min-silence", ""}, {}},
      {{"split", "-o", ""}, {"more"}},
      {{"gaps", "--recursive", ""}, recordings},
      {{"levels", ""}, recordings},
      {{"split", "--dry-run", ""}, recordings},
      {{"plot", ""}, recordings},
      {{"show", ""}, {"take.gap", "more"}},
      {{"plot", "--gaps", ""}, {"take.gap", "more"}},
  };
  // Sourcing it registers it for hushkit, as bash-completion's loader expects.
  const RunResult registered = RunProgram(
      {"bash", "--norc", "--noprofile", "-c",
       std::string("source ") + kBashCompletion + " && source " + HUSHKIT_COMPLETION + " && complete -p hushkit"},
      Here());
  // `complete -p` prints the registration as a command, so any added completion option or other
  // function name changes this line.
  EXPECT_EQ(registered.out, "complete -F _hushkit hushkit\n") << registered.err;
  for (const CompletionCase& c : cases) {
    // COMP_WORDS starts with the program itself, so the binary goes in front of the case's words.
    std::vector<std::string> words = {Tool().binary};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::string what;
    for (const std::string& word : c.words) what += word + " ";
    EXPECT_EQ(Complete(work, words), c.offered) << what;
  }
}

TEST_F(InstalledEndToEnd, InstallPutsTheManPageAndCompletionInPlace) {
  SKIP_ON_WINDOWS("the man page and the completion are installed on Linux only");
  // cmake --install runs this generated script, so without it there is nothing to install from.
  if (!FileExists(std::string(HUSHKIT_BUILD_DIR) + "/cmake_install.cmake")) GTEST_SKIP() << "no build tree to install";
  // Installing below the temporary directory leaves the system's own directories untouched.
  const std::string prefix = work + "/prefix";
  const RunResult r = RunProgram({"cmake", "--install", HUSHKIT_BUILD_DIR, "--prefix", prefix}, Here());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(FileExists(prefix + "/bin/hushkit"));
  EXPECT_EQ(ReadText(prefix + "/share/bash-completion/completions/hushkit"), ReadText(HUSHKIT_COMPLETION));
  // The pages exist only when the build made them, so an install without them still passes.
  if (FileExists(ManPage("hushkit"))) {
    for (const char* name : {"hushkit", "hushkit-gaps", "hushkit-split"}) {
      EXPECT_EQ(ReadText(prefix + "/share/man/man1/" + name + ".1"), ReadText(ManPage(name))) << name;
    }
    // `man hushkit-split` finds the page under the prefix, as it would on MANPATH.
    const RunResult shown = RunProgram({"man", "-M", prefix + "/share/man", "hushkit-split"}, Here());
    if (shown.started && shown.status == 0) {
      // --max-piece is an option of split, so finding it shows that man opened that command's
      // page.
      EXPECT_NE(shown.out.find("--max-piece"), std::string::npos);
    }
  }
}

}  // namespace

}  // namespace hush
