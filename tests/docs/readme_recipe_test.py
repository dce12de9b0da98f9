#!/usr/bin/env python3
"""Runs the README's speech data-set recipe as a reader would paste it.

  readme_recipe_test.py --bin DIR README.md

The fenced block after "**A speech data set.**" is run line by line, each
line in its own shell, in a scratch directory holding the lecture take that
the manual's examples speak (espeak-ng and sox), with the built tools first
on PATH. Every line must succeed; the dry run must leave no directory; the
manifest's rows must name, from the manifest's own directory, pieces that
exist with the frames, rate and channels the row gives, and their source.
"""
import argparse
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import wave
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import manual_examples_test  # noqa: E402  (the recordings the manual names)


def recipe(readme):
    """The lines of the first fenced block after the data-set paragraph."""
    lines = Path(readme).read_text().split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("**A speech data set.**"))
    fence = next(i for i in range(start, len(lines)) if lines[i].startswith("```"))
    end = next(i for i in range(fence + 1, len(lines)) if lines[i].startswith("```"))
    return [line for line in lines[fence + 1:end] if line.strip()]


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("readme")
    args = parser.parse_args()
    for tool in ("espeak-ng", "sox"):
        if shutil.which(tool) is None:
            print(f"{tool} is missing, and the recipe's lecture take needs it")
            return 77
    env = dict(os.environ, PATH=os.path.abspath(args.bin) + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C.UTF-8")
    failures = []
    commands = recipe(args.readme)
    with tempfile.TemporaryDirectory() as cwd:
        manual_examples_test.RECORDINGS["lecture.wav"](cwd, args)
        for command in commands:
            done = subprocess.run(["sh", "-c", command], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if done.returncode != 0:
                failures.append(f"$ {command}\n  exit {done.returncode}: {done.stderr.decode('utf-8', 'replace')}")
            if "--dry-run" in command.split() and (Path(cwd) / "set").exists():
                failures.append(f"$ {command}\n  the dry run made set/")
        manifest = Path(cwd) / "set" / "manifest.csv"
        rows = list(csv.reader(manifest.open())) if manifest.exists() else []
        if not rows:
            failures.append("no set/manifest.csv after the recipe")
        elif rows[0] != ["path", "source", "start_frame", "end_frame", "start", "end", "duration", "rate", "channels"]:
            failures.append(f"the manifest's header is {rows[0]}")
        elif len(rows) < 2:
            failures.append("the manifest lists no piece")
        for row in rows[1:]:
            piece = manifest.parent / row[0]
            if not (manifest.parent / row[1]).is_file():
                failures.append(f"{row[1]}, the source of {row[0]}, is not a file from the manifest's directory")
            if not piece.is_file():
                failures.append(f"{row[0]} is in the manifest but not on disk")
                continue
            with wave.open(str(piece)) as w:
                frames, rate, channels = w.getnframes(), w.getframerate(), w.getnchannels()
            if frames != int(row[3]) - int(row[2]):
                failures.append(f"{row[0]} holds {frames} frames; the manifest says {row[2]} to {row[3]}")
            if [str(rate), str(channels)] != row[7:9]:
                failures.append(f"{row[0]} is {rate} Hz, {channels} channels; the manifest says {row[7:9]}")
            if frames > 20 * rate:
                failures.append(f"{row[0]} is longer than --max-piece 20")
    for failure in failures:
        print(failure)
    print(f"{len(commands)} recipe lines run, {len(failures)} faults")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
