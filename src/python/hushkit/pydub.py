"""pydub's silence functions on hushkit's engine, with pydub's signatures.

    from hushkit.pydub import split_on_silence   # was: from pydub.silence import ...

detect_silence, detect_nonsilent and split_on_silence take a pydub
AudioSegment and return what pydub 0.24.1's pydub.silence returns: lists of
[start_ms, end_ms], and for split_on_silence the chunks as AudioSegments.
The windows are pydub's own: min_silence_len ms long, starting every
seek_step ms and at the last start, on the segment's millisecond grid
(frame int(ms * frame_rate / 1000)); a window is silent when audioop.rms of
its values (every channel pooled, an integer) is <= the threshold in raw
units, db_to_float(silence_thresh) * max_possible_amplitude. That is, its
squares sum below n * (floor(threshold) + 1)**2 for its n values, which the
engine tests exactly in integers. Silent windows that overlap or touch are
merged as pydub merges them.

split_on_silence keeps keep_silence ms on each side of a chunk and, where
two chunks would overlap, gives each half of the silence between them, as
pydub 0.24.1 does (older versions returned overlapping chunks).

The samples are read in place from the segment's raw data, with no file
between; 8-bit data is widened to 16 bits once (the same values).
"""
import itertools

import numpy as np

from hushkit._hushkit import _pydub_silences

__all__ = ["detect_silence", "detect_nonsilent", "split_on_silence"]

_DTYPES = {1: np.int8, 2: np.int16, 4: np.int32}


def _samples(audio_segment):
    width = audio_segment.sample_width
    if width not in _DTYPES:
        raise ValueError(f"sample_width {width}: hushkit.pydub reads 1, 2 or 4 bytes a value, as pydub keeps them")
    values = np.frombuffer(audio_segment.raw_data, dtype=_DTYPES[width])
    if width == 1:
        values = values.astype(np.int16)  # pydub's 8-bit values are signed
    channels = audio_segment.channels
    frames = len(values) // channels
    return values[: frames * channels].reshape(frames, channels)


def detect_silence(audio_segment, min_silence_len=1000, silence_thresh=-16, seek_step=1):
    """The silent ranges of audio_segment, as pydub.silence.detect_silence.

    min_silence_len: window length, whole ms; silence_thresh: dBFS;
    seek_step: ms between window starts (the last start is always tried).
    Returns a list of [start_ms, end_ms], in order, none overlapping or
    touching. A window is silent when int(RMS) <= the threshold in raw
    units, pydub's `<=` rule.
    """
    threshold = 10 ** (float(silence_thresh) / 20) * audio_segment.max_possible_amplitude
    return _pydub_silences(_samples(audio_segment), audio_segment.frame_rate, len(audio_segment),
                           _whole("min_silence_len", min_silence_len), threshold, _whole("seek_step", seek_step))


def detect_nonsilent(audio_segment, min_silence_len=1000, silence_thresh=-16, seek_step=1):
    """The ranges between the silences, as pydub.silence.detect_nonsilent.

    Returns a list of [start_ms, end_ms]: [[0, len]] when nothing is
    silent, [] when all of it is.
    """
    silent = detect_silence(audio_segment, min_silence_len, silence_thresh, seek_step)
    length = len(audio_segment)
    if not silent:
        return [[0, length]]
    if silent[0][0] == 0 and silent[0][1] == length:
        return []
    sound = []
    previous_end = 0
    for start, end in silent:
        sound.append([previous_end, start])
        previous_end = end
    if silent[-1][1] != length:
        sound.append([previous_end, length])
    if sound[0] == [0, 0]:
        sound.pop(0)
    return sound


def split_on_silence(audio_segment, min_silence_len=1000, silence_thresh=-16, keep_silence=100, seek_step=1):
    """The sound between the silences as AudioSegments, as pydub.silence.split_on_silence.

    keep_silence: ms of silence kept on each side of a chunk, or True (all
    of it) or False (none). Where two chunks would overlap, the silence
    between them is shared at its middle, as pydub 0.24.1 does.
    """
    if isinstance(keep_silence, bool):
        keep_silence = len(audio_segment) if keep_silence else 0
    ranges = [[start - keep_silence, end + keep_silence]
              for start, end in detect_nonsilent(audio_segment, min_silence_len, silence_thresh, seek_step)]
    first, second = itertools.tee(ranges)
    next(second, None)
    for earlier, later in zip(first, second):
        if later[0] < earlier[1]:
            earlier[1] = (earlier[1] + later[0]) // 2
            later[0] = earlier[1]
    length = len(audio_segment)
    return [audio_segment[max(start, 0):min(end, length)] for start, end in ranges]


def _whole(name, value):
    # pydub steps through range(), which takes whole numbers only.
    try:
        return int(value.__index__())
    except AttributeError:
        raise TypeError(f"{name} takes a whole number of milliseconds, not {type(value).__name__}") from None
