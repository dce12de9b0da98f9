"""import hushkit: its gaps against `hushkit gaps --format json` on the same
files, arrays against the same samples written as WAV by Python's own
writers, the live Detector against the whole-array scan, and its errors.

Run by ctest (tests/python/CMakeLists.txt) with PYTHONPATH at the built
package and HUSHKIT_BIN at the built hushkit; each case skips, saying why,
where the module was not built.
"""
import errno
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import wave
import warnings

import pytest

np = pytest.importorskip("numpy", reason="numpy is missing (Debian package python3-numpy)")

RATE = 8000


@pytest.fixture(scope="module")
def cli():
    binary = os.environ.get("HUSHKIT_BIN")
    if not binary or not os.access(binary, os.X_OK):
        pytest.skip("HUSHKIT_BIN does not name the built hushkit")
    return binary


# --- fixtures written by Python's own writers --------------------------------

def write_pcm(path, samples, rate=RATE):
    """int16 or int32 samples, (frames,) or (frames, channels), by the wave module."""
    samples = np.asarray(samples)
    frames = samples.reshape(len(samples), -1)
    with wave.open(str(path), "wb") as out:
        out.setnchannels(frames.shape[1])
        out.setsampwidth(samples.dtype.itemsize)
        out.setframerate(rate)
        out.writeframes(frames.astype(samples.dtype.newbyteorder("<")).tobytes())
    return str(path)


def write_float(path, samples, rate=RATE):
    """float32 or float64 samples as an IEEE float WAV, its header by hand."""
    samples = np.asarray(samples)
    frames = samples.reshape(len(samples), -1)
    channels, width = frames.shape[1], samples.dtype.itemsize
    data = frames.astype(samples.dtype.newbyteorder("<")).tobytes()
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * width, channels * width, 8 * width)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        out.write(b"data" + struct.pack("<I", len(data)) + data)
    return str(path)


def write_wav(path, samples, rate=RATE):
    samples = np.asarray(samples)
    return write_float(path, samples, rate) if samples.dtype.kind == "f" else write_pcm(path, samples, rate)


def take(channels=1, seed=1, dc=0.0, hum=False):
    """A few seconds as fractions of full scale: tones, pauses with quiet
    noise, a click in a pause, breaths just above -50 dB; on a second
    channel, optionally, hum that never goes quiet."""
    rng = np.random.default_rng(seed)
    parts = []
    for kind, seconds in [("tone", 0.6), ("quiet", 0.7), ("tone", 0.3), ("quiet", 0.25), ("click", 0.004),
                          ("quiet", 0.6), ("breath", 0.2), ("quiet", 0.45), ("tone", 0.5), ("zero", 0.8),
                          ("tone", 0.2), ("quiet", 0.3)]:
        n = int(seconds * RATE)
        t = np.arange(n) / RATE
        if kind == "tone":
            part = 0.5 * np.sin(2 * np.pi * 440 * t)
        elif kind == "click":
            part = np.full(n, 0.4)
        elif kind == "breath":
            part = rng.uniform(-0.004, 0.004, n)
        elif kind == "quiet":
            part = rng.uniform(-0.0015, 0.0015, n)
        else:
            part = np.zeros(n)
        parts.append(part)
    mono = np.concatenate(parts) + dc
    if channels == 1:
        return mono
    columns = [mono]
    for c in range(1, channels):
        other = np.roll(mono, 37 * c) * 0.8
        if hum:
            other = other + 0.01 * np.sin(2 * np.pi * 50 * np.arange(len(mono)) / RATE)
        columns.append(other)
    return np.stack(columns, axis=1)


def as_dtype(fractions, dtype):
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        return fractions.astype(dtype)
    full = float(2 ** (8 * dtype.itemsize - 1))
    return np.clip(np.round(fractions * full), -full, full - 1).astype(dtype)


def frames_of(gaps):
    return [(g.start_frame, g.end_frame) for g in gaps]


