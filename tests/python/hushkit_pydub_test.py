"""hushkit.pydub against Debian's python3-pydub itself: detect_silence,
detect_nonsilent and split_on_silence on the same AudioSegments, espeak-ng
speech with noise added and tones with faint noise between them, at seek
steps 1 and 10, mono and stereo, 8-, 16- and 32-bit values.

Run by ctest as hushkit_module_test.py is; each case skips, saying why,
where the module, pydub or espeak-ng is missing.
"""
import os
import shutil
import subprocess

import pytest

from conftest import programs_environment

np = pytest.importorskip("numpy", reason="numpy is missing (Debian package python3-numpy)")
pydub = pytest.importorskip("pydub", reason="pydub is missing (Debian package python3-pydub)")
from pydub import AudioSegment  # noqa: E402
from pydub import silence as reference  # noqa: E402

DTYPES = {1: np.int8, 2: np.int16, 4: np.int32}


def with_noise(segment, level, seed):
    """The segment with Gaussian noise of `level` (fraction of full scale) added to every value."""
    full = segment.max_possible_amplitude
    values = np.frombuffer(segment.raw_data, DTYPES[segment.sample_width]).astype(np.float64)
    values += np.random.default_rng(seed).normal(0, level * full, values.shape)
    values = np.clip(np.round(values), -full, full - 1).astype(DTYPES[segment.sample_width])
    return segment._spawn(values.tobytes())


@pytest.fixture(scope="module")
def speech(tmp_path_factory):
    """espeak-ng's voice (22050 Hz mono 16-bit) with its pauses."""
    if shutil.which("espeak-ng") is None:
        pytest.skip("espeak-ng is missing (Debian package espeak-ng)")
    path = tmp_path_factory.mktemp("speech") / "speech.wav"
    subprocess.run(["espeak-ng", "-w", str(path), "-s", "150",
                    "Silence is golden. Count the pauses, one, two, three. And then the last words here."],
                   check=True, env=programs_environment())
    return AudioSegment.from_wav(str(path))


def tones(rate, channels, width, seed=3):
    """Tone bursts of a few hundred ms at -12 dBFS, with noise at about -52 dBFS
    RMS between them, and a length that is no whole number of ms."""
    rng = np.random.default_rng(seed)
    full = 2 ** (8 * width - 1)
    pieces = []
    for burst, pause in [(250, 700), (90, 120), (400, 1300), (30, 450), (600, 0)]:
        t = np.arange(int(rate * burst / 1000)) / rate
        pieces.append(0.25 * np.sin(2 * np.pi * 440 * t))
        pieces.append(np.zeros(int(rate * pause / 1000)))
    pieces.append(np.zeros(int(rate * 0.4) + 7))
    mono = np.concatenate(pieces)
    values = np.stack([mono * (0.5 + 0.5 * c) for c in range(channels)], axis=1)
    values = values + rng.normal(0, 0.0025, values.shape)
    values = np.clip(np.round(values * full), -full, full - 1).astype(DTYPES[width])
    return AudioSegment(values.tobytes(), frame_rate=rate, sample_width=width, channels=channels)


# (rate, channels, sample width) for the speech; it is resampled by pydub itself.
FORMATS = [(22050, 1, 2), (44100, 2, 2), (16000, 1, 1), (48000, 2, 4), (11025, 2, 1)]
# (min_silence_len, silence_thresh, seek_step).
OPTIONS = [(300, -40, 1), (300, -40, 10), (150, -30, 1), (150, -30, 10), (1000, -16, 1), (40, -52, 10),
           (500, -60, 7)]


def speech_as(speech, rate, channels, width):
    segment = speech.set_frame_rate(rate).set_channels(channels).set_sample_width(width)
    return with_noise(segment, 0.003, seed=rate + channels + width)


@pytest.mark.parametrize("rate,channels,width", FORMATS)
def test_detect_silence_equals_pydubs_on_speech_with_noise(ours, speech, rate, channels, width):
    segment = speech_as(speech, rate, channels, width)
    for length, threshold, step in OPTIONS:
        expected = reference.detect_silence(segment, length, threshold, step)
        assert ours.detect_silence(segment, length, threshold, step) == expected, (length, threshold, step)
        assert ours.detect_nonsilent(segment, length, threshold, step) == \
            reference.detect_nonsilent(segment, length, threshold, step), (length, threshold, step)


@pytest.mark.parametrize("rate,channels,width", [(44100, 1, 2), (8000, 2, 2), (44100, 2, 4), (22050, 1, 1)])
def test_detect_silence_equals_pydubs_on_tones(ours, rate, channels, width):
    segment = tones(rate, channels, width)
    # -52 dB lies at the noise's own level: windows on either side of it.
    for length, threshold, step in [(100, -40, 1), (100, -40, 10), (400, -52, 1), (400, -52, 10), (20, -45, 1),
                                    (1000, -46, 10), (0, -40, 10)]:
        expected = reference.detect_silence(segment, length, threshold, step)
        assert ours.detect_silence(segment, length, threshold, step) == expected, (length, threshold, step)


