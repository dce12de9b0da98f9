#!/usr/bin/env python3
"""Times one detect_silence call on a WAV file, in this process:

    pydub_silence.py pydub|hushkit TAKE.wav MIN_SILENCE_MS THRESH_DB SEEK_STEP

Loads the take as a pydub AudioSegment first (not timed), then runs
pydub.silence.detect_silence or hushkit.pydub.detect_silence on it and
prints one JSON line: the seconds the call took and the ranges it found.
Run with Debian's /usr/bin/python3 (it sees python3-pydub) and PYTHONPATH at
the built package for hushkit.
"""
import json
import sys
import time

from pydub import AudioSegment


def main():
    which, path, length, threshold, step = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
    if which == "pydub":
        from pydub.silence import detect_silence
    else:
        from hushkit.pydub import detect_silence
    segment = AudioSegment.from_wav(path)
    begin = time.perf_counter()
    ranges = detect_silence(segment, length, threshold, step)
    seconds = time.perf_counter() - begin
    print(json.dumps({"seconds": seconds, "ranges": len(ranges), "first": ranges[:3]}))


if __name__ == "__main__":
    main()