def cli_gaps(cli, path, options):
    """The frames `hushkit gaps --format json` reports, with the same options."""
    args = [cli, "gaps", "--format", "json"]
    for name, value in options.items():
        if name == "jobs":
            args += ["--jobs", str(value)]
            continue
        if isinstance(value, (list, tuple)):
            value = ",".join(str(v) for v in value)
        args += ["--" + name.replace("_", "-"), str(value)]
    run = subprocess.run(args + [path], capture_output=True, text=True, check=False)
    assert run.returncode == 0, run.stderr
    record = json.loads(run.stdout)
    return [(g["start_frame"], g["end_frame"]) for g in record["gaps"]], run.stderr


# --- a hand-worked file ------------------------------------------------------

def test_hand_worked_frames(hushkit, tmp_path):
    # Loud 0-4000, zeros 4000-12000, loud 12000-16000, quiet (|x| 100 < -50 dB
    # of 32768 is 103.6) 16000-20000: silences [4000, 12000) and [16000, 20000).
    samples = np.concatenate([np.full(4000, 20000), np.zeros(8000), np.full(4000, -20000), np.full(4000, 100)])
    path = write_pcm(tmp_path / "hand.wav", samples.astype(np.int16))
    gaps = hushkit.gaps(path)
    assert gaps == [hushkit.Gap(4000, 12000, 0.5, 1.5), hushkit.Gap(16000, 20000, 2.0, 2.5)]
    assert gaps[0].start_frame == 4000 and gaps[1].end == 2.5
    # 104 lies above -50 dB; 103 below.
    samples[16000:] = 104
    assert frames_of(hushkit.gaps(write_pcm(tmp_path / "hand2.wav", samples.astype(np.int16)))) == [(4000, 12000)]


# --- the module against the command line ---------------------------------------

CLI_CASES = {
    "defaults": (dict(channels=1), {}),
    "threshold": (dict(channels=1), dict(threshold=-40)),
    "threshold_text": (dict(channels=1), dict(threshold="-60dB", min_silence="200ms")),
    "threshold_percent": (dict(channels=1), dict(threshold="1%", min_silence=0.1)),
    "short_silences": (dict(channels=1), dict(min_silence=0.05)),
    "hysteresis": (dict(channels=1), dict(threshold=-55, hysteresis=6, min_silence=0.1)),
    "min_sound": (dict(channels=1), dict(min_sound=0.01, min_silence=0.2)),
    "rms": (dict(channels=1), dict(measure="rms", window=0.05, threshold=-45)),
    "rms_default_window": (dict(channels=1), dict(measure="rms", min_silence=0.1)),
    "auto": (dict(channels=1), dict(threshold="auto")),
    "auto_rms": (dict(channels=1), dict(threshold="auto", measure="rms")),
    "dc_remove": (dict(channels=1, dc=0.02), dict(dc_offset="remove", min_silence=0.2)),
    "dc_kept": (dict(channels=1, dc=0.02), dict(dc_offset="keep", min_silence=0.2)),
    "stereo": (dict(channels=2), dict(min_silence=0.2)),
    "stereo_hum_counted": (dict(channels=2, hum=True), dict(channels=1, min_silence=0.2)),
    "stereo_hum_all": (dict(channels=2, hum=True), dict(min_silence=0.2)),
    "four_channels_list": (dict(channels=4), dict(channels=[2, 4], min_silence=0.2, jobs=3)),
    "everything": (dict(channels=2, dc=0.01), dict(threshold="auto", hysteresis=3, min_sound=0.02,
                                                   channels="1-2", dc_offset="remove", min_silence=0.15)),
    "one_thread": (dict(channels=1), dict(jobs=1, min_silence=0.1)),
}


@pytest.mark.parametrize("encoding", ["int16", "float32"])
@pytest.mark.parametrize("case", sorted(CLI_CASES))
def test_gaps_equal_the_command_line(hushkit, cli, tmp_path, case, encoding):
    shape, options = CLI_CASES[case]
    path = write_wav(tmp_path / "take.wav", as_dtype(take(**shape), encoding))
    expected, stderr = cli_gaps(cli, path, options)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        gaps = hushkit.gaps(path, **options)
    assert frames_of(gaps) == expected
    assert all(g.start == g.start_frame / RATE and g.end == g.end_frame / RATE for g in gaps)
    # What the command line warns of, the module warns of in the same words.
    said = [line.split(": ", 2)[2] for line in stderr.splitlines() if line.startswith("hushkit: ")]
    assert [str(w.message).split(": ", 1)[1] for w in caught if issubclass(w.category, hushkit.HushkitWarning)] == said


