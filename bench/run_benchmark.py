#!/usr/bin/env python3
"""Times hushfind and hushkit against the read floor on real signals: speech
from espeak-ng, loud noise with faint pauses, the tone take of make_wave, and
2,000 small takes.

    python3 bench/run_benchmark.py [--build build] [--runs 7] [--minutes 30]
                                   [--only hushfind|hushkit|inputs|channels|all]
                                   [--search scalar,sse2,avx2]

With --search, every hushfind and hushkit row runs once per sample-search
implementation named, pinned through HUSH_SAMPLE_SEARCH (its name gets the
implementation in brackets); without it, the tools choose as they do for a user.

A quick run: --minutes 3 --runs 3. The recordings are made once, with espeak-ng
and sox, and kept in the work directory (--work) for later runs.

Every command of a table runs in turn with the others (A B C A B C ...), so
drift in the machine's speed hits all of them alike. Round 0 warms the caches
and is not counted. Each command's CPU times (of all its threads, in user
space and in the kernel) come from wait4(), and its peak resident memory from
/usr/bin/time. Its ratio is the median of the
round-by-round ratios of wall times to the command it is measured against (for
the peers, which run fewer times, the ratio of the medians).
"""
import argparse
import json
import math
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RATE = 44100
FLOOR = "read floor"

# Voice, words per minute, text, seconds of silence after it.
SPEECH_LINES = [
    ("en-us", 150, "The weather station on the hill records wind, rain and temperature every ten minutes. "
                   "Nobody has climbed up to check it since the storm in March.", 1.2),
    ("en-gb+Annie", 160, "Please leave your boots by the door. The floor in the hall was painted this morning, "
                         "and it is still soft.", 0.6),
    ("en-gb-scotland", 140, "Four hundred and twelve sheep were counted on the lower field, which is nine more "
                            "than last year.", 0.9),
    ("de", 150, "Der Zug nach Hamburg fährt heute von Gleis sieben ab. Bitte achten Sie auf die Durchsagen.", 1.5),
    ("en-us+Andy", 175, "If the bridge is closed again, take the long road past the mill and turn left after "
                        "the second farm.", 0.4),
    ("fr-fr", 145, "Le marché ouvre à six heures. Les pommes viennent du verger derrière l'église.", 0.8),
    ("en-029", 150, "She read the letter twice, folded it carefully, and put it back in the drawer without "
                    "a word.", 2.0),
    ("es", 155, "Mañana por la tarde vamos a pintar la puerta del garaje de color verde.", 0.7),
    ("en-gb-x-rp+Alicia", 130, "Chapter three. In which the lighthouse keeper finds a bottle on the beach, and "
                               "the bottle is not empty.", 1.1),
    ("nl", 150, "De bakker op de hoek verkoopt het lekkerste brood van de hele stad.", 0.5),
]

# hushfind's settings on the long takes. -t300 -s40000 needs more than 20,000
# values (0.227 s of stereo) inside ±300, so the pauses between sentences count
# and little else does: the whole file is read. The default minimum, -s2000
# (11 ms), also counts the pauses between words, and -s-1 every quiet run that
# a loud value closes: both fill the 1,024 records before a 30-minute take ends.
WHOLE_FILE = ["-t300", "-s40000"]
STOPS_EARLY = [["-t300", "-s2000"], ["-t300", "-s-1"]]
TONES = ["-t500", "-s4000"]
HUSHKIT_GAPS = ["--threshold", "-40", "--min-silence", "0.5"]
HUSHKIT_GAPS_AUTO = ["--threshold", "auto", "--min-silence", "0.5"]
# The detection options, each measured on one thread and on every core, with
# its target on one thread (on every core each has the same target, 0.6).
DETECTION_OPTIONS = [
    ("default options", [], 1.0),
    ("--hysteresis 6 --min-sound 0.05", ["--hysteresis", "6", "--min-sound", "0.05"], 1.1),
    ("--channels 1", ["--channels", "1"], 1.1),
    ("--dc-offset remove", ["--dc-offset", "remove"], 1.25),
    ("--measure rms", ["--measure", "rms"], 1.25),
]
# Each small take holds one pause of 0.116 s, which hushfind's -t500 -s4000 finds too.
HUSHKIT_SMALL_GAPS = ["--threshold", "-40", "--min-silence", "0.1"]


def run_quietly(command, **options):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **options)


def frame_count(path):
    return int(subprocess.run(["soxi", "-s", path], check=True, capture_output=True, text=True).stdout)


def make_speech(path, seconds, scratch):
    """espeak-ng's sentences with pauses between them, at 44.1 kHz 16-bit
    stereo, repeated to the length."""
    lines = []
    for i, (voice, speed, text, pause) in enumerate(SPEECH_LINES):
        spoken = os.path.join(scratch, f"line{i}-espeak.wav")
        line = os.path.join(scratch, f"line{i}.wav")
        run_quietly(["espeak-ng", "-v", voice, "-s", str(speed), "-w", spoken, text])
        # 3 dB down first: espeak-ng's own peaks reach full scale, and resampling would clip them.
        run_quietly(["sox", "-R", spoken, "-r", str(RATE), "-c", "2", "-b", "16", line, "gain", "-3",
                     "pad", "0", str(pause)])
        lines.append(line)
    unit = os.path.join(scratch, "speech-unit.wav")
    run_quietly(["sox", "-R"] + lines + [unit])
    repeats = math.ceil(seconds * RATE / frame_count(unit))
    run_quietly(["sox", "-R", unit, path, "repeat", str(repeats - 1), "trim", "0", f"{seconds * RATE}s"])


