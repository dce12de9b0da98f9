"""Silences in recordings, found by hushkit's engine.

    import hushkit
    for gap in hushkit.gaps("take.wav", threshold=-45, min_silence=0.3):
        print(gap.start, gap.end)

gaps() takes a file of any format the build reads, or a NumPy array with
its rate; levels() measures one as `hushkit levels` does; Detector reports
the silences of a live input as they become certain; split_points() gives
the pieces `hushkit split` would write, without writing them; and
hushkit.pydub runs pydub's silence functions on the engine. The options
are those of `hushkit gaps` and `hushkit split`, in the same words.
"""
from hushkit._hushkit import (Detector, Event, FormatError, Gap, HushkitWarning, Piece, __version__, gaps, levels,
                              split_points)

__all__ = ["Detector", "Event", "FormatError", "Gap", "HushkitWarning", "Piece", "gaps", "levels", "split_points"]