def test_path_like_and_bytes_paths(hushkit, tmp_path):
    import pathlib
    path = write_wav(tmp_path / "take.wav", as_dtype(take(), "int16"))
    expected = frames_of(hushkit.gaps(path))
    assert expected
    assert frames_of(hushkit.gaps(pathlib.Path(path))) == expected
    assert frames_of(hushkit.gaps(os.fsencode(path))) == expected


def test_flac_through_the_decoder(hushkit, cli, tmp_path):
    if shutil.which("flac") is None:
        pytest.skip("flac is not installed (Debian package flac)")
    wav = write_wav(tmp_path / "take.wav", as_dtype(take(channels=2), "int16"))
    flac = str(tmp_path / "take.flac")
    subprocess.run(["flac", "--silent", "-o", flac, wav], check=True)
    expected, _ = cli_gaps(cli, flac, dict(min_silence=0.2))
    if "FLAC" not in subprocess.run([cli, "--version"], capture_output=True, text=True).stdout.upper():
        pytest.skip("this build reads WAV only")
    assert frames_of(hushkit.gaps(flac, min_silence=0.2)) == expected == frames_of(hushkit.gaps(wav, min_silence=0.2))


# --- arrays against the same samples as WAV ----------------------------------

def layouts(samples):
    """(name, array) for each layout of the same frames."""
    stereo = np.ascontiguousarray(np.stack([samples, np.roll(samples, 11)], axis=1))
    wide = np.stack([samples, samples, np.roll(samples, 5)], axis=1)
    return [
        ("mono", samples, samples),
        ("stereo", stereo, stereo),
        ("column_of_stereo", stereo[:, 1], stereo[:, 1].copy()),        # strided: copied once
        ("channels_sliced", wide[:, ::2], wide[:, ::2].copy()),          # strided 2-D
        ("fortran_order", np.asfortranarray(stereo), stereo),
        ("every_other_frame", samples[::2], samples[::2].copy()),
        ("big_endian", samples.astype(samples.dtype.newbyteorder(">")), samples),
        ("mono_as_column", samples.reshape(-1, 1), samples),
    ]


@pytest.mark.parametrize("dtype", ["int16", "int32", "float32", "float64"])
@pytest.mark.parametrize("layout", [name for name, _, _ in layouts(np.zeros(4, np.int16))])
def test_array_equals_the_same_samples_as_wav(hushkit, tmp_path, dtype, layout):
    fractions = take(seed=7)
    if np.dtype(dtype).kind == "f":
        fractions[3000] = np.nan  # never silent, as in a file: it breaks the first pause
    samples = as_dtype(fractions, dtype)
    _, array, same = dict((n, (n, a, s)) for n, a, s in layouts(samples))[layout]
    path = write_wav(tmp_path / "same.wav", same)
    for options in [dict(min_silence=0.1), dict(threshold=-45, hysteresis=4, min_sound=0.01, min_silence=0.1),
                    dict(measure="rms", min_silence=0.1), dict(threshold="auto", dc_offset="remove")]:
        expected = hushkit.gaps(path, **options)
        assert expected or options.get("threshold") == "auto"
        assert hushkit.gaps(array, rate=RATE, **options) == expected, options


def test_array_too_short_warns_as_the_command_line(hushkit, cli, tmp_path):
    samples = np.zeros(100, np.int16)
    path = write_pcm(tmp_path / "short.wav", samples)
    expected, stderr = cli_gaps(cli, path, {})
    with pytest.warns(hushkit.HushkitWarning) as caught:
        assert frames_of(hushkit.gaps(samples, rate=RATE)) == expected == []
    assert [str(w.message) for w in caught] == [line.split(": ", 2)[2] for line in stderr.splitlines()]
    assert hushkit.gaps(np.zeros(0, np.float32), rate=RATE) == []


