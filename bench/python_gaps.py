#!/usr/bin/env python3
"""Times one hushkit.gaps call in this process, after the import:

    python_gaps.py path|array TAKE.wav

`path` hands the module the file's name; `array` reads the take into a
NumPy array first (not timed) and hands it that. Prints one JSON line: the
seconds the call took and the gaps it found. Run with Debian's
/usr/bin/python3 and PYTHONPATH at the built package.
"""
import json
import sys
import time
import wave

import numpy

import hushkit


def main():
    which, path = sys.argv[1], sys.argv[2]
    if which == "path":
        begin = time.perf_counter()
        found = hushkit.gaps(path)
    else:
        with wave.open(path, "rb") as take:
            assert take.getsampwidth() == 2, "the take is 16-bit"
            rate, channels = take.getframerate(), take.getnchannels()
            samples = numpy.frombuffer(take.readframes(take.getnframes()), dtype="<i2").reshape(-1, channels)
        begin = time.perf_counter()
        found = hushkit.gaps(samples, rate=rate)
    seconds = time.perf_counter() - begin
    print(json.dumps({"seconds": seconds, "gaps": len(found)}))


if __name__ == "__main__":
    main()
