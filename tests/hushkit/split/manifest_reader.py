#!/usr/bin/env python3
"""Reads a manifest of hushkit split as the training tools read it.

  manifest_reader.py LAYOUT PATH

LAYOUT is csv, jsonl, audiofolder or kaldi (PATH then the data directory).
Each path is resolved from the manifest's directory (wav.scp's as Kaldi
opens them), each audio file opened with soundfile. Prints a line per
utterance, "AUDIO START END SOURCE" in frames of AUDIO (AUDIO and SOURCE
relative to the current directory, SOURCE "-" when there is none), for the
caller to compare with frames worked out by hand. A fault (a path that does
not resolve, a duration other than the frames over the rate, a segment
outside its recording, Kaldi files out of order) is printed as "fault: ..."
and the exit status is 1.
"""
import csv
import json
import os
import sys
from pathlib import Path

import soundfile

faults = []


def fault(text):
    faults.append(text)


def shown(path):
    return Path(os.path.relpath(path)).as_posix() if path else "-"


def info(path):
    """(frames, rate, channels) of an audio file, or None when it cannot be read."""
    if not Path(path).is_file():
        fault(f"{path} does not resolve to a file")
        return None
    i = soundfile.info(str(path))
    return i.frames, i.samplerate, i.channels


def frames_of(seconds, rate, what):
    frames = round(float(seconds) * rate)
    if abs(frames - float(seconds) * rate) > 1e-3 * rate / 1000 + 1e-6 * rate:
        fault(f"{what}: {seconds} s is no whole number of frames at {rate} Hz")
    return frames


def piece_line(audio, start, end, source):
    print(f"{shown(audio)} {start} {end} {shown(source)}")


def read_csv(manifest):
    base = manifest.parent
    with manifest.open(newline="") as f:
        rows = list(csv.DictReader(f))
    for row in rows:
        audio = base / row["path"]
        source = base / row["source"] if row["source"] else None
        got = info(audio)
        if got is None:
            continue
        frames, rate, channels = got
        start, end = int(row["start_frame"]), int(row["end_frame"])
        if end - start != frames:
            fault(f"{row['path']} holds {frames} frames; the row says {start} to {end}")
        if (int(row["rate"]), int(row["channels"])) != (rate, channels):
            fault(f"{row['path']} is {rate} Hz {channels} ch; the row says {row['rate']} {row['channels']}")
        if row["duration"] != f"{frames / rate:.6f}":
            fault(f"{row['path']}: duration {row['duration']} for {frames} frames at {rate} Hz")
        if source is not None:
            whole = info(source)
            if whole is not None and not (0 <= start <= end <= whole[0]):
                fault(f"{row['path']}: frames {start} to {end} outside its source of {whole[0]}")
        piece_line(audio, 0, frames, source)


def read_jsonl(manifest):
    base = manifest.parent
    for line in manifest.read_text().splitlines():
        item = json.loads(line)
        # NeMo resolves a relative audio_filepath from the manifest's directory.
        audio = base / item["audio_filepath"]
        source = base / item["source"] if item.get("source") is not None else None
        got = info(audio)
        if got is None:
            continue
        frames, rate, _ = got
        offset = frames_of(item["offset"], rate, item["audio_filepath"])
        duration = frames_of(item["duration"], rate, item["audio_filepath"])
        if not 0 <= offset <= offset + duration <= frames:
            fault(f"{item['audio_filepath']}: {offset} + {duration} frames outside its {frames}")
        if (source is None or source.resolve() != audio.resolve()) and (offset, duration) != (0, frames):
            fault(f"{item['audio_filepath']}: a piece file is read whole, from offset 0")
        if source is not None:
            info(source)
        piece_line(audio, offset, offset + duration, source)


def read_audiofolder(manifest):
    base = manifest.parent
    if manifest.name != "metadata.csv":
        fault(f"the audiofolder loader reads metadata.csv, not {manifest.name}")
    with manifest.open(newline="") as f:
        rows = list(csv.DictReader(f))
    for row in rows:
        name = row["file_name"]
        if Path(name).is_absolute() or ".." in Path(name).parts:
            fault(f"{name} is not in the manifest's directory or below")
        audio = base / name
        source = base / row["source"] if row["source"] else None
        got = info(audio)
        if got is None:
            continue
        frames, rate, _ = got
        if row["duration"] != f"{frames / rate:.6f}":
            fault(f"{name}: duration {row['duration']} for {frames} frames at {rate} Hz")
        if source is not None:
            info(source)
        piece_line(audio, 0, frames, source)


def table(path, fields):
    """The lines of a Kaldi table, split at whitespace; they must be sorted."""
    lines = path.read_text().splitlines()
    keys = [line.split()[0] for line in lines]
    if [k.encode() for k in keys] != sorted(k.encode() for k in keys):
        fault(f"{path.name} is not sorted as LC_ALL=C sort sorts")
    if len(set(keys)) != len(keys):
        fault(f"{path.name} holds a key twice")
    rows = [line.split(None, fields - 1) if fields else line.split() for line in lines]
    return {row[0]: row[1:] for row in rows}


def read_kaldi(directory):
    wav = table(directory / "wav.scp", 2)
    segments = table(directory / "segments", 0)
    utt2spk = table(directory / "utt2spk", 0)
    spk2utt = table(directory / "spk2utt", 0)
    reco2dur = table(directory / "reco2dur", 0)
    if set(wav) != set(reco2dur):
        fault("wav.scp and reco2dur list other recordings")
    if set(segments) != set(utt2spk):
        fault("segments and utt2spk list other utterances")
    if {u: [s] for u, (s,) in utt2spk.items()} != {u: [s] for s, us in spk2utt.items() for u in us}:
        fault("spk2utt is not utt2spk turned round")
    recordings = {}
    for reco, (path,) in wav.items():
        # Kaldi opens them from wherever the recipe runs.
        if not Path(path).is_absolute():
            fault(f"{reco}: {path} is relative to no fixed directory")
        got = info(path)
        if got is None:
            continue
        frames, rate, _ = got
        recordings[reco] = (path, frames, rate)
        if frames_of(reco2dur[reco][0], rate, reco) != frames:
            fault(f"{reco}: reco2dur says {reco2dur[reco][0]} s for {frames} frames")
    for utt, (reco, start, end) in sorted(segments.items()):
        speaker = utt2spk[utt][0]
        if not utt.startswith(speaker + "-"):
            fault(f"{utt} does not start with its speaker {speaker}")
        if reco not in recordings:
            fault(f"{utt}: no recording {reco}")
            continue
        path, frames, rate = recordings[reco]
        first, last = frames_of(start, rate, utt), frames_of(end, rate, utt)
        if not 0 <= first < last <= frames:
            fault(f"{utt}: {start} to {end} outside {reco}")
        print(f"{utt} {speaker} {shown(path)} {first} {last}")


def main():
    layout, path = sys.argv[1], Path(sys.argv[2])
    {"csv": read_csv, "jsonl": read_jsonl, "audiofolder": read_audiofolder, "kaldi": read_kaldi}[layout](path)
    for text in faults:
        print("fault: " + text)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
