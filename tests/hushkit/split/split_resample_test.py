"""split's converted pieces, seen from outside: --rate against sox's own
resampler, --mono against hand-worked means, --piece-format against flac's
own decoder, the pieces as slices of the converted whole, and the manifests'
rates and frames against the files written.

Usage: split_resample_test.py --bin BUILD_DIR [--launcher wine --wineprefix DIR]
Exit status 77 (skipped) where numpy, soundfile or sox is missing, or the
build does not resample.
"""
import argparse
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

try:
    import numpy as np
    import soundfile as sf
except ImportError as missing:
    print(f"SKIPPED: {missing} (Debian packages python3-numpy, python3-soundfile)")
    sys.exit(77)

HUSHKIT = None  # the command that runs hushkit: its path, after a launcher such as wine


def run(args, cwd, expect=0):
    done = subprocess.run(HUSHKIT + args, cwd=cwd, capture_output=True, text=True)
    if done.returncode != expect:
        raise AssertionError(f"hushkit {' '.join(args)}: status {done.returncode}, expected {expect}\n"
                             f"{done.stdout}{done.stderr}")
    return done


def tone_take(rate, channels, seconds=(1.3, 0.7, 1.3, 0.7, 1.3), seed=1):
    """Tones with noise, loud and silent in turn: (frames, channels) floats."""
    rng = np.random.default_rng(seed)
    parts = []
    for i, s in enumerate(seconds):
        n = int(round(s * rate))
        t = np.arange(n) / rate
        if i % 2 == 0:
            x = 0.2 * np.sin(2 * np.pi * 200 * t) + 0.15 * np.sin(2 * np.pi * 1000 * t + 0.3)
            x += 0.1 * np.sin(2 * np.pi * 3100 * t) + 0.05 * np.sin(2 * np.pi * 6900 * t)
            x += 0.02 * rng.standard_normal(n)
        else:
            x = np.zeros(n)
        parts.append(x)
    x = np.concatenate(parts)
    return np.stack([x * (0.9 if c else 1.0) for c in range(channels)], axis=1)


def base_name(path):
    """The file name of a path as either system writes it."""
    return path.replace("\\", "/").rsplit("/", 1)[-1]


