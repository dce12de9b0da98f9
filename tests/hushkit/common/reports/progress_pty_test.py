"""The progress line of the scanning commands, seen from outside: under a
pseudo-terminal it is drawn and wiped, on a pipe it never shows unless asked
for, and asked for there it is plain lines at most once a second.

Usage: progress_pty_test.py --bin BUILD_DIR
"""
import argparse
import io
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import wave

HUSHKIT = None
ESCAPE = re.compile(rb"[\r\x1b]")
# A terminal line ends with this: back to the start, blanks, back again.
WIPE = re.compile(rb"\r +\r$")


def wav_bytes(seconds, rate=8000):
    """Mono 16-bit: a tone with a silent second in the middle."""
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = bytearray()
        for i in range(int(seconds * rate)):
            loud = abs(i / rate - seconds / 2) > 0.5
            value = (8000 if (i // 10) % 2 else -8000) if loud else 0
            frames += value.to_bytes(2, "little", signed=True)
        w.writeframes(bytes(frames))
    return out.getvalue()


def run(args, tty, stdin_data=None, feed_seconds=0.0, cwd=None):
    """Runs hushkit ARGS with stderr on a pseudo-terminal (tty) or a pipe.
    With `feed_seconds`, standard input gets `stdin_data` spread over that
    long. Returns (status, stdout, stderr, [(arrival time, stderr bytes)])."""
    if tty:
        master, slave = pty.openpty()
        err_arg = slave
    else:
        master, slave = os.pipe()
        err_arg = slave
    proc = subprocess.Popen([HUSHKIT] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err_arg, cwd=cwd)
    os.close(slave)
    out_parts = []

    def feed():
        if stdin_data is not None:
            chunks = 20
            step = (len(stdin_data) + chunks - 1) // chunks
            for i in range(0, len(stdin_data), step):
                proc.stdin.write(stdin_data[i:i + step])
                proc.stdin.flush()
                if feed_seconds:
                    time.sleep(feed_seconds / chunks)
        proc.stdin.close()

    def drain():
        out_parts.append(proc.stdout.read())
        proc.stdout.close()

    feeder = threading.Thread(target=feed)
    reader = threading.Thread(target=drain)
    feeder.start()
    reader.start()
    arrivals = []
    start = time.monotonic()
    while True:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            break
        try:
            data = os.read(master, 65536)
        except OSError:  # the pseudo-terminal's other end closed
            break
        if not data:
            break
        arrivals.append((time.monotonic() - start, data))
    os.close(master)
    feeder.join()
    reader.join()
    status = proc.wait()
    return status, b"".join(out_parts), b"".join(d for _, d in arrivals), arrivals


class Progress(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.take = os.path.join(self.dir, "take.wav")
        with open(self.take, "wb") as f:
            f.write(wav_bytes(3))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def commands(self):
        d = self.dir
        return [
            ("gaps", ["gaps", self.take]),
            ("gaps, two files", ["gaps", self.take, self.take]),
            ("levels", ["levels", self.take]),
            ("split", ["split", "--force", "-o", os.path.join(d, "pieces"), self.take]),
            ("tighten", ["tighten", "--force", "-o", os.path.join(d, "tight.wav"), self.take]),
            ("plot", ["plot", "--force", "-o", os.path.join(d, "take.svg"), self.take]),
            ("review", ["review", "--force", "-o", os.path.join(d, "take.html"), self.take]),
        ]

    def test_asked_for_on_a_terminal_drawn_then_wiped(self):
        for name, args in self.commands():
            with self.subTest(name):
                status, out, err, _ = run(args + ["--progress"], tty=True)
                self.assertEqual(status, 0, err)
                self.assertIn(b"MB/s", err)
                self.assertIn(b"\rhushkit: ", err)
                self.assertRegex(err, WIPE)
                self.assertNotIn(b"\x1b", out)
                self.assertNotIn(b"\r", out)

    def test_scanning_commands_say_files_bytes_speed_and_time_left(self):
        for name, args in self.commands():
            if name == "split":
                continue  # split's line is per input: bytes, total and speed
            with self.subTest(name):
                _, _, err, _ = run(args + ["--progress"], tty=True)
                files = 2 if name == "gaps, two files" else 1
                line = rb"\rhushkit: \d+ of %d files?, \d+\.\d MB of \d+\.\d MB, \d+\.\d MB/s, (\d+:\d\d|--:--) left" % files
                self.assertRegex(err, line)

    def test_never_on_a_pipe_unless_asked_for(self):
        for name, args in self.commands():
            with self.subTest(name):
                status, _, err, _ = run(args, tty=False)
                self.assertEqual(status, 0, err)
                self.assertEqual(err, b"")

    def test_asked_for_on_a_pipe_plain_lines_only(self):
        for name, args in self.commands():
            with self.subTest(name):
                status, _, err, _ = run(args + ["--progress"], tty=False)
                self.assertEqual(status, 0, err)
                self.assertIn(b"MB/s", err)
                self.assertIsNone(ESCAPE.search(err), err)
                self.assertTrue(err.endswith(b"\n"), err)

    def test_no_progress_silences_a_terminal(self):
        for name, args in self.commands():
            with self.subTest(name):
                _, _, err, _ = run(args + ["--no-progress"], tty=True)
                self.assertNotIn(b"MB/s", err)
                self.assertNotIn(b"\r", err)

    def test_progress_and_no_progress_exclude_each_other(self):
        status, _, err, _ = run(["gaps", "--progress", "--no-progress", self.take], tty=False)
        self.assertEqual(status, 2, err)

    def test_a_run_past_a_second_on_a_terminal_shows_unasked(self):
        stream = wav_bytes(4)
        status, out, err, arrivals = run(["gaps", "-"], tty=True, stdin_data=stream, feed_seconds=1.8)
        self.assertEqual(status, 0, err)
        self.assertIn(b"\rhushkit: 0 of 1 file, ", err)
        self.assertRegex(err, WIPE)
        # Nothing before the first second.
        self.assertGreaterEqual(arrivals[0][0], 0.9)
        # The report goes to stdout, a pipe here, untouched by the line.
        self.assertNotEqual(out, b"")
        self.assertIsNone(ESCAPE.search(out), out)

    def test_a_short_run_on_a_terminal_shows_nothing_unasked(self):
        status, _, err, _ = run(["gaps", self.take], tty=True)
        self.assertEqual(status, 0, err)
        self.assertEqual(err, b"")

    def test_no_progress_silences_a_long_run(self):
        stream = wav_bytes(4)
        status, _, err, _ = run(["gaps", "--no-progress", "-"], tty=True, stdin_data=stream, feed_seconds=1.6)
        self.assertEqual(status, 0, err)
        self.assertEqual(err, b"")

    def test_plain_lines_at_most_one_a_second(self):
        stream = wav_bytes(4)
        status, _, err, arrivals = run(["gaps", "--progress", "-"], tty=False, stdin_data=stream, feed_seconds=3.3)
        self.assertEqual(status, 0, err)
        self.assertIsNone(ESCAPE.search(err), err)
        lines = err.decode().splitlines()
        # A 3.3 s feed gives lines at about 1, 2 and 3 s; a start held back
        # on a busy machine (the sanitizer leg) may leave only two, since
        # the last line is not written within a second of the one before.
        self.assertGreaterEqual(len(lines), 2, lines)
        # One a second from the start, and the last one: no more than that.
        self.assertLessEqual(len(lines), int(arrivals[-1][0]) + 1, lines)
        for line in lines:
            self.assertRegex(line, r"^hushkit: [01] of 1 file, \d+\.\d MB of \d+\.\d MB, \d+\.\d MB/s, (\d+:\d\d|--:--) left$")
        # They come about a second apart (a busy machine may hold one back,
        # so the margin is wide; the program writes them no closer).
        times = [t for t, data in arrivals for _ in range(data.count(b"\n"))]
        for earlier, later in zip(times, times[1:]):
            self.assertGreaterEqual(later - earlier, 0.5, times)


def main():
    global HUSHKIT
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    HUSHKIT = os.path.join(args.bin, "hushkit")
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
