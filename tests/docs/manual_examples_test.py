#!/usr/bin/env python3
"""Runs the manual's examples and compares what they print.

  manual_examples_test.py --bin DIR --make-wave PATH [--update] PAGE.md...

Each fenced block whose first line starts with `$ hushkit` is an example:
its `$ ` lines are commands, the lines after each are what it prints
(standard output and standard error, in order). A line `...` stands for
any number of lines. The commands of one page run in turn in one scratch
directory, with the built tools first on PATH, on the recordings they name:
the demo take, or speech made here by espeak-ng and sox as the page says.
--update writes what the commands print back into the pages (for editing
the manual; the test never does).
"""
import argparse
import array
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import wave
from pathlib import Path

FENCE = re.compile(r"^(\s*)```")


def examples(text):
    """Yields (first line index, last line index, indent, lines) of each example block."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent = m.group(1)
        j = i + 1
        while j < len(lines) and not FENCE.match(lines[j]):
            j += 1
        body = [line[len(indent):] if line.startswith(indent) else line.lstrip() for line in lines[i + 1:j]]
        if body and body[0].startswith("$ hushkit"):
            yield i + 1, j, indent, body
        i = j + 1


def commands_of(body):
    """Splits a block into (command, expected lines)."""
    steps = []
    for line in body:
        if line.startswith("$ "):
            steps.append((line[2:], []))
        else:
            steps[-1][1].append(line)
    return steps


def matches(expected, actual):
    """Whether `actual` fits `expected`, where a line "..." is any run of lines."""
    if not expected:
        return not actual
    if expected[0].strip() == "...":
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and expected[0].rstrip() == actual[0].rstrip() and matches(expected[1:], actual[1:])


def elided(expected, actual):
    """What --update writes: the lines printed, elided where the page elided them."""
    if "..." not in [e.strip() for e in expected]:
        return actual
    cut = [e.strip() for e in expected].index("...")
    head, tail = cut, len(expected) - cut - 1
    if head + tail >= len(actual):
        return actual
    return actual[:head] + [expected[cut]] + (actual[-tail:] if tail else [])


# --- the recordings the pages name -------------------------------------------------

def run(words, cwd):
    subprocess.run(words, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def speak(text, voice, out, cwd):
    run(["espeak-ng", "-v", voice, "-w", out, text], cwd)


def zeros(seconds, rate, out, cwd):
    run(["sox", "-R", "-n", "-r", str(rate), "-c", "1", "-b", "16", out, "trim", "0", str(seconds)], cwd)


def joined(parts, out, cwd, *effects):
    run(["sox", "-R", "-D"] + parts + [out] + list(effects), cwd)


def frames_of(path):
    with wave.open(str(path)) as w:
        return w.getnframes()


def edit_samples(path, change):
    """Rewrites a 16-bit file's samples with change(samples, channels, rate)."""
    with wave.open(str(path)) as w:
        params = w.getparams()
        samples = array.array("h", w.readframes(params.nframes))
    change(samples, params.nchannels, params.framerate)
    with wave.open(str(path), "wb") as w:
        w.setparams(params)
        w.writeframes(samples.tobytes())


SENTENCES = [
    ("en", "Take one."),
    ("en-us", "The quick brown fox jumps over the lazy dog, twice."),
    ("en", "Pauses between sentences are where a recording can be cut."),
    ("de", "Ein kurzer Satz."),
    ("en-us", "Short sentences."),
]


def make_tts(cwd):
    """Three sentences at espeak-ng's 22.05 kHz mono, with 0.7 and 1.5 s of digital zero between."""
    for k in range(3):
        speak(SENTENCES[k + 1][1], SENTENCES[k + 1][0], f"s{k}.wav", cwd)
    zeros(0.7, 22050, "z1.wav", cwd)
    zeros(1.5, 22050, "z2.wav", cwd)
    joined(["s0.wav", "z1.wav", "s1.wav", "z2.wav", "s2.wav"], "tts.wav", cwd)


def make_stereo(source, out, cwd):
    run(["sox", "-R", source, "-r", "44100", "-c", "2", out], cwd)


def quiet_runs(path, limit, seconds):
    """The runs of frames whose every value lies strictly within +-limit, at least `seconds` long."""
    with wave.open(str(path)) as w:
        channels, rate = w.getnchannels(), w.getframerate()
        samples = array.array("h", w.readframes(w.getnframes()))
    runs, start = [], None
    frames = len(samples) // channels
    for f in range(frames + 1):
        quiet = f < frames and all(abs(samples[f * channels + c]) < limit for c in range(channels))
        if quiet and start is None:
            start = f
        elif not quiet and start is not None:
            if f - start >= seconds * rate:
                runs.append((start, f))
            start = None
    return runs


