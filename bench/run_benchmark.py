#!/usr/bin/env python3
"""Times hushfind against the read floor, and against ffmpeg and sox where
they are installed, on one long take and on many small ones.

    python3 bench/run_benchmark.py [--build build] [--runs 7]

Every command runs in turn with the others (A B C A B C ...), so drift in the
machine's speed hits all of them alike. Each one's wall time and peak resident
memory come from one run under /usr/bin/time; the ratio to the floor is the
median of the round-by-round ratios (for the peers, which run fewer times, the
ratio of the medians).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(command, cwd):
    """Wall seconds and peak KiB of one run; /usr/bin/time reports the peak."""
    with tempfile.NamedTemporaryFile("r") as report:
        begin = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M"] + command, cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        wall = time.perf_counter() - begin
        return wall, int(report.read().split()[-1])


def measure(commands, runs, cwd):
    """Round by round; round 0 warms the caches and is not counted. A command
    with a limit gets that many counted runs and no warm-up."""
    results = {name: {"wall": [], "peak": 0} for name, _, _ in commands}
    for round_number in range(runs + 1):
        for name, command, limit in commands:
            counted = round_number > 0
            if limit is not None and (not counted or len(results[name]["wall"]) >= limit):
                continue
            wall, peak = run_once(command, cwd)
            if counted:
                results[name]["wall"].append(wall)
                results[name]["peak"] = max(results[name]["peak"], peak)
    return results


def table(title, results, floor):
    lines = [f"### {title}", "", "| what | median wall s | ratio to floor | peak MiB | runs |", "|---|---|---|---|---|"]
    floor_walls = results[floor]["wall"]
    for name, r in results.items():
        median = statistics.median(r["wall"])
        if len(r["wall"]) == len(floor_walls):
            ratio = statistics.median(a / b for a, b in zip(r["wall"], floor_walls))  # paired, round by round
        else:
            ratio = median / statistics.median(floor_walls)
        lines.append(f"| {name} | {median:.3f} | {ratio:.2f} | {r['peak'] / 1024:.1f} | {len(r['wall'])} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "hushfind-bench"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--minutes", type=int, default=30)
    parser.add_argument("--small-files", type=int, default=2000)
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    tool = os.path.join(build, "hushfind")
    make_wave = os.path.join(build, "bench", "make_wave")
    floor = os.path.join(build, "bench", "read_floor")
    for needed in (tool, make_wave, floor):
        if not os.path.exists(needed):
            sys.exit(f"missing {needed}: build first (cmake --build {args.build})")
    if not os.path.exists("/usr/bin/time"):
        sys.exit("needs /usr/bin/time (Debian package: time)")

    work = args.work
    long_dir, small_dir, elsewhere = (os.path.join(work, d) for d in ("long", "small", "elsewhere"))
    for d in (long_dir, small_dir, elsewhere):
        os.makedirs(d, exist_ok=True)
    take = os.path.join(long_dir, "take30.wav")
    if not os.path.exists(take):
        subprocess.run([make_wave, "take", take, str(args.minutes * 60)], check=True)
    if len([f for f in os.listdir(small_dir) if f.endswith(".wav")]) < args.small_files:
        subprocess.run([make_wave, "small", small_dir, str(args.small_files), "102400"], check=True)
    for d in (long_dir, small_dir):
        shutil.copy(tool, d)
        for name in os.listdir(d):
            if name.endswith(".gap"):
                os.remove(os.path.join(d, name))
    small_files = sorted(os.path.join(small_dir, f) for f in os.listdir(small_dir) if f.endswith(".wav"))

    # -t500 -s4000: quieter than 500 for more than 2000 stored values.
    ffmpeg_filter = "silencedetect=noise=0.0153:d=0.0227"
    sox_effect = ["silence", "1", "0.0227", "1.53%", "-1", "0.0227", "1.53%"]
    long_commands = [
        ("read floor", [floor, take], None),
        ("hushfind", [os.path.join(long_dir, "hushfind"), "-t500", "-s4000", "take30.wav"], None),
    ]
    small_commands = [
        ("read floor", [floor] + small_files, None),
        ("hushfind", [os.path.join(small_dir, "hushfind"), "-t500", "-s4000", "*.wav"], None),
        # The same scan with a minimum no gap passes: no gap list to write.
        ("hushfind, no gap lists written", [os.path.join(small_dir, "hushfind"), "-t500", "-s2147483647", "*.wav"], None),
    ]
    # The peers get one process per file, as a user would run them.
    if shutil.which("ffmpeg"):
        long_commands.append(("ffmpeg silencedetect", ["ffmpeg", "-nostdin", "-hide_banner", "-i", take, "-af",
                                                       ffmpeg_filter, "-f", "null", "-"], min(args.runs, 3)))
        small_commands.append(("ffmpeg silencedetect", ["sh", "-c", f'for f in "$0"/*.wav; do ffmpeg -nostdin -hide_banner -i "$f" -af {ffmpeg_filter} -f null - ; done', small_dir], 1))
    if shutil.which("sox"):
        long_commands.append(("sox silence", ["sox", take, "-n"] + sox_effect, min(args.runs, 3)))
        small_commands.append(("sox silence", ["sh", "-c", f'for f in "$0"/*.wav; do sox "$f" -n {" ".join(sox_effect)}; done', small_dir], 1))

    cpu = "unknown processor"
    try:
        with open("/proc/cpuinfo") as info:
            cpu = next(l.split(":", 1)[1].strip() for l in info if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    size_mb = os.path.getsize(take) / 1e6
    print(f"machine: {cpu}, {os.cpu_count()} CPUs; files in the page cache")
    print()
    print(table(f"one {args.minutes}-minute take, 16-bit stereo 44.1 kHz ({size_mb:.0f} MB)",
                measure(long_commands, args.runs, elsewhere), "read floor"))
    print()
    print(table(f"{len(small_files)} takes of 100 KB", measure(small_commands, min(args.runs, 5), elsewhere), "read floor"))


if __name__ == "__main__":
    main()