def make_noise(path, seconds, scratch):
    """Loud white and pink noise, with faint stretches (about -50 dBFS) of 0.3
    to 2 seconds between, repeated to the length."""
    chooser = random.Random(8)
    parts = []
    for i in range(24):
        loud = os.path.join(scratch, f"noise{i}-loud.wav")
        faint = os.path.join(scratch, f"noise{i}-faint.wav")
        colour = "whitenoise" if i % 3 else "pinknoise"
        # The rate goes before -n, so the noise is made at 44.1 kHz and not resampled.
        run_quietly(["sox", "-R", "-r", str(RATE), "-c", "2", "-n", "-b", "16", loud, "synth",
                     f"{chooser.uniform(2, 9):.3f}", colour, "vol", f"{chooser.uniform(0.4, 0.8):.2f}"])
        run_quietly(["sox", "-R", "-r", str(RATE), "-c", "2", "-n", "-b", "16", faint, "synth",
                     f"{chooser.uniform(0.3, 2.0):.3f}", "whitenoise", "vol", "0.003"])
        parts += [loud, faint]
    unit = os.path.join(scratch, "noise-unit.wav")
    run_quietly(["sox", "-R"] + parts + [unit])
    repeats = math.ceil(seconds * RATE / frame_count(unit))
    run_quietly(["sox", "-R", unit, path, "repeat", str(repeats - 1), "trim", "0", f"{seconds * RATE}s"])


def make_hum(speech, path, scratch):
    """The speech with 50 Hz at -30 dBFS added to channel 2."""
    hum = os.path.join(scratch, "hum.wav")
    run_quietly(["sox", "-R", "-r", str(RATE), "-c", "1", "-n", "-b", "16", hum, "synth",
                 f"{frame_count(speech)}s", "sine", "50", "vol", "0.0316"])
    run_quietly(["sox", "-R", "-M", speech, hum, "-b", "16", path, "remix", "1", "2v1,3v1"])


def cached(path, make):
    """Makes the file under a temporary name first, so that an interrupted
    run leaves nothing that looks finished."""
    if os.path.exists(path):
        return path
    print(f"making {path} ...", file=sys.stderr)
    partial = path + ".partial" + os.path.splitext(path)[1]
    with tempfile.TemporaryDirectory(dir=os.path.dirname(path)) as scratch:
        make(partial, scratch)
    os.replace(partial, path)
    return path


class Row:
    """One command of a table. `versus` names the row its ratio is taken
    against; `prepare` runs untimed before each run; `note` runs once after
    the measurement and says what the command found; `target` is the highest
    ratio the row should show."""

    def __init__(self, name, command, versus=FLOOR, limit=None, prepare=None, note=None, target=None, search=None):
        self.name, self.command, self.versus, self.limit = name, command, versus, limit
        self.prepare, self.note, self.target = prepare, note, target
        self.search = search  # HUSH_SAMPLE_SEARCH for the runs; None leaves the environment as it is


SEARCH_VARIABLE = "HUSH_SAMPLE_SEARCH"
# Set by main: the implementations asked for, and the programs they apply to.
SEARCH_ROWS = {"searches": [], "tools": set()}
SEARCHES = ("scalar", "sse2", "avx2", "auto")


def with_search(search):
    """The environment for a run pinned to `search` (None: as it is)."""
    if search is None:
        return None
    return dict(os.environ, **{SEARCH_VARIABLE: search})


def per_search(rows, searches, tools):
    """Each row of one of `tools` once per implementation in `searches`; the others as they are."""
    if not searches:
        return rows
    out = []
    for row in rows:
        if row.command[0] not in tools:
            out.append(row)
            continue
        for search in searches:
            out.append(Row(f"{row.name} [{search}]", row.command, versus=row.versus, limit=row.limit,
                           prepare=row.prepare, note=row.note, target=row.target, search=search))
    return out


def check_searches(searches, hushkit):
    """Stops when this processor cannot run one of `searches`: hushkit refuses
    such a value, and hushfind would quietly time the automatic choice."""
    for search in searches:
        if search not in SEARCHES:
            sys.exit(f"--search: no such sample search {search!r}; the choices are {', '.join(SEARCHES)}")
    if os.path.exists(hushkit):
        for search in searches:
            refused = subprocess.run([hushkit, "--version"], env=with_search(search), capture_output=True, text=True)
            if refused.returncode != 0:
                sys.exit(refused.stderr.strip())
        return
    flags = set()
    try:
        with open("/proc/cpuinfo") as info:
            flags = set(next(l for l in info if l.startswith("flags")).split(":", 1)[1].split())
    except (OSError, StopIteration):
        pass
    for search in searches:
        if search in ("sse2", "avx2") and search not in flags:
            sys.exit(f"--search: this processor cannot run {search}")