def make_clicks(cwd):
    make_stereo("tts.wav", "take-clicks.wav", cwd)
    spans = quiet_runs(Path(cwd) / "take-clicks.wav", 103, 0.5)  # the pauses at -50 dB

    def click(samples, channels, rate):
        for a, b in spans:
            for at in (a + (b - a) // 3, a + 2 * (b - a) // 3):
                samples[at * channels] = 8231  # -12 dBFS
    edit_samples(Path(cwd) / "take-clicks.wav", click)


def make_hum(cwd):
    make_stereo("tts.wav", "take-hum.wav", cwd)

    def hum(samples, channels, rate):
        for f in range(len(samples) // channels):
            v = samples[f * channels + 1] + round(1036 * math.sin(2 * math.pi * 50 * f / rate))
            samples[f * channels + 1] = max(-32768, min(32767, v))
    edit_samples(Path(cwd) / "take-hum.wav", hum)


def make_dc(cwd):
    make_stereo("tts.wav", "take-dc.wav", cwd)

    def offset(samples, channels, rate):
        for i, v in enumerate(samples):
            samples[i] = min(32767, v + 300)
    edit_samples(Path(cwd) / "take-dc.wav", offset)


def make_speech(cwd):
    """Two sentences at 44.1 kHz stereo, with 0.65 s before, 0.7 s between and 1.5 s after."""
    speak(SENTENCES[1][1], SENTENCES[1][0], "a.wav", cwd)
    speak(SENTENCES[4][1], SENTENCES[4][0], "b.wav", cwd)
    for name, seconds in (("p0.wav", 0.65), ("p1.wav", 0.7), ("p2.wav", 1.5)):
        zeros(seconds, 22050, name, cwd)
    joined(["p0.wav", "a.wav", "p1.wav", "b.wav", "p2.wav"], "speech-22k.wav", cwd)
    make_stereo("speech-22k.wav", "speech.wav", cwd)


def make_speech_gap(cwd, bin_dir):
    """hushfind's gap list of speech.wav, written by hushfind itself beside a copy."""
    make_speech(cwd)
    with tempfile.TemporaryDirectory() as scratch:
        shutil.copy(Path(bin_dir) / "hushfind", scratch)
        shutil.copy(Path(cwd) / "speech.wav", scratch)
        subprocess.run([str(Path(scratch) / "hushfind"), "-t180", "-s88200", "*.wav"], cwd=scratch,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.copy(Path(scratch) / "speech.gap", cwd)


def make_sentences(out, order, pauses, cwd, lead=0.0, tail=0.0):
    parts = []
    if lead:
        zeros(lead, 22050, "lead.wav", cwd)
        parts.append("lead.wav")
    for k, index in enumerate(order):
        speak(SENTENCES[index][1], SENTENCES[index][0], f"u{k}.wav", cwd)
        parts.append(f"u{k}.wav")
        if k < len(pauses):
            zeros(pauses[k], 22050, f"g{k}.wav", cwd)
            parts.append(f"g{k}.wav")
    if tail:
        zeros(tail, 22050, "tail.wav", cwd)
        parts.append("tail.wav")
    joined(parts, "mono-" + out, cwd)
    make_stereo("mono-" + out, out, cwd)


RECORDINGS = {
    "take1.wav": lambda cwd, a: run([a.make_wave, "demo", "take1.wav"], cwd),
    "tts.wav": lambda cwd, a: make_tts(cwd),
    "take-clicks.wav": lambda cwd, a: (make_tts(cwd), make_clicks(cwd)),
    "take-hum.wav": lambda cwd, a: (make_tts(cwd), make_hum(cwd)),
    "take-dc.wav": lambda cwd, a: (make_tts(cwd), make_dc(cwd)),
    "speech.wav": lambda cwd, a: make_speech(cwd),
    "speech.gap": lambda cwd, a: make_speech_gap(cwd, a.bin),
    "interview.wav": lambda cwd, a: make_sentences("interview.wav", [0, 1, 3, 2, 4], [0.4, 0.3, 0.4, 0.3], cwd),
    "lecture.wav": lambda cwd, a: make_sentences("lecture.wav", [1, 2, 1, 3, 2, 4, 1, 2] * 2,
                                                 [0.6, 0.9, 0.5, 1.2, 0.7, 0.8, 1.5, 0.6] * 2, cwd),
    "session.wav": lambda cwd, a: make_sentences("session.wav", [1, 2], [2.8], cwd, lead=1.0, tail=1.3),
}


def prepare(commands, cwd, args):
    """Makes each recording a page's commands name and the scratch directory lacks."""
    for name, make in RECORDINGS.items():
        if any(re.search(r"(^|\s)" + re.escape(name) + r"(\s|$)", c) for c in commands):
            if not (Path(cwd) / name).exists():
                make(cwd, args)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--make-wave", required=True)
    parser.add_argument("--update", action="store_true")
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()
    args.bin, args.make_wave = os.path.abspath(args.bin), os.path.abspath(args.make_wave)
    for tool in ("espeak-ng", "sox"):
        if shutil.which(tool) is None:
            print(f"{tool} is missing, and the manual's speech examples need it")
            return 77
    env = dict(os.environ, PATH=os.path.abspath(args.bin) + os.pathsep + os.environ.get("PATH", ""),
               LC_ALL="C.UTF-8", COLUMNS="80")
    failures = 0
    ran = 0
    for page in args.pages:
        text = Path(page).read_text()
        lines = text.split("\n")
        blocks = list(examples(text))
        replacements = []
        with tempfile.TemporaryDirectory() as cwd:
            for first, last, indent, body in blocks:
                steps = commands_of(body)
                prepare([c for c, _ in steps], cwd, args)
                new_body = []
                for command, expected in steps:
                    done = subprocess.run(["sh", "-c", command], cwd=cwd, env=env, stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
                    actual = done.stdout.decode("utf-8", "replace").rstrip("\n").split("\n")
                    if actual == [""]:
                        actual = []
                    ran += 1
                    new_body.append("$ " + command)
                    if matches(expected, actual):
                        new_body.extend(expected)
                        continue
                    new_body.extend(elided(expected, actual))
                    if not args.update:
                        failures += 1
                        print(f"{page}:{first + 1}: $ {command}\n  expected:")
                        print("\n".join("    " + e for e in expected))
                        print("  printed:")
                        print("\n".join("    " + a for a in actual))
                replacements.append((first, last, [indent + b if b else b for b in new_body]))
        if args.update:
            for first, last, new in reversed(replacements):
                lines[first:last] = new
            Path(page).write_text("\n".join(lines))
    print(f"{ran} commands run, {failures} printed other than the manual says")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
