from typing import Any, List, Union

# pydub.AudioSegment; pydub need not be installed to type-check a caller.
_AudioSegment = Any

def detect_silence(
    audio_segment: _AudioSegment, min_silence_len: int = 1000, silence_thresh: float = -16, seek_step: int = 1
) -> List[List[int]]:
    """The silent ranges [start_ms, end_ms], as pydub.silence.detect_silence."""

def detect_nonsilent(
    audio_segment: _AudioSegment, min_silence_len: int = 1000, silence_thresh: float = -16, seek_step: int = 1
) -> List[List[int]]:
    """The ranges between the silences, as pydub.silence.detect_nonsilent."""

def split_on_silence(
    audio_segment: _AudioSegment,
    min_silence_len: int = 1000,
    silence_thresh: float = -16,
    keep_silence: Union[int, bool] = 100,
    seek_step: int = 1,
) -> List[_AudioSegment]:
    """The chunks between the silences as AudioSegments, as pydub.silence.split_on_silence."""