def test_array_rate_gives_the_times(hushkit):
    samples = np.concatenate([np.ones(100), np.zeros(44100), np.ones(10000)]).astype(np.float32)
    assert hushkit.gaps(samples, rate=44100) == [hushkit.Gap(100, 44200, 100 / 44100, 44200 / 44100)]
    assert hushkit.gaps(samples, rate=44100.0) == hushkit.gaps(samples, rate=44100)
    # At 96000 Hz the same frames last 0.46 s: too short for 0.5 s.
    assert hushkit.gaps(samples, rate=96000) == []


# --- the live detector against the whole scan --------------------------------

def events_to_frames(events):
    runs, open_start = [], None
    for e in events:
        if e.event == "silence_start":
            assert open_start is None
            open_start = e.frame
            assert e.start_frame is None and e.duration is None and e.time == e.frame / RATE
        else:
            assert e.event == "silence_end" and e.start_frame == open_start
            assert e.duration == (e.frame - e.start_frame) / RATE
            runs.append((e.start_frame, e.frame))
            open_start = None
    assert open_start is None
    return runs


DETECTOR_CASES = [
    dict(),
    dict(min_silence=0.1),
    dict(threshold=-45, hysteresis=5, min_silence=0.05),
    dict(min_sound=0.02, min_silence=0.1),
    dict(min_sound="10ms", hysteresis="3dB", min_silence="150ms", threshold="-52dB"),
    dict(measure="rms", min_silence=0.1),
    dict(measure="rms", window="50ms", threshold=-45, hysteresis=3, min_sound=0.02, min_silence=0.1),
]


@pytest.mark.parametrize("dtype", ["int16", "int32", "float32", "float64"])
@pytest.mark.parametrize("options", DETECTOR_CASES, ids=[str(i) for i in range(len(DETECTOR_CASES))])
@pytest.mark.parametrize("channels", [1, 2])
def test_detector_in_random_blocks_equals_gaps(hushkit, dtype, options, channels):
    samples = as_dtype(take(channels=channels, seed=3), dtype)
    expected = frames_of(hushkit.gaps(samples, rate=RATE, **options))
    assert expected
    rng = random.Random(hash((dtype, channels, len(options))))
    for sizes in ["random", "single", "whole"]:
        detector = hushkit.Detector(RATE, channels, dtype, **options)
        events, at = [], 0
        while at < len(samples):
            n = {"random": rng.randint(1, 3000), "single": 1 if at < 2000 else 4000, "whole": len(samples)}[sizes]
            fed = detector.feed(samples[at:at + n])
            # An event is certain by the end of the block it came with.
            assert all(e.frame <= at + n for e in fed)
            events += fed
            at += n
        assert detector.frames == len(samples)
        events += detector.finish()
        assert events_to_frames(events) == expected, sizes


def test_detector_counted_channels_and_bytes(hushkit):
    samples = as_dtype(take(channels=2, hum=True, seed=5), "int16")
    expected = frames_of(hushkit.gaps(samples, rate=RATE, channels=[1], min_silence=0.2))
    with pytest.warns(hushkit.HushkitWarning, match="channel 2 never falls below -50.0 dB"):
        assert expected and expected != frames_of(hushkit.gaps(samples, rate=RATE, min_silence=0.2))
    detector = hushkit.Detector(RATE, 2, np.int16, counted_channels=1, min_silence=0.2)
    data = samples.tobytes()
    events = []
    for at in range(0, len(data), 4 * 999):
        events += detector.feed(data[at:at + 4 * 999])
    events += detector.finish()
    assert events_to_frames(events) == expected
    assert (detector.rate, detector.channels, detector.dtype) == (RATE, 2, np.dtype("int16"))


