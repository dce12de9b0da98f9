import os
from typing import Any, Dict, List, NamedTuple, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

__version__: str

# A number, or text as the command line takes it: "-50dB", "1%", "500ms".
_Value = Union[int, float, str]
_Channels = Union[None, int, str, Sequence[int]]
_Source = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", npt.NDArray[np.generic]]
_Block = Union[npt.NDArray[np.generic], bytes, bytearray, memoryview]

class Gap(NamedTuple):
    """A silence: frames [start_frame, end_frame), and the same in seconds."""

    start_frame: int
    end_frame: int
    start: float
    end: float

class Event(NamedTuple):
    """A live silence's start or end, with the fields of `hushkit gaps --events`."""

    event: str  # "silence_start" or "silence_end"
    frame: int
    time: float
    start_frame: Optional[int]  # an end's silence started here; None for a start
    duration: Optional[float]  # an end's silence lasted this long, seconds; None for a start

class Piece(NamedTuple):
    """A piece `hushkit split` would write: frames [start_frame, end_frame), and the same in seconds."""

    start_frame: int
    end_frame: int
    start: float
    end: float

class FormatError(Exception):
    """A file that opens but is not a recording this build reads, or is damaged."""

class HushkitWarning(UserWarning):
    """What hushkit writes to stderr as a warning."""

def gaps(
    source: _Source,
    *,
    threshold: _Value = -50,
    min_silence: _Value = 0.5,
    hysteresis: _Value = 0,
    min_sound: _Value = 0,
    channels: _Channels = None,
    dc_offset: str = "keep",
    measure: str = "peak",
    window: _Value = 0.02,
    rate: Optional[Union[int, float]] = None,
    jobs: Optional[int] = None,
) -> List[Gap]:
    """The silences of a recording, as `hushkit gaps` finds them."""

def levels(
    source: _Source,
    *,
    min_silence: _Value = 0.5,
    channels: _Channels = None,
    dc_offset: str = "keep",
    measure: str = "peak",
    window: _Value = 0.02,
    rate: Optional[Union[int, float]] = None,
    jobs: Optional[int] = None,
) -> Dict[str, Any]:
    """What `hushkit levels --format json` prints for the recording, as a dict."""

def split_points(
    source: _Source,
    *,
    keep: _Value = 0.2,
    min_piece: _Value = 0,
    max_piece: Optional[_Value] = None,
    drop_shorter: _Value = 0,
    threshold: _Value = -50,
    min_silence: _Value = 0.5,
    hysteresis: _Value = 0,
    min_sound: _Value = 0,
    channels: _Channels = None,
    dc_offset: str = "keep",
    measure: str = "peak",
    window: _Value = 0.02,
    rate: Optional[Union[int, float]] = None,
    jobs: Optional[int] = None,
) -> List[Piece]:
    """The pieces `hushkit split` would write, as frame ranges, without writing them."""

class Detector:
    """The silences of a live input, reported as soon as they are certain."""

    def __init__(
        self,
        rate: Union[int, float],
        channels: int,
        dtype: npt.DTypeLike,
        *,
        threshold: _Value = -50,
        min_silence: _Value = 0.5,
        hysteresis: _Value = 0,
        min_sound: _Value = 0,
        counted_channels: _Channels = None,
        dc_offset: str = "keep",
        measure: str = "peak",
        window: _Value = 0.02,
    ) -> None: ...
    def feed(self, block: _Block) -> List[Event]:
        """The next frames; returns the Events that became certain."""
    def finish(self) -> List[Event]:
        """The input has ended: returns the last Events."""
    @property
    def frames(self) -> int: ...
    @property
    def rate(self) -> int: ...
    @property
    def channels(self) -> int: ...
    @property
    def dtype(self) -> np.dtype: ...