def spectrum_db(x, rate, size=4096):
    """Welch's average of Hann-windowed periodograms, in dB."""
    window = np.hanning(size)
    frames = [x[i:i + size] * window for i in range(0, len(x) - size, size // 2)]
    power = np.mean([np.abs(np.fft.rfft(f)) ** 2 for f in frames], axis=0)
    return np.fft.rfftfreq(size, 1 / rate), 10 * np.log10(power + 1e-30)


class SplitResampleTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hushkit-resample-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, frames, rate, subtype="PCM_16"):
        sf.write(self.path(name), frames, rate, subtype=subtype)
        return name

    def sox(self, *args):
        subprocess.run(["sox"] + list(args), cwd=self.dir, check=True, capture_output=True)

    def whole(self, source, *options):
        """The source converted as one piece, by a run that finds no silence."""
        out = "whole-" + os.path.splitext(source)[0] + "-".join(o.strip("-") for o in options)
        # A silence as long as the recording less a millisecond is none of these.
        seconds = sf.info(self.path(source)).frames / sf.info(self.path(source)).samplerate
        run(["split", "--min-silence", f"{seconds - 0.001:.3f}", "--name", "whole", "-o", out, *options, source],
            self.dir)
        return sf.read(self.path(os.path.join(out, "whole.wav")), always_2d=True, dtype="float64")[0]

    def test_whole_has_soxs_length(self):
        cases = [(44100, 2, 16000), (48000, 1, 16000), (22050, 1, 16000), (16000, 2, 44100), (44100, 1, 22050),
                 (8000, 1, 11025)]
        for rate, channels, target in cases:
            with self.subTest(rate=rate, channels=channels, target=target):
                name = self.write(f"take-{rate}-{channels}.wav", tone_take(rate, channels), rate)
                self.sox(name, "-r", str(target), f"sox-{rate}-{channels}-{target}.wav")
                theirs = sf.info(self.path(f"sox-{rate}-{channels}-{target}.wav"))
                ours = self.whole(name, "--rate", str(target))
                self.assertEqual(len(ours), theirs.frames)
                self.assertEqual(ours.shape[1], channels)

    def speech(self):
        if shutil.which("espeak-ng") is None:
            self.skipTest("no espeak-ng")
        subprocess.run(["espeak-ng", "-w", self.path("speech22.wav"),
                        "The quick brown fox jumps over the lazy dog, and then it rests a while."],
                       check=True, capture_output=True)
        self.sox("speech22.wav", "-r", "44100", "speech.wav")
        return "speech.wav"

    def test_spectra_match_sox_up_to_045_r(self):
        cases = [("tones", lambda: self.write("tones.wav", tone_take(44100, 1), 44100), 16000),
                 ("tones-48k", lambda: self.write("tones48.wav", tone_take(48000, 1), 48000), 16000),
                 ("speech", self.speech, 16000),
                 ("speech-22k", self.speech, 22050)]
        for label, make, target in cases:
            with self.subTest(case=label, target=target):
                name = make()
                self.sox(name, "-e", "floating-point", "-b", "32", "-r", str(target), f"sox-{label}.wav")
                theirs = sf.read(self.path(f"sox-{label}.wav"), dtype="float64")[0]
                ours = self.whole(name, "--rate", str(target), "--float")[:, 0]
                self.assertEqual(len(ours), len(theirs))
                freq, a = spectrum_db(ours, target)
                _, b = spectrum_db(theirs, target)
                # Bins that hold the signal: 80 dB below its peak is the filters' own floor.
                band = (freq <= 0.45 * target) & (b > b.max() - 80)
                self.assertGreater(band.sum(), 100)
                worst = np.abs(a[band] - b[band]).max()
                self.assertLess(worst, 0.1, f"{label}: {worst:.3f} dB apart")

    def test_tone_keeps_its_level_at_16_bits(self):
        rate = 44100
        t = np.arange(3 * rate) / rate
        self.write("tone.wav", 0.5 * np.sin(2 * np.pi * 1000 * t), rate)
        source = sf.read(self.path("tone.wav"), dtype="float64")[0]
        ours = self.whole("tone.wav", "--rate", "16000")[:, 0]
        info = sf.info(self.path("whole-tonerate-16000/whole.wav"))
        self.assertEqual((info.samplerate, info.subtype), (16000, "PCM_16"))
        level = lambda x: 20 * np.log10(np.sqrt(np.mean(x ** 2)))
        # Whole periods of 1 kHz away from the ends: 2 s at each rate.
        self.assertAlmostEqual(level(ours[8000:40000]), level(source[22050:110250]), delta=0.05)

    def source_pieces(self, name, options):
        """The pieces' source frames, as a run at the source's rate plans them."""
        done = run(["split", "--dry-run", "--format", "json", *options, name], self.dir)
        return [(p["start_frame"], p["end_frame"]) for p in json.loads(done.stdout)["pieces"]]

    def test_pieces_are_slices_of_the_converted_whole(self):
        rate, target = 44100, 16000
        self.write("take.wav", tone_take(rate, 2, seconds=(1.3, 0.7, 2.9, 0.9, 1.3)), rate)
        cases = [("plain", []), ("adjacent", ["--keep", "10"]), ("max-piece", ["--max-piece", "1"]),
                 ("min-piece", ["--min-piece", "2", "--keep", "0.05"])]
        conversions = [["--rate", str(target), "--mono"], ["--rate", str(target)], ["--rate", "22050", "--bits", "24"],
                       ["--mono"]]
        for conversion in conversions:
            whole = self.whole("take.wav", *conversion)
            to = int(conversion[1]) if conversion[0] == "--rate" else rate
            for label, options in cases:
                with self.subTest(conversion=conversion, case=label):
                    spans = self.source_pieces("take.wav", options)
                    frames = sf.info(self.path("take.wav")).frames
                    out = "pieces-" + label + "-".join(conversion)
                    run(["split", "-o", out, *options, *conversion, "take.wav"], self.dir)
                    got = []
                    for i, (p, q) in enumerate(spans):
                        piece = sf.read(self.path(f"{out}/take-{i + 1:03d}.wav"), always_2d=True,
                                        dtype="float64")[0]
                        # The source's end is the whole's end, whose length is sox's.
                        start, end = p * to // rate, (q * to // rate if q < frames else len(whole))
                        np.testing.assert_array_equal(piece, whole[start:end])
                        got.append(piece)
                    if label == "adjacent":
                        self.assertEqual(spans[0][0], 0)
                        np.testing.assert_array_equal(np.concatenate(got), whole)

    def test_mono_is_the_mean_of_the_channels(self):
        # Each pair of values and its mean, worked by hand; halves go away from zero.
        pairs16 = [(100, 200, 150), (-7, -8, -8), (3, 4, 4), (32767, 32767, 32767), (-32768, -32768, -32768),
                   (1, 0, 1), (-1, 0, -1), (-32768, 32767, -1), (1000, -3001, -1001)]
        pairsf = [(0.25, 0.75, 0.5), (-0.5, 0.125, -0.1875), (1.0, -1.0, 0.0), (0.0, 0.0009765625, 0.00048828125)]
        cases = [("PCM_16", 32768, pairs16), ("FLOAT", 1, pairsf)]
        for subtype, scale, pairs in cases:
            with self.subTest(subtype=subtype):
                repeat = 200  # 0.2 s at 8 kHz: no silence, one piece
                left = np.array([a for a, _, _ in pairs] * repeat, dtype=np.float64) / scale
                right = np.array([b for _, b, _ in pairs] * repeat, dtype=np.float64) / scale
                name = self.write(f"pairs-{subtype}.wav", np.stack([left, right], axis=1), 8000, subtype)
                out = f"mono-{subtype}"
                run(["split", "--mono", "--threshold", "-100", "-o", out, name], self.dir)
                info = sf.info(self.path(f"{out}/pairs-{subtype}-001.wav"))
                self.assertEqual((info.channels, info.samplerate, info.subtype), (1, 8000, subtype))
                dtype = "int16" if subtype == "PCM_16" else "float64"
                piece = sf.read(self.path(f"{out}/pairs-{subtype}-001.wav"), dtype=dtype)[0]
                expected = np.array([m for _, _, m in pairs] * repeat)
                np.testing.assert_array_equal(piece, expected)

    def test_piece_format_flac_decodes_to_the_wav_pieces(self):
        if shutil.which("flac") is None:
            self.skipTest("no flac")
        cases = [("PCM_16", []), ("PCM_24", []), ("PCM_U8", []), ("PCM_16", ["--rate", "16000", "--mono"]),
                 ("PCM_24", ["--rate", "22050", "--bits", "24"])]
        for subtype, conversion in cases:
            with self.subTest(subtype=subtype, conversion=conversion):
                label = subtype + "".join(conversion)
                name = self.write(f"take-{label}.wav", tone_take(44100, 2), 44100, subtype)
                run(["split", "-o", f"wav-{label}", *conversion, name], self.dir)
                run(["split", "--piece-format", "flac", "-o", f"flac-{label}", *conversion, name], self.dir)
                wavs = sorted(os.listdir(self.path(f"wav-{label}")))
                flacs = sorted(os.listdir(self.path(f"flac-{label}")))
                self.assertEqual([os.path.splitext(f)[0] for f in flacs], [os.path.splitext(w)[0] for w in wavs])
                self.assertEqual(len(wavs), 3)
                for wav, flac in zip(wavs, flacs):
                    encoded = self.path(f"flac-{label}/{flac}")
                    subprocess.run(["flac", "-t", "-s", encoded], check=True, capture_output=True)
                    decoded = self.path(f"decoded-{label}-{wav}")
                    subprocess.run(["flac", "-d", "-s", "-o", decoded, encoded], check=True, capture_output=True)
                    with open(decoded, "rb") as a, open(self.path(f"wav-{label}/{wav}"), "rb") as b:
                        ours, theirs = sf.read(a, dtype="int32")[0], sf.read(b, dtype="int32")[0]
                    np.testing.assert_array_equal(ours, theirs)

    def test_piece_format_wav_of_flac_input(self):
        self.write("take.flac", tone_take(44100, 2), 44100, "PCM_16")
        run(["split", "-o", "default", "take.flac"], self.dir)
        run(["split", "--piece-format", "wav", "-o", "wav", "take.flac"], self.dir)
        for i in range(1, 4):
            info = sf.info(self.path(f"wav/take-{i:03d}.wav"))
            self.assertEqual((info.format, info.subtype), ("WAV", "PCM_16"))
            np.testing.assert_array_equal(sf.read(self.path(f"wav/take-{i:03d}.wav"), dtype="int16")[0],
                                          sf.read(self.path(f"default/take-{i:03d}.flac"), dtype="int16")[0])

    def test_manifests_give_the_pieces_rate_and_frames(self):
        rate, target = 44100, 16000
        self.write("take.wav", tone_take(rate, 2), rate)
        conversion = ["--rate", str(target), "--mono"]
        planned = json.loads(run(["split", "--dry-run", "--format", "json", *conversion, "take.wav"],
                                 self.dir).stdout)["pieces"]
        for layout in ["csv", "jsonl", "audiofolder", "kaldi"]:
            with self.subTest(layout=layout):
                out = f"set-{layout}"
                manifest = {"csv": f"{out}/manifest.csv", "jsonl": f"{out}/manifest.jsonl",
                            "audiofolder": f"{out}/metadata.csv", "kaldi": f"{out}/data"}[layout]
                run(["split", "-o", out, "--manifest", manifest, "--manifest-format", layout, *conversion,
                     "take.wav"], self.dir)
                files = sorted(f for f in os.listdir(self.path(out)) if f.endswith(".wav"))
                lengths = {f: sf.info(self.path(f"{out}/{f}")).frames for f in files}
                for f in files:
                    info = sf.info(self.path(f"{out}/{f}"))
                    self.assertEqual((info.samplerate, info.channels), (target, 1))
                self.assertEqual([p["end_frame"] - p["start_frame"] for p in planned],
                                 [lengths[f] for f in files])
                durations = {}
                if layout in ("csv", "audiofolder"):
                    with open(self.path(manifest), newline="") as f:
                        for row in csv.DictReader(f):
                            key = base_name(row.get("path") or row["file_name"])
                            durations[key] = float(row["duration"])
                            if layout == "csv":
                                self.assertEqual((int(row["rate"]), int(row["channels"])), (target, 1))
                                self.assertEqual(int(row["end_frame"]) - int(row["start_frame"]), lengths[key])
                elif layout == "jsonl":
                    with open(self.path(manifest)) as f:
                        for line in f:
                            entry = json.loads(line)
                            durations[base_name(entry["audio_filepath"])] = entry["duration"]
                else:
                    with open(self.path(f"{manifest}/wav.scp")) as f:
                        paths = dict(line.split(" ", 1) for line in f.read().splitlines())
                    with open(self.path(f"{manifest}/reco2dur")) as f:
                        for line in f.read().splitlines():
                            utterance, seconds = line.split()
                            durations[base_name(paths[utterance])] = float(seconds)
                self.assertEqual(sorted(durations), files)
                for f in files:
                    self.assertAlmostEqual(durations[f], lengths[f] / target, delta=1e-6)

    def test_time_reference_is_counted_at_the_pieces_rate(self):
        rate, target = 44100, 16000
        x = tone_take(rate, 1)
        pcm = np.round(x[:, 0] * 32767).astype("<i2").tobytes()
        # A bext chunk by hand: 602 bytes, TimeReference (64 bits) at byte 338: one hour at 44.1 kHz.
        bext = bytearray(602)
        bext[338:346] = (3600 * rate).to_bytes(8, "little")
        fmt = (1).to_bytes(2, "little") + (1).to_bytes(2, "little") + rate.to_bytes(4, "little") + \
            (2 * rate).to_bytes(4, "little") + (2).to_bytes(2, "little") + (16).to_bytes(2, "little")
        body = b"WAVE" + b"fmt " + len(fmt).to_bytes(4, "little") + fmt + b"bext" + len(bext).to_bytes(4, "little") + \
            bytes(bext) + b"data" + len(pcm).to_bytes(4, "little") + pcm
        with open(self.path("take.wav"), "wb") as f:
            f.write(b"RIFF" + len(body).to_bytes(4, "little") + body)
        spans = self.source_pieces("take.wav", [])
        run(["split", "--rate", str(target), "-o", "out", "take.wav"], self.dir)
        for i, (p, _) in enumerate(spans):
            with open(self.path(f"out/take-{i + 1:03d}.wav"), "rb") as f:
                data = f.read()
            at = data.index(b"bext") + 8
            self.assertEqual(int.from_bytes(data[at + 338:at + 346], "little"), 3600 * target + p * target // rate)

    def test_refusals_name_the_option(self):
        self.write("take.wav", tone_take(44100, 1), 44100)
        cases = [(["--rate", "0"], "--rate"), (["--rate", "16k"], "--rate"), (["--rate", "-16000"], "--rate"),
                 (["--rate", "99999999"], "--rate"), (["--piece-format", "mp3"], "--piece-format"),
                 (["--bits", "24"], "--bits"), (["--float"], "--float"), (["--rate", "16000", "--bits", "20"], "--bits"),
                 (["--rate", "16000", "--bits", "24", "--float"], "--float"),
                 (["--rate", "16000", "--no-pieces", "--manifest", "m.jsonl", "--manifest-format", "jsonl"], "--rate")]
        for options, named in cases:
            with self.subTest(options=options):
                done = run(["split", "-o", "refused", *options, "take.wav"], self.dir, expect=2)
                self.assertIn(named, done.stderr)
                self.assertFalse(os.path.exists(self.path("refused")))


def main():
    global HUSHKIT
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--launcher", default="")
    parser.add_argument("--wineprefix", default="")
    args, rest = parser.parse_known_args()
    name = "hushkit.exe" if args.launcher else "hushkit"
    HUSHKIT = ([args.launcher] if args.launcher else []) + [os.path.abspath(os.path.join(args.bin, name))]
    if args.wineprefix:
        os.environ["WINEPREFIX"] = os.path.abspath(args.wineprefix)
        os.environ.setdefault("WINEDEBUG", "-all")
        # As the other Windows cases: no USB or HID bus drivers for a console tool.
        os.environ.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=;winebus.sys,wineusb.sys,winehid.sys=d")
    if shutil.which("sox") is None:
        print("SKIPPED: no sox")
        return 77
    probe = subprocess.run(HUSHKIT + ["split", "--rate", "16000", "--dry-run", "/nonexistent.wav"],
                           capture_output=True, text=True)
    if "libsoxr" in probe.stderr:
        print("SKIPPED: this build does not resample")
        return 77
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