def test_detector_start_comes_once_certain(hushkit):
    # Loud 1000 frames, then zeros: at min_silence 0.1 s (800 frames) the
    # start is certain once frame 1800 is in, not before.
    detector = hushkit.Detector(RATE, 1, "float32", min_silence=0.1)
    assert detector.feed(np.ones(1000, np.float32)) == []
    assert detector.feed(np.zeros(799, np.float32)) == []
    assert detector.feed(np.zeros(1, np.float32)) == [hushkit.Event("silence_start", 1000, 1000 / RATE, None, None)]
    assert detector.feed(np.ones(5, np.float32)) == [hushkit.Event("silence_end", 1800, 1800 / RATE, 1000, 0.1)]
    assert detector.finish() == []
    with pytest.raises(ValueError, match="after finish"):
        detector.feed(np.zeros(10, np.float32))


# --- errors ------------------------------------------------------------------

BAD_OPTIONS = [
    ("min_silence", "abc", "--min-silence"),
    ("min_silence", -1, "--min-silence"),
    ("threshold", 50, "--threshold"),
    ("threshold", 0.01, "--threshold"),
    ("threshold", "loud", "--threshold"),
    ("hysteresis", -3, "--hysteresis"),
    ("min_sound", float("nan"), "--min-sound"),
    ("channels", "0", "--channels"),
    ("channels", "2-1", "--channels"),
    ("dc_offset", "strip", "--dc-offset"),
    ("measure", "loudness", "--measure"),
    ("window", "-0.1", "--window"),
    ("jobs", 0, "--jobs"),
    ("jobs", 2000, "--jobs"),
]


@pytest.mark.parametrize("keyword,value,flag", BAD_OPTIONS, ids=[f"{k}={v}" for k, v, _ in BAD_OPTIONS])
def test_bad_option_is_a_value_error_in_the_command_lines_words(hushkit, cli, tmp_path, keyword, value, flag):
    path = write_wav(tmp_path / "take.wav", as_dtype(take(), "int16"))
    run = subprocess.run([cli, "gaps", flag, str(value), path], capture_output=True, text=True)
    assert run.returncode == 2
    words = run.stderr.strip().split(f"{flag}: ", 1)[1]
    with pytest.raises(ValueError) as raised:
        hushkit.gaps(path, **{keyword: value})
    assert str(raised.value) == f"{keyword}: {words}"
    if keyword not in ("jobs", "channels"):
        with pytest.raises(ValueError) as live:
            hushkit.Detector(RATE, 1, "int16", **{keyword: value})
        assert str(live.value) == f"{keyword}: {words}"


@pytest.mark.parametrize("count", [0, -1, 65536, 2.5, "two", "", " 2", "+2"])
def test_detector_refuses_a_channel_count_that_is_not_one(hushkit, count):
    with pytest.raises(ValueError) as raised:
        hushkit.Detector(RATE, count, "int16")
    assert str(raised.value).startswith("channels: expected the channel count, a whole number from 1 to 65535, not ")


def test_detector_takes_channel_counts_as_numbers_or_digits(hushkit):
    for count in (1, "2", "007", 65535):
        hushkit.Detector(RATE, count, "int16")


def test_channel_past_the_files_count(hushkit, cli, tmp_path):
    path = write_wav(tmp_path / "stereo.wav", as_dtype(take(channels=2), "int16"))
    run = subprocess.run([cli, "gaps", "--channels", "3", path], capture_output=True, text=True)
    words = run.stderr.strip().split(f"{path}: ", 1)[1]
    with pytest.raises(ValueError, match="names channel 3, but the file has 2 channels") as raised:
        hushkit.gaps(path, channels=3)
    assert str(raised.value).endswith(words)
    with pytest.raises(ValueError, match="names channel 3"):
        hushkit.Detector(RATE, 2, "int16", counted_channels=[1, 3])