def run_once(command, cwd, env=None):
    """Wall seconds, user and system CPU seconds (of every thread) and peak
    resident KiB of one run. /usr/bin/time reports the peak: the kernel's own
    figure for a child of this process would count the Python process it was
    forked from. The CPU times come from wait4() to the microsecond, and
    include /usr/bin/time's own, which is next to nothing."""
    with tempfile.NamedTemporaryFile("r") as report:
        begin = time.perf_counter()
        process = subprocess.Popen(["/usr/bin/time", "-o", report.name, "-f", "%M"] + command, cwd=cwd, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - begin
        process.returncode = 0  # reaped above; keeps Popen from waiting again
        return wall, usage.ru_utime, usage.ru_stime, int(report.read().split()[-1])


def measure(rows, runs, cwd):
    """Round by round; round 0 warms the caches and is not counted. A row with
    a limit gets that many counted runs and no warm-up."""
    results = {row.name: {"wall": [], "user": [], "system": [], "peak": 0} for row in rows}
    for round_number in range(runs + 1):
        for row in rows:
            counted = round_number > 0
            if row.limit is not None and (not counted or len(results[row.name]["wall"]) >= row.limit):
                continue
            if row.prepare:
                row.prepare()
            wall, user, system, peak = run_once(row.command, cwd, with_search(row.search))
            if counted:
                results[row.name]["wall"].append(wall)
                results[row.name]["user"].append(user)
                results[row.name]["system"].append(system)
                results[row.name]["peak"] = max(results[row.name]["peak"], peak)
    return results


def table(title, rows, results):
    lines = [f"#### {title}", "",
             "| what | median wall s | ratio | measured against | target | user s | system s | peak MiB | runs | found |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for row in rows:
        walls = results[row.name]["wall"]
        median = statistics.median(walls)
        ratio_text, against, target = "", "", ""
        if row.versus != row.name:
            base = results[row.versus]["wall"]
            if len(walls) == len(base):
                ratio = statistics.median(a / b for a, b in zip(walls, base))  # paired, round by round
            else:
                ratio = median / statistics.median(base)
            ratio_text, against = f"{ratio:.2f}", row.versus
            if row.target is not None:
                target = f"≤ {row.target:.2f}: {'met' if ratio <= row.target else 'MISSED'}"
        found = row.note() if row.note else ""
        user, system = (statistics.median(results[row.name][kind]) for kind in ("user", "system"))
        lines.append(f"| {row.name} | {median:.3f} | {ratio_text} | {against} | {target} | {user:.3f} | {system:.3f} | "
                     f"{results[row.name]['peak'] / 1024:.1f} | {len(walls)} | {found} |")
    return "\n".join(lines)


def run_table(title, rows, runs, cwd):
    rows = per_search(rows, SEARCH_ROWS["searches"], SEARCH_ROWS["tools"])
    print(table(title, rows, measure(rows, runs, cwd)), flush=True)
    print(flush=True)


def hushfind_note(command, gap_list, cwd):
    """Runs hushfind once more (the gap list is shared by the rows of one
    take) and counts the records it wrote."""
    if os.path.exists(gap_list):
        os.remove(gap_list)
    subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # exits 1 by design
    records = open(gap_list, "rb").read() if os.path.exists(gap_list) else b""
    if len(records) // 8 < 1024:
        return f"{len(records) // 8} gaps: whole file read"
    # The last record's end, in hushfind's units at 44.1 kHz stereo: 44 values a "millisecond", 2 values a frame.
    end_ms = int.from_bytes(records[-4:], "little")
    return f"1024 gaps: stopped at the 1024th, {clock(end_ms * 44 / 2 / RATE)} into the take"


def clock(seconds):
    return f"{int(seconds // 60)}:{seconds % 60:04.1f}"


def hushkit_gaps_note(command, cwd):
    out = subprocess.run(command + ["--format", "json"], cwd=cwd, capture_output=True, text=True).stdout
    gaps = sum(len(json.loads(line).get("gaps", [])) for line in out.splitlines() if line.strip())
    return f"{gaps} gaps"


def hushkit_levels_note(command, cwd):
    out = subprocess.run(command + ["--format", "json"], cwd=cwd, capture_output=True, text=True).stdout
    suggested = json.loads(out.splitlines()[0]).get("suggested_threshold_db") if out.strip() else None
    return f"suggests {suggested:.1f} dB" if isinstance(suggested, (int, float)) else ""


def hushkit_subcommands(hushkit):
    """The commands that `hushkit --help` lists (under "Commands:", or
    CLI11's own "Subcommands:" in older builds)."""
    shown = subprocess.run([hushkit, "--help"], capture_output=True, text=True).stdout
    listed = re.split(r"^(?:sub)?commands:", shown, flags=re.MULTILINE | re.IGNORECASE)[1:]
    return {name for name in ("gaps", "split", "tighten", "plot", "levels", "review")
            if listed and re.search(rf"^\s+{name}\b", listed[0], re.MULTILINE)}


def lengthen_gap_lists(wavs):
    """Appends a record to the gap list of each take (its name up to the first
    dot, then "gap")."""
    for wav in wavs:
        directory, name = os.path.split(wav)
        with open(os.path.join(directory, name.split(".")[0] + ".gap"), "ab") as gap_list:
            gap_list.write(bytes(8))


def fresh_directory(path):
    def prepare():
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
    return prepare


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "hushfind-bench"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--minutes", type=int, default=30)
    parser.add_argument("--small-files", type=int, default=2000)
    parser.add_argument("--only", choices=("hushfind", "hushkit", "inputs", "channels", "python", "all"),
                        default="all")
    parser.add_argument("--search", default="",
                        help="comma-separated sample searches to time each hushfind and hushkit row with: "
                             + ", ".join(SEARCHES))
    parser.add_argument("--flac-files", type=int, default=200)
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    tool = os.path.join(build, "hushfind")
    hushkit = os.path.join(build, "hushkit")
    make_wave = os.path.join(build, "bench", "make_wave")
    floor = os.path.join(build, "bench", "read_floor")
    for needed in (tool, make_wave, floor):
        if not os.path.exists(needed):
            sys.exit(f"missing {needed}: build first (cmake --build {args.build})")
    if not os.path.exists("/usr/bin/time"):
        sys.exit("needs /usr/bin/time (Debian package: time)")
    missing = [t for t in ("espeak-ng", "sox", "soxi") if shutil.which(t) is None]
    if missing:
        sys.exit(f"missing {', '.join(missing)}: the benchmark makes its speech with espeak-ng and its noise "
                 "and conversions with sox (Debian packages espeak-ng, sox)")
    with_hushfind = args.only in ("hushfind", "all")
    only_inputs = args.only == "inputs"
    kit_commands = set()
    if args.only in ("hushkit", "inputs", "channels", "all"):
        if os.path.exists(hushkit):
            kit_commands = hushkit_subcommands(hushkit)
        elif args.only in ("hushkit", "inputs", "channels"):
            sys.exit(f"missing {hushkit}: build it first (cmake --build {args.build})")
        else:
            print(f"no hushkit rows: {hushkit} is not built", file=sys.stderr)

    work = args.work
    long_dir, small_dir, elsewhere, split_dir = (os.path.join(work, d) for d in ("long", "small", "elsewhere", "split"))
    for d in (long_dir, small_dir, elsewhere):
        os.makedirs(d, exist_ok=True)
    if args.only == "channels":
        channels_table(args, hushkit, kit_commands, make_wave, long_dir, elsewhere)
        return
    if args.only == "python":
        python_table(args, build, long_dir)
        return
    seconds = args.minutes * 60
    stem = f"{args.minutes}m"
    speech = cached(os.path.join(long_dir, f"speech-{stem}.wav"), lambda p, s: make_speech(p, seconds, s))
    noise = cached(os.path.join(long_dir, f"noise-{stem}.wav"), lambda p, s: make_noise(p, seconds, s))
    tones = cached(os.path.join(long_dir, f"tones-{stem}.wav"),
                   lambda p, s: run_quietly([make_wave, "take", p, str(seconds)]))
    if kit_commands:
        speech24 = cached(os.path.join(long_dir, f"speech-{stem}-s24.wav"),
                          lambda p, s: run_quietly(["sox", "-R", speech, "-b", "24", p]))
        speech_float = cached(os.path.join(long_dir, f"speech-{stem}-f32.wav"),
                              lambda p, s: run_quietly(["sox", "-R", speech, "-e", "floating-point", "-b", "32", p]))
        # 50 Hz at -30 dBFS on channel 2: no frame is quiet, so the scan finds
        # nothing and each channel is scanned again alone, to name the one.
        speech_hum = cached(os.path.join(long_dir, f"speech-{stem}-hum.wav"),
                            lambda p, s: make_hum(speech, p, s))
    if len([f for f in os.listdir(small_dir) if f.endswith(".wav")]) < args.small_files:
        run_quietly([make_wave, "small", small_dir, str(args.small_files), "102400"])
    for d in (long_dir, small_dir):
        shutil.copy(tool, d)
        for name in os.listdir(d):
            if name.endswith(".gap"):
                os.remove(os.path.join(d, name))
    small_files = sorted(os.path.join(small_dir, f) for f in os.listdir(small_dir) if f.endswith(".wav"))[:args.small_files]
    long_hushfind = os.path.join(long_dir, "hushfind")
    small_hushfind = os.path.join(small_dir, "hushfind")
    searches = [s for s in args.search.split(",") if s]
    check_searches(searches, hushkit)
    SEARCH_ROWS.update(searches=searches, tools={long_hushfind, small_hushfind, hushkit})

    cpu = "unknown processor"
    try:
        with open("/proc/cpuinfo") as info:
            cpu = next(l.split(":", 1)[1].strip() for l in info if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    print(f"machine: {cpu}, {os.cpu_count()} CPUs, Linux {os.uname().release}; files in the page cache")
    print(f"command: python3 bench/run_benchmark.py {' '.join(sys.argv[1:])}")
    print()

    def hushfind_row(name, options, wav, target=None, versus=FLOOR):
        command = [long_hushfind] + options + [os.path.basename(wav)]
        gap_list = os.path.splitext(wav)[0] + ".gap"
        return Row(name, command, versus=versus, target=target,
                   note=lambda: hushfind_note(command, gap_list, elsewhere))

    def gaps_row(name, options, path, target, settings=HUSHKIT_GAPS):
        command = [hushkit, "gaps"] + settings + options + [path]
        return Row(name, command, target=target, note=lambda: hushkit_gaps_note(command, elsewhere))

    size_mb = os.path.getsize(speech) / 1e6
    described = f"{args.minutes} min, 44.1 kHz stereo"

    if only_inputs:
        inputs_tables(args, hushkit, build, speech, long_dir, elsewhere, described)
        return

    # Speech: what the scan must do on real recordings.
    rows = [Row(FLOOR, [floor, speech])]
    if with_hushfind:
        rows.append(hushfind_row("hushfind " + " ".join(WHOLE_FILE), WHOLE_FILE, speech, target=1.0))
        rows += [hushfind_row("hushfind " + " ".join(options), options, speech) for options in STOPS_EARLY]
    if "gaps" in kit_commands:
        rows += [gaps_row("hushkit gaps --jobs 1", ["--jobs", "1"], speech, 1.0),
                 gaps_row("hushkit gaps (default jobs)", [], speech, 0.6)]
    if "plot" in kit_commands:
        rows.append(Row("hushkit plot", [hushkit, "plot"] + HUSHKIT_GAPS + ["-o", os.path.join(elsewhere, "plot.svg"), "--force", speech],
                        target=1.5))
    if "review" in kit_commands:
        rows.append(Row("hushkit review --jobs 1", [hushkit, "review"] + HUSHKIT_GAPS +
                        ["--jobs", "1", "-o", os.path.join(elsewhere, "review.html"), "--force", speech], target=1.5))
    if "levels" in kit_commands:
        levels = [hushkit, "levels", speech]
        rows.append(Row("hushkit levels", levels, note=lambda: hushkit_levels_note(levels, elsewhere)))
    if with_hushfind:
        # The peers at hushfind's -t300 -s40000: 300 / 32768 of full scale, for
        # 20,001 values of stereo.
        noise_level, duration = 300 / 32768, 20001 / 2 / RATE
        if not shutil.which("ffmpeg"):
            print("no ffmpeg row: ffmpeg is not installed (Debian package ffmpeg)", file=sys.stderr)
        else:
            rows.append(Row("ffmpeg silencedetect", ["ffmpeg", "-nostdin", "-hide_banner", "-i", speech, "-af",
                                                     f"silencedetect=noise={noise_level:.6f}:d={duration:.4f}",
                                                     "-f", "null", "-"], limit=min(args.runs, 3)))
        rows.append(Row("sox silence", ["sox", speech, "-n", "silence", "1", f"{duration:.4f}",
                                        f"{noise_level * 100:.4f}%", "-1", f"{duration:.4f}",
                                        f"{noise_level * 100:.4f}%"], limit=min(args.runs, 3)))
    run_table(f"speech from espeak-ng, 16-bit, {described} ({size_mb:.0f} MB)", rows, args.runs, elsewhere)

    if with_hushfind:
        run_table(f"loud noise with faint pauses, 16-bit, {described} ({size_mb:.0f} MB)",
                  [Row(FLOOR, [floor, noise]),
                   hushfind_row("hushfind " + " ".join(WHOLE_FILE), WHOLE_FILE, noise, target=1.0)],
                  args.runs, elsewhere)
        run_table(f"tones from make_wave, 16-bit, {described} ({size_mb:.0f} MB)",
                  [Row(FLOOR, [floor, tones]), hushfind_row("hushfind " + " ".join(TONES), TONES, tones)],
                  args.runs, elsewhere)

    if "gaps" in kit_commands:
        for wav, kind in ((speech24, "24-bit"), (speech_float, "32-bit float")):
            run_table(f"the same speech, {kind} ({os.path.getsize(wav) / 1e6:.0f} MB)",
                      [Row(FLOOR, [floor, wav]), gaps_row("hushkit gaps --jobs 1", ["--jobs", "1"], wav, 1.25),
                       gaps_row("hushkit gaps --jobs 1 --dc-offset remove", ["--jobs", "1", "--dc-offset", "remove"],
                                wav, 1.4),
                       gaps_row("hushkit gaps --dc-offset remove (default jobs)", ["--dc-offset", "remove"], wav,
                                0.6)],
                      args.runs, elsewhere)
        for wav, kind in ((speech, "speech from espeak-ng"), (noise, "loud noise with faint pauses")):
            rows = [Row(FLOOR, [floor, wav])]
            for name, options, target in DETECTION_OPTIONS:
                rows.append(gaps_row(f"hushkit gaps --jobs 1, {name}", ["--jobs", "1"] + options, wav, target))
            for name, options, target in DETECTION_OPTIONS:
                rows.append(gaps_row(f"hushkit gaps (default jobs), {name}", options, wav, 0.6))
            if wav == speech:
                # --threshold auto on stereo measures each channel's windows
                # first; the hum take's scan finds nothing, so each channel is
                # scanned again alone, to name the one. Its floor is the speech's:
                # the same frames.
                rows += [gaps_row("hushkit gaps --jobs 1, --threshold auto", ["--jobs", "1"], speech, None,
                                  settings=HUSHKIT_GAPS_AUTO),
                         gaps_row("hushkit gaps --jobs 1, hum on channel 2 (named)", ["--jobs", "1"], speech_hum,
                                  None),
                         gaps_row("hushkit gaps --jobs 1, hum on channel 2, --channels 1",
                                  ["--jobs", "1", "--channels", "1"], speech_hum, None),
                         gaps_row("hushkit gaps (default jobs), hum on channel 2 (named)", [], speech_hum, None)]
            run_table(f"detection options on {kind}, 16-bit, {described} ({size_mb:.0f} MB)", rows, args.runs,
                      elsewhere)

    if "split" in kit_commands:
        prepare = fresh_directory(split_dir)
        pieces = lambda: f"{len([f for f in os.listdir(split_dir) if f.endswith('.wav')])} pieces"
        run_table(f"splitting the speech take into a fresh directory ({size_mb:.0f} MB)",
                  [Row("cp", ["cp", speech, split_dir], versus="cp", prepare=prepare),
                   Row("hushkit split", [hushkit, "split"] + HUSHKIT_GAPS + ["-o", split_dir, "--force", speech],
                       versus="cp", prepare=prepare, target=1.5, note=pieces)],
                  args.runs, elsewhere)
        shutil.rmtree(split_dir, ignore_errors=True)
        # Pieces ready for training against sox's conversion of the whole take.
        sox_row = "sox take.wav -r 16000 -c 1 out.wav"
        run_table(f"splitting the speech take into 16 kHz mono pieces ({size_mb:.0f} MB)",
                  [Row(sox_row, ["sox", speech, "-r", "16000", "-c", "1", os.path.join(split_dir, "out.wav")],
                       versus=sox_row, prepare=prepare),
                   Row("hushkit split --rate 16000 --mono", [hushkit, "split"] + HUSHKIT_GAPS +
                       ["--rate", "16000", "--mono", "-o", split_dir, "--force", speech],
                       versus=sox_row, prepare=prepare, target=1.5, note=pieces)],
                  args.runs, elsewhere)
        shutil.rmtree(split_dir, ignore_errors=True)

    channels_table(args, hushkit, kit_commands, make_wave, long_dir, elsewhere)
    if args.only == "all":
        python_table(args, build, long_dir)

    if "tighten" in kit_commands:
        tighten_dir = os.path.join(work, "tighten")
        prepare = fresh_directory(tighten_dir)
        tightened = os.path.join(tighten_dir, "tight.wav")

        def shortened():
            if not os.path.exists(tightened):
                return ""
            return f"{frame_count(speech) - frame_count(tightened)} frames removed"
        run_table(f"tightening the speech take into a fresh directory ({size_mb:.0f} MB)",
                  [Row("cp", ["cp", speech, tighten_dir], versus="cp", prepare=prepare),
                   Row("hushkit tighten", [hushkit, "tighten"] + HUSHKIT_GAPS + ["-o", tightened, speech],
                       versus="cp", prepare=prepare, target=1.5, note=shortened)],
                  args.runs, elsewhere)
        shutil.rmtree(tighten_dir, ignore_errors=True)

    rows = [Row(FLOOR, [floor] + small_files)]
    if with_hushfind:
        in_place = "read floor, 8 bytes written in place"
        rows += [Row(in_place, [floor, "--write-beside", ".gap"] + small_files),
                 Row("hushfind " + " ".join(TONES), [small_hushfind] + TONES + ["*.wav"], versus=in_place, target=1.1,
                     note=lambda: "one gap per take"),
                 # The same scan with a minimum no gap passes: no gap list to write.
                 Row("hushfind, no gap lists written", [small_hushfind, "-t500", "-s2147483647", "*.wav"]),
                 # Every list one record too long beforehand (untimed), so each is
                 # cut shorter before it is written: a cut to a non-zero length
                 # must not cost the flush that a cut to zero does on ext4.
                 Row("hushfind, every list cut shorter first", [small_hushfind] + TONES + ["*.wav"], versus=in_place,
                     prepare=lambda: lengthen_gap_lists(small_files))]
    if "gaps" in kit_commands:
        rows += [gaps_row("hushkit gaps --jobs 1", ["--jobs", "1"], small_dir, None, HUSHKIT_SMALL_GAPS),
                 gaps_row("hushkit gaps (default jobs)", [], small_dir, 1 / 3, HUSHKIT_SMALL_GAPS)]
    run_table(f"{len(small_files)} takes of 100 KB, 16-bit stereo 44.1 kHz", rows, min(args.runs, 5), elsewhere)

    if args.only == "all" and "gaps" in kit_commands:
        inputs_tables(args, hushkit, build, speech, long_dir, elsewhere, described)


MANY_CHANNELS, CHANNEL_FRAMES = 4000, 400


def channels_table(args, hushkit, kit_commands, make_wave, long_dir, elsewhere):
    """levels against gaps on a short take of many channels: every command's
    cost must follow the file's bytes, not the square of its channels."""
    if not {"gaps", "levels"} <= kit_commands:
        return
    wav = cached(os.path.join(long_dir, f"channels-{MANY_CHANNELS}x{CHANNEL_FRAMES}.wav"),
                 lambda p, s: run_quietly([make_wave, "channels", p, str(MANY_CHANNELS), str(CHANNEL_FRAMES)]))
    gaps = "hushkit gaps"
    run_table(f"{MANY_CHANNELS:,} channels of {CHANNEL_FRAMES} frames, 16-bit 44.1 kHz "
              f"({os.path.getsize(wav) / 1e6:.1f} MB)",
              [Row(gaps, [hushkit, "gaps"] + HUSHKIT_GAPS + [wav], versus=gaps),
               Row("hushkit levels", [hushkit, "levels", wav], versus=gaps, target=3.0),
               Row("hushkit levels --format json", [hushkit, "levels", "--format", "json", wav], versus=gaps),
               Row("hushkit gaps --threshold auto --channels 1-3 --dc-offset remove",
                   [hushkit, "gaps", "--threshold", "auto", "--channels", "1-3", "--dc-offset", "remove", wav],
                   versus=gaps, target=3.0)],
              args.runs, elsewhere)


DECODE_FLOOR = "decode floor"
PIPE_FLOOR = "cat, piped to cat"


def inputs_tables(args, hushkit, build, speech, long_dir, elsewhere, described):
    """Pipes on standard input, and FLAC through libsndfile against the floor
    of decoding it."""
    gaps = [hushkit, "gaps"] + HUSHKIT_GAPS
    quoted = " ".join(gaps)
    run_table(f"the speech take on standard input ({os.path.getsize(speech) / 1e6:.0f} MB)",
              [Row(PIPE_FLOOR, ["sh", "-c", f"cat '{speech}' | cat > /dev/null"], versus=PIPE_FLOOR),
               Row("cat, piped to hushkit gaps -", ["sh", "-c", f"cat '{speech}' | {quoted} - > /dev/null"],
                   versus=PIPE_FLOOR, target=1.1)],
              args.runs, elsewhere)

    decode_floor = os.path.join(build, "bench", "decode_floor")
    if not os.path.exists(decode_floor):
        print(f"no FLAC rows: {decode_floor} is not built (it needs libsndfile)", file=sys.stderr)
        return
    flac = cached(os.path.splitext(speech)[0] + ".flac", lambda p, s: run_quietly(["sox", speech, p]))
    rows = [Row(DECODE_FLOOR, [decode_floor, flac], versus=DECODE_FLOOR),
            Row("hushkit gaps --jobs 1", gaps + ["--jobs", "1", flac], versus=DECODE_FLOOR, target=1.05,
                note=lambda: hushkit_gaps_note(gaps + ["--jobs", "1", flac], elsewhere)),
            Row("hushkit gaps (default jobs)", gaps + [flac], versus=DECODE_FLOOR,
                target=0.35 if (os.cpu_count() or 1) >= 4 else None),
            # A podcast's master tightened: the plan, then the kept frames written.
            Row("hushkit tighten --max-silence 0.6, to WAV",
                [hushkit, "tighten", "--max-silence", "0.6", "--force", "-o", os.path.join(elsewhere, "tight.wav"), flac],
                versus=DECODE_FLOOR, target=1.2),
            Row("hushkit tighten --max-silence 0.6, to FLAC",
                [hushkit, "tighten", "--max-silence", "0.6", "--force", "-o", os.path.join(elsewhere, "tight.flac"), flac],
                versus=DECODE_FLOOR, limit=min(args.runs, 3))]
    if shutil.which("ffmpeg"):
        rows += [Row("ffmpeg silencedetect", ["ffmpeg", "-nostdin", "-hide_banner", "-i", flac, "-af",
                                              "silencedetect=noise=-40dB:d=0.5", "-f", "null", "-"],
                     versus=DECODE_FLOOR, limit=min(args.runs, 3)),
                 # hushkit's share of the CPU of a pipe from ffmpeg: the
                 # difference of the two rows' CPU times.
                 Row("ffmpeg -f wav -, piped to cat", ["sh", "-c", f"ffmpeg -v quiet -nostdin -i '{flac}' -f wav - | cat > /dev/null"],
                     versus=DECODE_FLOOR, limit=min(args.runs, 3)),
                 Row("ffmpeg -f wav -, piped to hushkit gaps -",
                     ["sh", "-c", f"ffmpeg -v quiet -nostdin -i '{flac}' -f wav - | {quoted} - > /dev/null"],
                     versus=DECODE_FLOOR, limit=min(args.runs, 3))]
    run_table(f"the speech take as FLAC, {described} ({os.path.getsize(flac) / 1e6:.0f} MB)", rows, args.runs, elsewhere)

    flac_dir = os.path.join(os.path.dirname(long_dir), "flac-minutes")
    os.makedirs(flac_dir, exist_ok=True)
    files = sorted(os.path.join(flac_dir, f) for f in os.listdir(flac_dir) if f.endswith(".flac"))
    if len(files) < args.flac_files:
        minute = os.path.join(flac_dir, "minute.wav")
        run_quietly(["sox", speech, minute, "trim", "0", "60"])
        for i in range(args.flac_files):
            run_quietly(["sox", minute, os.path.join(flac_dir, f"take-{i:04d}.flac")])
        os.remove(minute)
        files = sorted(os.path.join(flac_dir, f) for f in os.listdir(flac_dir) if f.endswith(".flac"))
    files = files[:args.flac_files]
    run_table(f"{len(files)} FLAC takes of 1 minute, 44.1 kHz stereo",
              [Row(DECODE_FLOOR, [decode_floor] + files, versus=DECODE_FLOOR),
               Row("hushkit gaps (default jobs)", gaps + [flac_dir], versus=DECODE_FLOOR,
                   target=0.15 if (os.cpu_count() or 1) >= 8 else None)],
              min(args.runs, 5), elsewhere)


# pydub's detect_silence at seek_step 1: 500 ms windows, -40 dBFS.
PYDUB_OPTIONS = ["500", "-40", "1"]


def python_table(args, build, long_dir):
    """hushkit.pydub.detect_silence against pydub's own, both at seek_step 1,
    on 10 minutes of the speech take, each call timed in its own process
    after the take is loaded (pydub's rounds are one: it takes minutes)."""
    python = "/usr/bin/python3"
    package = os.path.join(build, "python")
    if not os.path.exists(os.path.join(package, "hushkit", "pydub.py")):
        print(f"no Python rows: the module is not built in {package}", file=sys.stderr)
        return
    if subprocess.run([python, "-c", "import pydub, numpy"], capture_output=True).returncode != 0:
        print("no Python rows: Debian's python3 lacks pydub or numpy (python3-pydub, python3-numpy)", file=sys.stderr)
        return
    seconds = 600
    take = cached(os.path.join(long_dir, "speech-10m.wav"), lambda p, s: make_speech(p, seconds, s))
    helper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pydub_silence.py")
    environment = dict(os.environ, PYTHONPATH=package)

    def timed(which):
        run = subprocess.run([python, helper, which, take] + PYDUB_OPTIONS, env=environment, capture_output=True,
                             text=True, check=True)
        return json.loads(run.stdout)

    ours = [timed("hushkit") for _ in range(args.runs + 1)][1:]  # the first warms the caches
    theirs = [timed("pydub")]
    assert ours[0]["ranges"] == theirs[0]["ranges"], (ours[0], theirs[0])
    mine = statistics.median(r["seconds"] for r in ours)
    base = theirs[0]["seconds"]
    print("#### pydub's detect_silence(segment, 500, -40, seek_step=1), speech from espeak-ng, 10 min, "
          "44.1 kHz stereo, the call alone")
    print()
    print("| what | median wall s | ratio | measured against | target | runs | found |")
    print("|---|---|---|---|---|---|---|")
    print(f"| pydub.silence.detect_silence | {base:.3f} | | | | 1 | {theirs[0]['ranges']} ranges |")
    ratio = mine / base
    print(f"| hushkit.pydub.detect_silence | {mine:.4f} | {ratio:.4f} ({base / mine:.0f}× faster) | "
          f"pydub.silence.detect_silence | ≤ 0.01: {'met' if ratio <= 0.01 else 'MISSED'} | {len(ours)} | "
          f"{ours[0]['ranges']} ranges |")
    print(flush=True)

    # hushkit.gaps from Python against the command line and the read floor.
    gaps_helper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "python_gaps.py")

    def called(which):
        run = subprocess.run([python, gaps_helper, which, take], env=environment, capture_output=True, text=True,
                             check=True)
        return json.loads(run.stdout)

    def process(command):
        begin = time.perf_counter()
        run = subprocess.run(command, capture_output=True, text=True, check=True)
        return time.perf_counter() - begin, run.stdout

    hushkit = os.path.join(build, "hushkit")
    read_floor = os.path.join(build, "bench", "read_floor")
    process([read_floor, take])  # the take into the page cache
    rounds = args.runs
    cli = [process([hushkit, "gaps", "--format", "json", take]) for _ in range(rounds)]
    cli_gaps = len(json.loads(cli[0][1])["gaps"])
    floor = statistics.median(process([read_floor, take])[0] for _ in range(rounds))
    by_path = [called("path") for _ in range(rounds)]
    by_array = [called("array") for _ in range(rounds)]
    assert by_path[0]["gaps"] == cli_gaps == by_array[0]["gaps"], (by_path[0], cli_gaps, by_array[0])
    cli_seconds = statistics.median(t for t, _ in cli)
    path_seconds = statistics.median(r["seconds"] for r in by_path)
    array_seconds = statistics.median(r["seconds"] for r in by_array)

    def verdict(ratio, target):
        return f"≤ {target:.2f}: {'met' if ratio <= target else 'MISSED'}"

    print(f"#### hushkit.gaps from Python, the same take ({os.path.getsize(take) / 1e6:.0f} MB), the call alone "
          "against whole processes")
    print()
    print("| what | median wall s | ratio | measured against | target | runs | found |")
    print("|---|---|---|---|---|---|---|")
    print(f"| hushkit gaps --format json (a process) | {cli_seconds:.4f} | | | | {rounds} | {cli_gaps} gaps |")
    print(f"| read floor (a process) | {floor:.4f} | | | | {rounds} | |")
    print(f"| hushkit.gaps(path) | {path_seconds:.4f} | {path_seconds / cli_seconds:.2f} | hushkit gaps | "
          f"{verdict(path_seconds / cli_seconds, 1.1)} | {rounds} | {by_path[0]['gaps']} gaps |")
    print(f"| hushkit.gaps(array), the array in memory | {array_seconds:.4f} | {array_seconds / floor:.2f} | read floor | "
          f"{verdict(array_seconds / floor, 0.5)} | {rounds} | {by_array[0]['gaps']} gaps |")
    print(flush=True)


if __name__ == "__main__":
    main()
