// hushkit's command line end to end: what a mistyped or incomplete command
// line says, and what --help and `hushkit help` print. Each refused line
// exits 2, writes nothing to stdout and one `hushkit: ` line to stderr that
// names the option or the reason.
#include <algorithm>
#include <string>
#include <vector>

#include "hushkit/hushkit_fixture.h"

namespace hush {

namespace {

// Checks the command line through tables: a row holds the arguments for one run and the fragments
// its output must contain. The refusal tests pass each run's result to a shared checker for
// status, stdout and the shape of the stderr line, then one of them scans stderr again for phrases
// of the parsing library. The help tests search stdout instead, and compare the ways of asking for
// help with one another. Fragments are matched anywhere in the text, so wording around them may
// change without breaking a test. Tests share only constant tables, and each puts the input files
// it needs in place first.
struct UsageCase {
  std::vector<std::string> args;
  std::vector<std::string> said;  ///< each must appear in the message
};

// 1 s of loud 16-bit mono at 8 kHz.
Bytes Loud() { return Mono16(8000, 8000, {}); }

// Builds the label that failure messages carry. Quoting each argument keeps an empty one visible:
// gaps, --threshold and an empty string give hushkit 'gaps' '--threshold' ''. Nothing inside an
// argument is escaped, so the text is for reading and not for pasting into a shell.
std::string Joined(const std::vector<std::string>& args) {
  std::string text = "hushkit";
  for (const std::string& arg : args) text += " '" + arg + "'";
  return text;
}

// Uses EXPECT checks throughout, so one wrong message reports all its faults and the caller's loop
// still goes on to the next row.
void ExpectRefused(const RunResult& r, const UsageCase& c) {
  const std::string what = Joined(c.args);
  EXPECT_EQ(r.status, 2) << what << ": " << r.err;
  EXPECT_EQ(r.out, "") << what;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // also fails on an empty stderr, which the next check alone would let through when the line end
  // is one character: 0 - 1 wraps round to npos, the value find returns for no match.
  EXPECT_EQ(r.err.rfind("hushkit: ", 0), 0u) << what << ": " << r.err;
  // The first line end must also be the last thing in the text. With "\n" as line end, "hushkit:
  // x\n" has 11 characters and the first line end at 10, which is 11 - 1. A second line, as in
  // "hushkit: a\nb\n", puts it at 10 where 12 is wanted.
  EXPECT_EQ(r.err.find(LineEnd()), r.err.size() - LineEnd().size()) << what << ": one line: " << r.err;
  for (const std::string& said : c.said) EXPECT_NE(r.err.find(said), std::string::npos) << what << ": " << r.err;
}

// Words of CLI11's own messages that must never reach the user.
const char* const kLibraryWords[] = {"required but received", "required TEXT missing", "is required",
                                     "The following arguments", "Could not convert", "not in {",
                                     "Value", "ArgumentMismatch", "A subcommand"};

// The main cases.
const UsageCase kMainCases[] = {
    {{}, {"usage: hushkit", "gaps", "split", "tighten", "levels", "plot", "review", "show", "help"}},
    {{"gap", "take.wav"}, {"unknown command 'gap'", "did you mean gaps?"}},
    {{"frobnicate"}, {"unknown command 'frobnicate'", "gaps, show, split, tighten, levels, plot and review"}},
    {{"gaps", "--treshold", "-40", "take.wav"}, {"unknown option '--treshold' for gaps", "did you mean --threshold?"}},
    {{"gaps", "--threshold", "50", "take.wav"}, {"--threshold", "'50'", "above full scale", "did you mean -50?"}},
    {{"gaps", "--threshold", "+-5", "take.wav"}, {"--threshold", "'+-5'"}},
    {{"gaps", "--threshold", "", "take.wav"}, {"--threshold", "empty"}},
    {{"gaps", "take.wav", "--threshold"}, {"--threshold needs a value", "DB"}},
    {{"gaps"}, {"gaps needs at least one PATH"}},
    {{"plot", "take.wav", "other.wav"}, {"'other.wav'", "plot takes one FILE"}},
};

// The recording exists, so a refused row that names take.wav can't be put down to a missing input.
// other.wav is not created: the extra argument has to be refused for being there, before anyone
// tries to open it.
TEST_F(HushkitEndToEnd, MistakesOnTheCommandLineAreNamed) {
  Put("take.wav", Loud());
  for (const UsageCase& c : kMainCases) {
    const RunResult r = Kit(c.args);
    ExpectRefused(r, c);
  }
}

// Runs a wider table than the main cases and adds a second demand: besides saying the right thing,
// a message must not let the parsing library's own phrasing through.
TEST_F(HushkitEndToEnd, EveryUsageMessageIsInHushkitsWords) {
  Put("take.wav", Loud());
  // An empty list is enough here, because the rows that name it must be refused for their options
  // and not for what the list holds.
  Put("take.gap", Bytes{});
  const UsageCase cases[] = {
      // Commands, and options before them.
      {{"spilt", "take.wav"}, {"unknown command 'spilt'", "did you mean split?"}},
      {{"--vers"}, {"'--vers'", "did you mean --version?"}},
      {{"--threshold", "-40", "gaps", "take.wav"}, {"'--threshold'", "before the command"}},
      {{"help", "nosuch"}, {"unknown command 'nosuch'"}},
      {{"help", "gaps", "split"}, {"help takes one COMMAND"}},
      // Unknown options: the nearest name, or the commands that take it.
      {{"gaps", "--min-silnce", "1", "take.wav"}, {"'--min-silnce'", "did you mean --min-silence?"}},
      {{"gaps", "--thresh", "-40", "take.wav"}, {"'--thresh'", "did you mean --threshold?"}},
      {{"split", "--kep", "0.1", "take.wav"}, {"'--kep' for split", "did you mean --keep?"}},
      {{"plot", "--widht", "300", "take.wav"}, {"'--widht' for plot", "did you mean --width?"}},
      {{"gaps", "--formt=json", "take.wav"}, {"'--formt'", "did you mean --format?"}},
      {{"levels", "--threshold", "-40", "take.wav"}, {"'--threshold' for levels", "gaps, split, tighten, plot and review take it"}},
      {{"show", "--recursive", "take.gap"}, {"'--recursive' for show", "gaps takes it"}},
      {{"gaps", "--no-such-option", "take.wav"}, {"'--no-such-option' for gaps", "hushkit gaps --help"}},
      {{"gaps", "-x", "take.wav"}, {"'-x' for gaps"}},
      // Levels above full scale, signs, empty values.
      {{"split", "--threshold", "6dB", "take.wav"}, {"--threshold", "above full scale", "did you mean -6dB?"}},
      {{"plot", "--threshold", "+12.5", "take.wav"}, {"--threshold", "above full scale", "did you mean -12.5?"}},
      {{"gaps", "--threshold", "++5", "take.wav"}, {"--threshold", "'++5'"}},
      {{"gaps", "--min-silence", "+-1", "take.wav"}, {"--min-silence", "'+-1'"}},
      {{"split", "--keep", "+-0", "take.wav"}, {"--keep", "'+-0'"}},
      {{"gaps", "--threshold=", "take.wav"}, {"--threshold", "empty"}},
      {{"gaps", "--min-silence", "", "take.wav"}, {"--min-silence", "empty"}},
      {{"split", "--min-piece=", "take.wav"}, {"--min-piece", "empty"}},
      {{"plot", "--width", "", "take.wav"}, {"--width", "empty"}},
      {{"plot", "--gaps", "", "take.wav"}, {"--gaps", "empty"}},
      {{"split", "-o", "", "take.wav"}, {"--output", "empty"}},
      {{"plot", "--output=", "take.wav"}, {"--output", "empty"}},
      {{"show", "--wav", "", "take.gap"}, {"--wav", "empty"}},
      // Bad values name the option and what it takes.
      {{"gaps", "--threshold", "loud", "take.wav"}, {"--threshold", "'loud'"}},
      {{"gaps", "--min-silence", "-1", "take.wav"}, {"--min-silence", "'-1'", "at least 0"}},
      {{"split", "--keep", "soon", "take.wav"}, {"--keep", "'soon'"}},
      {{"gaps", "--format", "xml", "take.wav"}, {"--format", "'xml'", "text, json, csv, audacity, cue"}},
      {{"levels", "--format", "csv", "take.wav"}, {"--format", "'csv'", "text, json"}},
      {{"split", "--format", "cue", "take.wav"}, {"--format", "'cue'", "text, json, csv, audacity"}},
      {{"tighten", "--format", "csv", "-o", "out.wav", "take.wav"}, {"--format", "'csv'", "text, json, audacity"}},
      {{"tighten", "take.wav"}, {"tighten needs -o FILE"}},
      {{"tighten", "-o", "out.wav"}, {"tighten needs a FILE"}},
      {{"tighten", "--crossfade", "x", "-o", "out.wav", "take.wav"}, {"--crossfade", "'x'"}},
      {{"split", "--max-piece", "-1", "take.wav"}, {"--max-piece", "'-1'", "at least 0"}},
      {{"split", "--name", "", "take.wav"}, {"--name", "empty"}},
      {{"gaps", "--jobs", "0", "take.wav"}, {"--jobs", "'0'", "1 to 1024"}},
      {{"gaps", "--jobs", "1025", "take.wav"}, {"--jobs", "'1025'", "1 to 1024"}},
      {{"gaps", "--jobs", "-3", "take.wav"}, {"--jobs", "'-3'"}},
      {{"gaps", "--jobs", "2.5", "take.wav"}, {"--jobs", "'2.5'"}},
      {{"plot", "--width", "199", "take.wav"}, {"--width", "'199'", "200 to 20000"}},
      {{"plot", "--width", "20001", "take.wav"}, {"--width", "'20001'", "200 to 20000"}},
      {{"plot", "--width", "99999999999999999999", "take.wav"}, {"--width", "200 to 20000"}},
      // Missing values, repeated options, missing and extra arguments.
      {{"gaps", "--threshold", "--min-silence", "1", "take.wav"}, {"--threshold needs a value", "DB"}},
      {{"split", "take.wav", "--keep"}, {"--keep needs a value", "SECONDS"}},
      {{"plot", "take.wav", "--width"}, {"--width needs a value", "PX"}},
      {{"split", "take.wav", "-o"}, {"--output needs a value", "DIR"}},
      {{"gaps", "--threshold", "-40", "--threshold", "-30", "take.wav"}, {"--threshold", "more than once"}},
      {{"show"}, {"show needs at least one GAPLIST"}},
      {{"split"}, {"split needs at least one FILE"}},
      {{"levels"}, {"levels needs at least one PATH"}},
      {{"plot"}, {"plot needs a FILE"}},
      {{"plot", "--force", "take.wav", "a.wav", "b.wav"}, {"'a.wav'", "plot takes one FILE"}},
      {{"gaps", "--recursive=maybe", "take.wav"}, {"--recursive", "takes no value", "'maybe'"}},
  };
  for (const UsageCase& c : cases) {
    const RunResult r = Kit(c.args);
    ExpectRefused(r, c);
    // The search is case-sensitive, which the word list relies on: "Value" is banned, while
    // hushkit's own "needs a value" passes.
    for (const char* words : kLibraryWords) EXPECT_EQ(r.err.find(words), std::string::npos) << Joined(c.args);
  }
  // The main cases get only the wording check here; their status and fragments are already checked
  // by the test before this one.
  for (const UsageCase& c : kMainCases) {
    const RunResult r = Kit(c.args);
    for (const char* words : kLibraryWords) EXPECT_EQ(r.err.find(words), std::string::npos) << Joined(c.args);
  }
}

// Values at the edge that are fine: full scale, a minus zero, a plus sign.
TEST_F(HushkitEndToEnd, LevelsUpToFullScaleAreTaken) {
  Put("take.wav", Loud());
  // These mark the accepted side of the limit that the refused rows "50", "6dB" and "+12.5" mark
  // from above. "+0" shows that a plus sign alone is no reason to refuse, and "auto" that the
  // option takes a word as well as a number.
  for (const char* level : {"0", "-0", "+0", "0dB", "-0.5", "auto"}) {
    // The level is passed as an argument of its own, so "-0" and "-0.5" also show that a value
    // starting with a dash is not mistaken for an option.
    const RunResult r = Kit({"gaps", "--threshold", level, "take.wav"});
    EXPECT_EQ(r.status, 0) << level << ": " << r.err;
    EXPECT_EQ(r.err, "") << level;
  }
  // "--" ends the options; what follows is a path even with a dash in front.
  Put("-odd.wav", Loud());
  // The -40 comes before the "--" and is still the threshold's value. Without the "--", the file
  // name would be up for reading as an option, as '-x' is in the refused rows.
  const RunResult r = Kit({"gaps", "--threshold", "-40", "--", "-odd.wav"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The report has to open with the path exactly as it was typed, dash included.
  EXPECT_EQ(r.out.rfind("-odd.wav: ", 0), 0u) << r.out;
}

// Pairs a command with fragments of its help. They are looked up one by one, so their order in a
// row doesn't matter, but each must match the help character for character, spaces included.
struct HelpCase {
  std::string command;
  std::vector<std::string> shown;  ///< each must appear in the help
};

// Works in two passes: first the table, with the exact options and value names expected for each
// command, then the commands listed by the top help, which get only the general checks.
TEST_F(HushkitEndToEnd, HelpNamesEveryValue) {
  const HelpCase cases[] = {
      {"gaps",
       {"Usage: hushkit gaps [OPTIONS] [PATH...]", "--threshold DB", "--min-silence SECONDS",
        "--format {text,json,csv,audacity,cue}", "--jobs N", "PATH"}},
      {"show", {"Usage: hushkit show [OPTIONS] [GAPLIST...]", "--wav FILE", "--files-from FILE", "--format {text,json,csv,audacity,cue}"}},
      {"split",
       {"Usage: hushkit split [OPTIONS] [FILE...]", "--threshold DB", "--min-silence SECONDS", "--keep SECONDS",
        "--min-piece SECONDS", "--max-piece SECONDS", "--drop-shorter SECONDS", "--name TEMPLATE", "--dry-run",
        "--strip-metadata", "--gaps GAPLIST", "-o,--output DIR", "--format {text,json,csv,audacity}",
        "--manifest FILE", "--manifest-format {csv,jsonl,audiofolder,kaldi}", "--no-pieces", "--speaker NAME",
        "discards sound", "--piece-format {wav,flac}", "--mono", "--rate R", "--bits {16,24}", "--float"}},
      {"tighten",
       {"Usage: hushkit tighten [OPTIONS] FILE", "--threshold DB", "--min-silence SECONDS", "--max-silence SECONDS",
        "--compress P", "--ends SECONDS", "--only-ends", "--crossfade SECONDS", "--strip-metadata", "-o,--output FILE",
        "--format {text,json,audacity}", "--edit-list FILE"}},
      {"levels", {"Usage: hushkit levels [OPTIONS] [PATH...]", "--min-silence SECONDS", "--format {text,json}",
                  "directories"}},
      {"plot",
       {"Usage: hushkit plot [OPTIONS] FILE", "--threshold DB", "--min-silence SECONDS", "--gaps GAPLIST",
        "--width PX", "-o,--output FILE"}},
      {"review",
       {"Usage: hushkit review [OPTIONS] FILE", "--threshold DB", "--min-silence SECONDS", "--jobs N",
        "-o,--output FILE", "--force", "--embed-audio"}},
  };
  for (const HelpCase& c : cases) {
    const RunResult r = Kit({c.command, "--help"});
    EXPECT_EQ(r.status, 0) << c.command;
    EXPECT_EQ(r.err, "") << c.command;
    for (const std::string& shown : c.shown) {
      EXPECT_NE(r.out.find(shown), std::string::npos) << c.command << ": " << shown;
    }
    // TEXT is the name CLI11 prints for a string option that was given no value name, so finding
    // it means an option was left undescribed. The case matters: the lower-case "text" in the
    // --format choices is legitimate and doesn't match.
    EXPECT_EQ(r.out.find("TEXT"), std::string::npos) << c.command << ": a value without a name\n" << r.out;
  }
  // And every command there is, including those the table does not know yet.
  const std::vector<std::string> commands = CommandsIn(Kit({"--help"}).out);
  // Compares order as well as names, so adding, removing or moving a command means changing this
  // list. As an EXPECT it doesn't end the test, and the loop below still checks a command that is
  // new.
  EXPECT_EQ(commands, (std::vector<std::string>{"gaps", "show", "split", "tighten", "levels", "plot", "review"}));
  for (const std::string& command : commands) {
    const RunResult r = Kit({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_EQ(r.out.find("TEXT"), std::string::npos) << command << ": a value without a name\n" << r.out;
  }
}

// Compares whole outputs rather than fragments, so the two ways of asking can't drift apart by
// even a character.
TEST_F(HushkitEndToEnd, HelpCommandIsTheCommandsHelp) {
  for (const char* command : {"gaps", "show", "split", "tighten", "levels", "plot", "review"}) {
    const RunResult help = Kit({"help", command});
    const RunResult flag = Kit({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_EQ(help.err, "") << command;
    EXPECT_EQ(help.out, flag.out) << command;
    // Equal outputs could still both be empty or both belong to another command; the usage line
    // rules that out.
    EXPECT_NE(help.out.find(std::string("Usage: hushkit ") + command), std::string::npos) << command;
  }
  const RunResult bare = Kit({"help"});
  const RunResult top = Kit({"--help"});
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.out, top.out);
  EXPECT_NE(top.out.find("Exit status"), std::string::npos);
  const RunResult all = Kit({"--help-all"});
  EXPECT_EQ(all.status, 0);
  // The complete top help must be a prefix of the combined help, so any difference between them,
  // even in the last character, fails here.
  EXPECT_EQ(all.out.rfind(top.out, 0), 0u) << "the top help first";
  for (const char* command : {"gaps", "show", "split", "levels", "plot", "review"}) {
    EXPECT_NE(all.out.find(std::string("The ") + command + " command:"), std::string::npos) << command;
    const std::string help = Kit({command, "--help"}).out;
    // Walks the help line by line, with or without a final line end. For "ab\ncd" the first pass
    // takes 0 to 2, the next starts at 3, finds no line end and stops at the size, 5; then at
    // becomes 6 and the loop ends.
    for (size_t at = 0, end = 0; at < help.size(); at = end + 1) {
      end = std::min(help.find('\n', at), help.size());
      const std::string line = help.substr(at, end - at);
      // Asks only that the line occurs somewhere in the combined help. An option line shared by
      // several commands is satisfied by any of them, and a blank line matches at once, so neither
      // order nor placement under the heading is checked.
      EXPECT_NE(all.out.find(line), std::string::npos) << command << ": " << line;
    }
  }
}

// levels takes directories as its help says.
TEST_F(HushkitEndToEnd, LevelsTakesADirectoryOfRecordings) {
  // The directory holds a single recording, so the report must begin with that file.
  MakeDirectory("takes");
  Put("takes/one.wav", Loud());
  const RunResult r = Kit({"levels", "takes"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The path is expected in the platform's own form, since the tool joins the directory and the
  // file name itself.
  EXPECT_EQ(r.out.rfind(Native("takes/one.wav") + ":", 0), 0u) << r.out;
}

}  // namespace

}  // namespace hush