def test_files_that_cannot_be_read(hushkit, tmp_path):
    missing = str(tmp_path / "missing.wav")
    with pytest.raises(FileNotFoundError) as raised:
        hushkit.gaps(missing)
    assert raised.value.errno == errno.ENOENT and raised.value.filename == missing
    with pytest.raises(IsADirectoryError) as raised:
        hushkit.gaps(tmp_path)
    assert raised.value.errno == errno.EISDIR
    text = tmp_path / "notes.wav"
    text.write_text("these are notes, not sound\n")
    with pytest.raises(hushkit.FormatError, match="not a RIFF/WAVE file"):
        hushkit.gaps(text)
    assert not issubclass(hushkit.FormatError, (ValueError, OSError))
    truncated = tmp_path / "cut.wav"
    truncated.write_bytes(b"RIFF\x24\x00\x00\x00WAVEfmt ")
    with pytest.raises(hushkit.FormatError):
        hushkit.gaps(truncated)


def test_arrays_that_cannot_be_read(hushkit, tmp_path):
    samples = np.zeros(1000, np.int16)
    with pytest.raises(ValueError, match="needs its rate"):
        hushkit.gaps(samples)
    with pytest.raises(ValueError, match="rate is for arrays"):
        hushkit.gaps(write_pcm(tmp_path / "z.wav", samples), rate=RATE)
    for rate in [0, -8000, 8000.5, "fast", 2 ** 32]:
        with pytest.raises((ValueError, TypeError), match="rate"):
            hushkit.gaps(samples, rate=rate)
    for dtype in ["uint8", "int8", "int64", "float16", "complex64"]:
        with pytest.raises(TypeError, match="int16, int32, float32 or float64"):
            hushkit.gaps(np.zeros(10, dtype), rate=RATE)
    with pytest.raises(ValueError, match="3 dimensions"):
        hushkit.gaps(np.zeros((10, 2, 2), np.int16), rate=RATE)
    with pytest.raises(ValueError, match="at least one channel"):
        hushkit.gaps(np.zeros((10, 0), np.int16), rate=RATE)
    with pytest.raises(TypeError):
        hushkit.gaps([0, 0, 0], rate=RATE)
    with pytest.raises(TypeError, match="threshold takes a number or a string, not bool"):
        hushkit.gaps(samples, rate=RATE, threshold=True)


def test_detector_refusals(hushkit):
    for options, words in [(dict(threshold="auto"), "threshold auto needs a pass of its own first"),
                           (dict(dc_offset="remove"), "dc_offset remove needs a pass of its own first")]:
        with pytest.raises(ValueError, match=words):
            hushkit.Detector(RATE, 1, "int16", **options)
    with pytest.raises(TypeError, match="int16, int32, float32 or float64"):
        hushkit.Detector(RATE, 1, "uint8")
    for channels in [0, 70000, "two"]:
        with pytest.raises(ValueError, match="channel count"):
            hushkit.Detector(RATE, channels, "int16")
    detector = hushkit.Detector(RATE, 2, "int16")
    with pytest.raises(TypeError, match="reads int16 blocks; this one is float32"):
        detector.feed(np.zeros((10, 2), np.float32))
    with pytest.raises(ValueError, match="reads 2 channels; this block has 3"):
        detector.feed(np.zeros((10, 3), np.int16))
    with pytest.raises(ValueError, match="is an array \\(frames, 2\\)"):
        detector.feed(np.zeros(10, np.int16))
    with pytest.raises(ValueError, match="whole frames of 4 bytes; this one has 6"):
        detector.feed(b"\0" * 6)
    with pytest.raises(TypeError, match="not list"):
        detector.feed([0, 0])
    assert detector.frames == 0


def test_help_and_stub(hushkit):
    assert "threshold" in hushkit.gaps.__doc__ and "Gap(start_frame, end_frame, start, end)" in hushkit.gaps.__doc__
    assert "counted_channels" in hushkit.Detector.__doc__
    assert hushkit.Gap._fields == ("start_frame", "end_frame", "start", "end")
    assert hushkit.Event._fields == ("event", "frame", "time", "start_frame", "duration")
    stub = os.path.join(os.path.dirname(hushkit.__file__), "__init__.pyi")
    assert os.path.exists(stub) and os.path.exists(os.path.join(os.path.dirname(stub), "py.typed"))
    text = open(stub).read()
    for name in hushkit.__all__:
        assert name in text, name