@pytest.mark.parametrize("rate,channels,width", [(22050, 1, 2), (44100, 2, 2), (48000, 2, 4)])
def test_split_on_silence_gives_pydubs_chunks(ours, speech, rate, channels, width):
    segment = speech_as(speech, rate, channels, width)
    for length, threshold, keep, step in [(300, -40, 100, 1), (300, -40, 100, 10), (150, -30, 400, 1),
                                          (150, -30, True, 10), (300, -40, False, 1), (200, -35, 0, 10)]:
        expected = reference.split_on_silence(segment, length, threshold, keep, step)
        chunks = ours.split_on_silence(segment, length, threshold, keep, step)
        assert [len(c) for c in chunks] == [len(c) for c in expected], (length, threshold, keep, step)
        assert [c.raw_data for c in chunks] == [c.raw_data for c in expected], (length, threshold, keep, step)
        assert all(c.frame_rate == rate and c.channels == channels and c.sample_width == width for c in chunks)


def test_keyword_arguments_and_defaults_are_pydubs(ours, speech):
    segment = speech_as(speech, 22050, 1, 2)
    assert ours.detect_silence(segment) == reference.detect_silence(segment)
    assert ours.split_on_silence(segment, min_silence_len=200, silence_thresh=-35, seek_step=10,
                                 keep_silence=50)[0].raw_data == \
        reference.split_on_silence(segment, min_silence_len=200, silence_thresh=-35, seek_step=10,
                                   keep_silence=50)[0].raw_data


def test_the_rule_is_int_rms_at_most_the_threshold(ours):
    # Windows of 1 ms at 8 kHz, 8 values each; the threshold 99.5 in raw
    # units. Squares summing to 8 * 100**2 - 1 have int(rms) 99: silent.
    # Eight values of 100 have rms 100: not silent. Loud ms between them.
    loud = [20000] * 8
    values = loud + [100, 100, 100, 100, 199, 19, 6, 1] + loud + [100] * 8 + loud
    assert sum(v * v for v in values[8:16]) == 8 * 100 ** 2 - 1
    segment = AudioSegment(np.array(values, np.int16).tobytes(), frame_rate=8000, sample_width=2, channels=1)
    threshold = 20 * np.log10(99.5 / 32768)
    assert ours.detect_silence(segment, 1, threshold, 1) == [[1, 2]] == reference.detect_silence(segment, 1, threshold)


def test_edge_cases_as_pydub(ours):
    full = AudioSegment.silent(duration=1500, frame_rate=8000)
    short = tones(8000, 1, 2)[:250]
    empty = AudioSegment.empty()
    loud = tones(44100, 1, 2)[:200]
    cases = [
        (full, 500, -40, 1),    # all silent: detect_nonsilent gives []
        (full, 500, -40, 10),
        (short, 1000, -40, 1),  # shorter than min_silence_len: no silence
        (empty, 100, -40, 1),
        (loud, 50, -80, 1),     # no silence: all of it is sound
        (full, 1500, -40, 10),  # one window, the whole segment
        (full, 700, float("inf"), 3),
    ]
    for segment, length, threshold, step in cases:
        assert ours.detect_silence(segment, length, threshold, step) == \
            reference.detect_silence(segment, length, threshold, step), (len(segment), length, threshold, step)
        assert ours.detect_nonsilent(segment, length, threshold, step) == \
            reference.detect_nonsilent(segment, length, threshold, step), (len(segment), length, threshold, step)
    assert ours.detect_silence(full, 500, float("nan")) == reference.detect_silence(full, 500, float("nan")) == []


def test_24_bit_data_as_pydub_widens_it(ours):
    # pydub keeps 24-bit values as 32-bit ones.
    values = np.frombuffer(tones(16000, 2, 4).raw_data, np.int32) >> 8
    packed = np.frombuffer(values.astype("<i4").tobytes(), np.uint8).reshape(-1, 4)[:, :3].tobytes()
    segment = AudioSegment(packed, frame_rate=16000, sample_width=3, channels=2)
    assert segment.sample_width == 4
    for length, threshold, step in [(100, -40, 1), (400, -52, 10)]:
        assert ours.detect_silence(segment, length, threshold, step) == \
            reference.detect_silence(segment, length, threshold, step)


def test_refusals(ours):
    segment = tones(8000, 1, 2)
    # pydub's range() refuses a zero step and a step or length that is not whole.
    with pytest.raises(ValueError, match="seek_step"):
        ours.detect_silence(segment, 100, -40, 0)
    with pytest.raises(TypeError, match="min_silence_len"):
        ours.detect_silence(segment, 100.5, -40)
    with pytest.raises(TypeError, match="seek_step"):
        ours.detect_silence(segment, 100, -40, 2.0)


def test_help_and_stub(ours):
    for name in ours.__all__:
        assert "pydub" in getattr(ours, name).__doc__
    assert "<=" in ours.__doc__ and "0.24" in ours.__doc__
    stub = os.path.join(os.path.dirname(ours.__file__), "pydub.pyi")
    text = open(stub).read()
    for name in ours.__all__:
        assert f"def {name}(" in text