def test_manual_page_examples_run(hushkit, tmp_path):
    """The Python examples of docs/manual/hushkit-python.md run, and print what they say."""
    page = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "manual", "hushkit-python.md")
    blocks = []
    lines = open(page).read().splitlines()
    for i, line in enumerate(lines):
        if line == "```python":
            block = "\n".join(lines[i + 1:lines.index("```", i + 1)])
            if "gaps(source" not in block:  # the synopsis
                blocks.append(block)
    assert len(blocks) == 5
    write_wav(tmp_path / "take.wav", as_dtype(take(), "int16"))
    for block in blocks:
        run = subprocess.run([sys.executable, "-c", block], cwd=tmp_path, input=b"\0" * 4 * 44100 * 11,
                             capture_output=True, env=dict(os.environ), check=False)
        assert run.returncode == 0, run.stderr.decode()
        printed = run.stdout.decode().splitlines()
        said = [line[2:] for line in block.splitlines() if line.startswith("# [")]
        assert all(line in printed for line in said), (said, printed)
        assert printed


def test_array_in_c_order_is_read_in_place(hushkit):
    # numpy reports its data buffers to tracemalloc: an array read in
    # place costs nothing like its size, a strided one one copy.
    import tracemalloc
    samples = np.zeros((2_000_000, 2), np.int16)  # 8 MB
    tracemalloc.start()
    try:
        for array, copied in [(samples, False), (samples[:, 0], True), (np.asfortranarray(samples), True),
                              (samples.astype(">i2"), True)]:
            tracemalloc.reset_peak()
            before = tracemalloc.get_traced_memory()[0]
            assert hushkit.gaps(array, rate=RATE, jobs=2) != []
            grew = tracemalloc.get_traced_memory()[1] - before
            wanted = array.size * array.itemsize
            assert (grew >= wanted) if copied else (grew < wanted // 10), (array.shape, array.strides, grew)
    finally:
        tracemalloc.stop()


# --- levels ------------------------------------------------------------------

LEVELS_CASES = {
    "defaults": (dict(channels=1), {}),
    "min_silence": (dict(channels=1), dict(min_silence=0.25)),
    "rms": (dict(channels=1), dict(measure="rms", window=0.05)),
    "stereo_hum": (dict(channels=2, hum=True), {}),
    "stereo_hum_counted": (dict(channels=2, hum=True), dict(channels=[1])),
    "dc_remove": (dict(channels=2, dc=0.02), dict(dc_offset="remove")),
}


@pytest.mark.parametrize("encoding", ["int16", "float32"])
@pytest.mark.parametrize("case", sorted(LEVELS_CASES))
def test_levels_equal_the_command_lines_json(hushkit, cli, tmp_path, case, encoding):
    shape, options = LEVELS_CASES[case]
    samples = as_dtype(take(**shape), encoding)
    path = write_wav(tmp_path / "take.wav", samples)
    args = [cli, "levels", "--format", "json"]
    for name, value in options.items():
        value = ",".join(str(v) for v in value) if isinstance(value, list) else str(value)
        args += ["--" + name.replace("_", "-"), value]
    run = subprocess.run(args + [path], capture_output=True, text=True, check=True)
    expected = json.loads(run.stdout)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        record = hushkit.levels(path, **options)
    assert record == expected
    assert [str(w.message) for w in caught] == [line.split(": ", 2)[2] for line in run.stderr.splitlines()]
    # An array of the same samples: the same record, without a path and
    # without hushfind's options (it has no header for hushfind to read).
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        from_array = hushkit.levels(samples, rate=RATE, **options)
    assert "path" not in from_array and from_array["hushfind_args"] is None
    for key in ("path", "hushfind_args", "hushfind_args_reason"):
        expected.pop(key, None)
        from_array.pop(key, None)
    assert from_array == expected


def test_levels_errors(hushkit, cli, tmp_path):
    path = write_wav(tmp_path / "take.wav", as_dtype(take(), "int16"))
    with pytest.raises(ValueError, match="^measure: invalid --measure 'loud': expected peak or rms$"):
        hushkit.levels(path, measure="loud")
    with pytest.raises(ValueError, match="names channel 2, but the file has 1 channel"):
        hushkit.levels(path, channels=2)
    with pytest.raises(TypeError):
        hushkit.levels(path, threshold=-40)  # levels suggests one; it takes none
    with pytest.raises(FileNotFoundError):
        hushkit.levels(tmp_path / "missing.wav")
    with pytest.raises(ValueError, match="needs its rate"):
        hushkit.levels(np.zeros(10, np.int16))


# --- split_points against split --dry-run ---------------------------------------

def cli_pieces(cli, path, options):
    """The frames `hushkit split --dry-run --format json` plans, with the same options."""
    args = [cli, "split", "--dry-run", "--format", "json"]
    for name, value in options.items():
        args += ["--" + name.replace("_", "-"), str(value)]
    run = subprocess.run(args + [path], capture_output=True, text=True, check=False)
    assert run.returncode == 0, run.stderr
    record = json.loads(run.stdout)
    return [(p["start_frame"], p["end_frame"]) for p in record["pieces"]]


SPLIT_CASES = {
    "defaults": {},
    "no_keep": dict(keep=0),
    "keep_text": dict(keep="50ms", min_silence=0.2),
    "long_keep": dict(keep=1, min_silence=0.2),
    "min_piece": dict(min_piece=0.8, min_silence=0.2),
    "max_piece": dict(max_piece=0.5, min_silence=0.2),
    "max_piece_alone": dict(max_piece=0.3),
    "drop_shorter": dict(drop_shorter=0.35, min_silence=0.2),
    "everything": dict(keep=0.1, min_piece=0.3, max_piece=0.7, drop_shorter=0.1, threshold=-45, min_silence=0.15),
    "rms": dict(measure="rms", window=0.05, threshold=-45, min_silence=0.2, keep=0.05),
}


@pytest.mark.parametrize("case", sorted(SPLIT_CASES))
def test_split_points_equal_split_dry_run(hushkit, cli, tmp_path, case):
    options = SPLIT_CASES[case]
    samples = as_dtype(take(channels=2), "int16")
    path = write_wav(tmp_path / "take.wav", samples)
    expected = cli_pieces(cli, path, options)
    pieces = hushkit.split_points(path, **options)
    assert [(p.start_frame, p.end_frame) for p in pieces] == expected
    assert all(p.start == p.start_frame / RATE and p.end == p.end_frame / RATE for p in pieces)
    assert [tuple(p[:2]) for p in hushkit.split_points(samples, rate=RATE, **options)] == expected


def test_split_points_hand_worked(hushkit, tmp_path):
    # Silences [4000, 12000) and [16000, 20000) (see test_hand_worked_frames):
    # sound [0, 4000) and [12000, 16000), each keeping 0.1 s = 800 frames.
    samples = np.concatenate([np.full(4000, 20000), np.zeros(8000), np.full(4000, -20000), np.full(4000, 100)])
    path = write_pcm(tmp_path / "hand.wav", samples.astype(np.int16))
    assert hushkit.split_points(path, keep=0.1) == [hushkit.Piece(0, 4800, 0.0, 0.6),
                                                    hushkit.Piece(11200, 16800, 1.4, 2.1)]
    # Joined into one when the first is shorter than min_piece.
    assert [tuple(p[:2]) for p in hushkit.split_points(path, keep=0.1, min_piece=0.6)] == [(0, 16800)]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert hushkit.split_points(path, drop_shorter=1) == []
    assert any("drop_shorter" in str(w.message) for w in caught)


def test_split_points_refusals(hushkit, tmp_path):
    path = write_wav(tmp_path / "take.wav", as_dtype(take(), "int16"))
    with pytest.raises(ValueError, match="^max_piece: 0.030 s is 240 frames at 8000 Hz"):
        hushkit.split_points(path, max_piece=0.03)
    with pytest.raises(ValueError, match="^keep: "):
        hushkit.split_points(path, keep="soon")
    with pytest.raises(FileNotFoundError):
        hushkit.split_points(tmp_path / "missing.wav")
