// hushkit review in a real browser: Debian's chromium, driven by
// playwright-core (pinned in tests/package-lock.json; it never downloads a
// browser). One case per run:
//
//   node review_browser_test.js CASE HUSHKIT SCREENSHOT_DIR
//
// Exits 0 when the case passed, 1 when it failed, and 77 (skipped, with the
// reason) where chromium, node's modules or a program the case needs is
// missing. Each case works in a temporary directory of its own.
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { fileURLToPath } = require("node:url");
const { execFileSync, spawnSync } = require("node:child_process");

const [caseName, hushkitArg, screenshotArg] = process.argv.slice(2);
const hushkit = path.resolve(hushkitArg || ""), screenshotDir = path.resolve(screenshotArg || ".");
const chromiumPath = process.env.HUSHKIT_CHROMIUM || "/usr/bin/chromium";

function skip(reason) {
  // The shape GoogleTest gives a skip, which tests/summarize_run.py reads.
  console.log(`review_browser_test.js ${caseName}: Skipped\n${reason}\n[  SKIPPED ] ${caseName}`);
  process.exit(77);
}

let chromium;
try {
  ({ chromium } = require(path.join(__dirname, "..", "..", "node_modules", "playwright-core")));
} catch (e) {
  skip("playwright-core is not installed: run 'npm ci' in tests/ (.ci/run does)");
}
if (!fs.existsSync(chromiumPath)) skip(`chromium is not installed (${chromiumPath}; Debian package chromium)`);

// --- Fixtures, written byte by byte ---------------------------------------

// A 16-bit PCM WAV file of `channels` channels from interleaved values.
function writeWav(file, rate, channels, values) {
  const data = Buffer.alloc(values.length * 2);
  for (let i = 0; i < values.length; ++i) data.writeInt16LE(values[i], i * 2);
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "latin1");
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8, "latin1");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * channels * 2, 28);
  header.writeUInt16LE(channels * 2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "latin1");
  header.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([header, data]));
}

// Reads back what writeWav wrote (or any plain 16-bit PCM file with the
// data chunk after fmt): rate, channels, interleaved values.
function readWav(file) {
  const bytes = fs.readFileSync(file);
  let at = 12, rate = 0, channels = 0;
  while (at + 8 <= bytes.length) {
    const id = bytes.toString("latin1", at, at + 4), size = bytes.readUInt32LE(at + 4);
    if (id === "fmt ") {
      assert.equal(bytes.readUInt16LE(at + 8 + 14), 16, "16-bit fixtures only");
      channels = bytes.readUInt16LE(at + 10);
      rate = bytes.readUInt32LE(at + 12);
    } else if (id === "data") {
      const n = Math.floor(Math.min(size, bytes.length - at - 8) / 2), values = new Int16Array(n);
      for (let i = 0; i < n; ++i) values[i] = bytes.readInt16LE(at + 8 + 2 * i);
      return { rate, channels, values };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error("no data chunk in " + file);
}

// 8 kHz stereo, 10 s: sound of ±8000 (a square at 400 Hz), with pauses of
// low noise. The pause at 5.0–6.5 s holds ±260 (-42 dBFS): quiet at -40 dB,
// sound at -45 dB. The one at 8.0–9.0 s has a click of one frame in it.
const kRate = 8000;
const kPauses = [
  { start: 8000, end: 16000, value: 100 },     // 1.0-2.0 s
  { start: 24000, end: 28000, value: 60 },     // 3.0-3.5 s
  { start: 40000, end: 52000, value: 260 },    // 5.0-6.5 s
  { start: 64000, end: 72000, value: 30, click: 68000 },  // 8.0-9.0 s
];
function plantedTake(file, seconds = 10) {
  const frames = kRate * seconds, values = new Int16Array(frames * 2);
  for (let f = 0; f < frames; ++f) {
    const pause = kPauses.find((p) => f >= p.start && f < p.end);
    let v;
    if (pause) {
      v = pause.click === f ? 12000 : (f % 2 ? pause.value : -pause.value);
    } else {
      v = Math.floor(f / 10) % 2 ? 8000 : -8000;
    }
    values[2 * f] = v;
    values[2 * f + 1] = Math.trunc(v / 2);
  }
  writeWav(file, kRate, 2, values);
}

// 8 kHz mono, 4 s, for min-sound: sound (±8000) with two quiet stretches
// (±30) parted by 20 ms of sound, 30 ms of quiet and 20 ms of sound again:
// A = [8000, 16000), a short one T = [16160, 16400), B = [16560, 24000).
// Everything lies on 80-frame windows, so the page's silences are exact.
function clickedPauses(file) {
  const frames = kRate * 4, values = new Int16Array(frames);
  const quiet = [[8000, 16000], [16160, 16400], [16560, 24000]];
  for (let f = 0; f < frames; ++f) {
    const q = quiet.some(([a, b]) => f >= a && f < b);
    values[f] = q ? (f % 2 ? 30 : -30) : (Math.floor(f / 10) % 2 ? 8000 : -8000);
  }
  writeWav(file, kRate, 1, values);
}

// An hour of 8 kHz stereo, speech-like: bursts of noise with pauses of
// 0.3 to 1.5 s between them, from a fixed seed.
function hourTake(file) {
  const rate = 8000, frames = rate * 3600, values = new Int16Array(frames * 2);
  let seed = 12345;
  const random = () => (seed = (seed * 1103515245 + 12345) >>> 0) / 4294967296;
  let f = 0;
  while (f < frames) {
    const sound = Math.floor(rate * (0.5 + 3 * random())), pause = Math.floor(rate * (0.3 + 1.2 * random()));
    for (let i = 0; i < sound && f < frames; ++i, ++f) {
      const v = Math.floor((random() * 2 - 1) * 12000);
      values[2 * f] = v;
      values[2 * f + 1] = v >> 1;
    }
    for (let i = 0; i < pause && f < frames; ++i, ++f) {
      const v = Math.floor((random() * 2 - 1) * 40);
      values[2 * f] = v;
      values[2 * f + 1] = v;
    }
  }
  writeWav(file, rate, 2, values);
}

function run(program, args, cwd) {
  const r = spawnSync(program, args, { cwd, encoding: "utf8", maxBuffer: 1 << 28 });
  if (r.error) throw r.error;
  assert.equal(r.status, 0, `${program} ${args.join(" ")}: ${r.stderr}`);
  return r.stdout;
}
// [start_frame, end_frame] of each gap that `hushkit gaps --format json` reports.
function gapsJson(cwd, args) {
  const report = JSON.parse(run(hushkit, ["gaps", "--format", "json", ...args], cwd).trim().split("\n")[0]);
  return report.gaps.map((g) => [g.start_frame, g.end_frame]);
}

// --- The page's peak table, decoded and computed again ---------------------

function pageData(page) { return page.evaluate(() => JSON.parse(document.getElementById("review-data").textContent)); }
function decodeTable(data) { return Buffer.from(data.peaks.data, "base64"); }

// The code of each window and channel straight from the samples:
// k = -floor(2 × dBFS) for a peak below 0 dBFS, 0 at or above it, 201 below
// -100 dBFS (digital zero too).
function tableFromWav(wav) {
  const window = Math.max(1, Math.floor(wav.rate / 100)), frames = wav.values.length / wav.channels;
  const codes = [];
  for (let w = 0; w * window < frames; ++w) {
    for (let c = 0; c < wav.channels; ++c) {
      let peak = 0;
      for (let f = w * window; f < Math.min(frames, (w + 1) * window); ++f) {
        peak = Math.max(peak, Math.abs(wav.values[f * wav.channels + c]));
      }
      const db = 20 * Math.log10(peak / 32768);
      codes.push(peak === 0 || db < -100 ? 201 : db >= 0 ? 0 : -Math.floor(2 * db));
    }
  }
  return Buffer.from(codes);
}

// The silences a table gives, frame by frame of windows, as the page's
// tuning defines them (and hushkit's options do): quiet while every channel
// is below t, sound from a channel at or above t + hysteresis; silences
// shorter than min-sound dropped, those closer than min-sound joined, then
// those shorter than min-silence dropped.
function referenceSilences(table, lanes, window, frames, rate, o) {
  const windows = table.length / lanes, level = (k) => (k === 201 ? -Infinity : -k / 2);
  const raw = [];
  let inSilence = false, start = 0;
  for (let w = 0; w < windows; ++w) {
    const levels = [];
    for (let l = 0; l < lanes; ++l) levels.push(level(table[w * lanes + l]));
    const quiet = levels.every((x) => x < o.threshold), loud = levels.some((x) => x >= o.threshold + o.hysteresis);
    if (!inSilence && quiet) { inSilence = true; start = w * window; }
    else if (inSilence && loud) { inSilence = false; raw.push([start, w * window]); }
  }
  if (inSilence) raw.push([start, frames]);
  const join = Math.ceil(o.minSound * rate - 1e-9), joined = [];
  for (const r of raw.filter((x) => x[1] - x[0] >= join)) {
    if (joined.length && r[0] < joined[joined.length - 1][1] + join) joined[joined.length - 1][1] = r[1];
    else joined.push(r.slice());
  }
  const shortest = Math.max(1, Math.ceil(o.minSilence * rate - 1e-9));
  return joined.filter((r) => r[1] - r[0] >= shortest);
}

// --- The browser -----------------------------------------------------------

async function openPage(file, { autoplay = true } = {}) {
  const args = ["--disable-gpu"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");  // chromium refuses root otherwise
  if (autoplay) args.push("--autoplay-policy=no-user-gesture-required");
  const browser = await chromium.launch({ executablePath: chromiumPath, args });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
  const page = await context.newPage();
  const problems = [], requests = [];
  page.on("console", (m) => { if (m.type() === "error" || m.type() === "warning") problems.push(`${m.type()}: ${m.text()}`); });
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("request", (r) => requests.push(r.url()));
  const url = "file://" + file;
  const started = Date.now();
  await page.goto(url);
  await page.waitForSelector("html[data-ready=true]", { timeout: 30000 });
  const loadMs = Date.now() - started;
  return { browser, page, problems, requests, url, loadMs };
}

// Opens `file`, runs `body` on it, and checks that the page gave no console
// error or warning and no page error; the browser is closed whatever happens.
async function withPage(file, body, options) {
  const opened = await openPage(file, options);
  try {
    await body(opened);
    assert.deepEqual(opened.problems, []);
  } finally {
    await opened.browser.close();
  }
}

async function rows(page) {
  return page.$$eval("#silences tbody tr", (trs) => trs.map((tr) => [Number(tr.dataset.startFrame), Number(tr.dataset.endFrame)]));
}
async function shaded(page) { return page.evaluate(() => window.hushReview.state.shaded); }
async function setField(page, selector, value) {
  await page.fill(selector, String(value));  // fires input, as typing does
}

// The rows of a canvas's own pixels that a threshold line crosses: red over
// more than a third of the width (the dashed line covers 4 pixels in 7, and
// nothing else on the page is red but the playback cursor, which is upright;
// the orange of approximate silences has too much green).
function redRows(page, id) {
  return page.evaluate((id) => {
    const canvas = document.getElementById(id), { width, height } = canvas, copy = document.createElement("canvas");
    copy.width = width; copy.height = height;
    const g = copy.getContext("2d", { willReadFrequently: true });
    g.drawImage(canvas, 0, 0);  // read from a copy: reading the page's own canvas again and again makes Chromium warn
    const px = g.getImageData(0, 0, width, height).data, out = [];
    for (let y = 0; y < height; ++y) {
      let n = 0;
      for (let x = 0; x < width; ++x) {
        const i = 4 * (y * width + x);
        if (px[i + 3] > 60 && px[i] > 150 && px[i + 1] < 100 && px[i + 2] < 100) ++n;
      }
      if (n > width / 3) out.push(y);
    }
    return out;
  }, id);
}
// The first and last row of column x that the waveform's blue covers at least half.
function blueSpan(page, id, x) {
  return page.evaluate(([id, x]) => {
    const canvas = document.getElementById(id), copy = document.createElement("canvas");
    copy.width = canvas.width; copy.height = canvas.height;
    const g = copy.getContext("2d", { willReadFrequently: true });
    g.drawImage(canvas, 0, 0);
    const px = g.getImageData(x, 0, 1, canvas.height).data;
    let first = -1, last = -1;
    for (let y = 0; y < canvas.height; ++y) {
      if (px[4 * y + 3] >= 128 && px[4 * y + 2] > px[4 * y] + 40) { if (first < 0) first = y; last = y; }
    }
    return [first, last];
  }, [id, x]);
}
// The threshold slider moved by its arrow keys to `db`.
async function slideTo(page, db) {
  await page.focus("#threshold-range");
  for (let i = 0; i < 400; ++i) {
    const at = Number(await page.inputValue("#threshold-range"));
    if (at === db) return;
    await page.keyboard.press(at < db ? "ArrowRight" : "ArrowLeft");
  }
  throw new Error(`the slider never reached ${db}`);
}
function workDir() { return fs.mkdtempSync(path.join(os.tmpdir(), "hushkit-review-")); }

// A folder with the planted take and its page at -45 dB and 0.3 s, the
// options most cases start from.
function plantedTakesPage() {
  const dir = workDir();
  plantedTake(path.join(dir, "take.wav"));
  run(hushkit, ["review", "--threshold", "-45", "--min-silence", "0.3", "take.wav"], dir);
  return dir;
}

const cases = {
  // No console error or warning, no request but the page and the recording,
  // and the one-hour stereo take interactive in time (reported; asserted
  // only with a wide margin, since this is not a speed test).
  async loadsCleanly() {
    const dir = workDir();
    hourTake(path.join(dir, "hour.wav"));
    run(hushkit, ["review", "--threshold", "-50", "--min-silence", "0.25", "hour.wav"], dir);
    const size = fs.statSync(path.join(dir, "hour.html")).size;
    console.log(`one-hour stereo page: ${(size / 1e6).toFixed(2)} MB`);
    assert.ok(size <= 2e6, `the page of an hour of stereo takes ${size} bytes, above 2 MB`);
    await withPage(path.join(dir, "hour.html"), async ({ page, problems, requests, url, loadMs }) => {
      const readyAt = await page.evaluate(() => window.hushReview.readyAt);
      console.log(`one-hour stereo page: interactive ${readyAt.toFixed(0)} ms after navigation started, ${loadMs} ms to the test`);
      assert.ok(loadMs < 10000, `took ${loadMs} ms to become interactive`);
      assert.deepEqual(problems, []);
      const others = requests.filter((r) => r !== url && r !== "file://" + path.join(dir, "hour.wav"));
      assert.deepEqual(others, []);
      assert.ok(requests.includes(url));
      assert.equal((await rows(page)).length > 1000, true);
    });
  },

  // The first view shows exactly what gaps reports for the same options, on
  // the planted take and (where espeak-ng is installed) on real speech.
  async firstViewIsExact() {
    const dir = workDir();
    plantedTake(path.join(dir, "take.wav"));
    const inputs = [{ name: "take.wav", options: ["--threshold", "-45", "--min-silence", "0.3"] },
                    { name: "take.wav", options: ["--threshold", "auto"], page: "auto.html" },
                    { name: "take.wav", options: ["--threshold", "-45", "--min-silence", "0.3", "--hysteresis", "6",
                                                  "--min-sound", "0.05"], page: "shaped.html" },
                    { name: "clicks.wav", options: ["--threshold", "-40", "--min-silence", "0", "--hysteresis", "3",
                                                    "--min-sound", "0.04"] }];
    clickedPauses(path.join(dir, "clicks.wav"));
    const espeak = spawnSync("espeak-ng", ["--version"]);
    if (!espeak.error && espeak.status === 0) {
      run("espeak-ng", ["-w", "speech.wav", "The first sentence ends here. After a pause, the second one, and a third."], dir);
      inputs.push({ name: "speech.wav", options: ["--threshold", "-40", "--min-silence", "0.1"] });
    } else {
      console.log("espeak-ng is not installed: real speech left out");
    }
    for (const input of inputs) {
      const pageName = input.page || input.name.replace(/\.wav$/, ".html");
      run(hushkit, ["review", "--force", "-o", pageName, ...input.options, input.name], dir);
      const expected = gapsJson(dir, [...input.options, input.name]);
      assert.ok(expected.length > 0, input.name);
      await withPage(path.join(dir, pageName), async ({ page }) => {
        assert.deepEqual(await rows(page), expected, input.name);
        assert.deepEqual(await shaded(page), expected, input.name);
        assert.equal(await page.evaluate(() => window.hushReview.state.exact), true);
        assert.match(await page.textContent("#mode"), /Exact/);
        const summary = run(hushkit, ["gaps", ...input.options, input.name], dir).split("\n")[0];
        assert.equal(await page.textContent("#summary"), summary);
        // The controls start at the run's options, and the commands name them.
        const given = (name, otherwise) => {
          const i = input.options.indexOf(name);
          return i < 0 ? otherwise : input.options[i + 1];
        };
        assert.equal(await page.inputValue("#hysteresis"), given("--hysteresis", "0"), input.name);
        assert.equal(await page.inputValue("#min-sound"), given("--min-sound", "0"), input.name);
        const gapsCommand = await page.textContent("#command-gaps");
        for (const name of ["--hysteresis", "--min-sound"]) {
          if (given(name, null) !== null) assert.ok(gapsCommand.includes(` ${name} ${given(name)} `), gapsCommand);
          else assert.ok(!gapsCommand.includes(name), gapsCommand);
        }
      });
    }
  },

  // Clicking row 3 plays from 1 s before its silence.
  async playback() {
    const dir = plantedTakesPage();
    const expected = gapsJson(dir, ["--threshold", "-45", "--min-silence", "0.3", "take.wav"]);
    assert.ok(expected.length >= 3);
    await withPage(path.join(dir, "take.html"), async ({ page }) => {
      await page.waitForFunction(() => document.getElementById("audio").readyState >= 1);
      // A click as the mouse makes it, then one whose effect is read at once
      // (playback moves currentTime on while the test asks for it).
      await page.click("#silences tbody tr:nth-child(3)");
      await page.waitForFunction(() => !document.getElementById("audio").paused, null, { timeout: 5000 });
      assert.equal(await page.evaluate(() => window.hushReview.state.selected), 2);
      await page.evaluate(() => document.getElementById("audio").pause());
      const at = await page.evaluate(() => {
        document.querySelector("#silences tbody tr:nth-child(3)").click();
        return document.getElementById("audio").currentTime;
      });
      assert.ok(Math.abs(at - (expected[2][0] / kRate - 1)) <= 0.010, `currentTime ${at}`);
      await page.waitForFunction(() => !document.getElementById("audio").paused, null, { timeout: 5000 });
      // The detail view shows the span played.
      const view = await page.evaluate(() => window.hushReview.state.view);
      assert.ok(Math.abs(view[0] - (expected[2][0] - kRate)) <= 1 && Math.abs(view[1] - (expected[2][1] + kRate)) <= 1,
                `view ${view}`);
    });
  },

  // -40 dB gives what a plain reference computes from the embedded table,
  // whose bytes equal the window peaks computed from the WAV here; it lies
  // within a window of what gaps finds exactly. The page marks it
  // approximate and shows the commands; back at the run's options it is
  // exact again. Hysteresis and min-sound follow their definitions.
  async tuning() {
    const dir = plantedTakesPage();
    const wav = readWav(path.join(dir, "take.wav"));
    await withPage(path.join(dir, "take.html"), async ({ page }) => {
      const data = await pageData(page);
      const table = decodeTable(data);
      assert.equal(data.peaks.window_frames, 80);
      assert.deepEqual(table, tableFromWav(wav));
      const frames = data.frames, lanes = data.peaks.lanes;
      const settings = [
        { threshold: -40, minSilence: 0.3, hysteresis: 0, minSound: 0 },
        { threshold: -40, minSilence: 0.3, hysteresis: 0, minSound: 0.05 },
        { threshold: -45, minSilence: 0.6, hysteresis: 0, minSound: 0.01 },
        { threshold: -45, minSilence: 0.3, hysteresis: 6, minSound: 0 },
        { threshold: -100, minSilence: 0, hysteresis: 0, minSound: 0 },
      ];
      for (const o of settings) {
        await setField(page, "#min-silence", o.minSilence);
        await setField(page, "#hysteresis", o.hysteresis);
        await setField(page, "#min-sound", o.minSound);
        await setField(page, "#threshold", o.threshold);
        const expected = referenceSilences(table, lanes, 80, frames, kRate, o);
        assert.deepEqual(await rows(page), expected, JSON.stringify(o));
        assert.deepEqual(await shaded(page), expected, JSON.stringify(o));
        assert.equal(await page.inputValue("#threshold-range"), String(o.threshold));
      }
      // Hand-worked: at -40 the -42 dB pause is quiet; the click in the last
      // pause splits it (0.5 s and 0.49 s, the click's window counting as
      // sound), and min-sound 0.05 s joins it back whole.
      await setField(page, "#min-sound", 0);
      await setField(page, "#hysteresis", 0);
      await setField(page, "#min-silence", 0.3);
      await setField(page, "#threshold", -40);
      assert.deepEqual(await rows(page), [[8000, 16000], [24000, 28000], [40000, 52000], [64000, 68000], [68080, 72000]]);
      const exact = gapsJson(dir, ["--threshold", "-40", "--min-silence", "0.3", "take.wav"]);
      assert.equal(exact.length, 5);
      (await rows(page)).forEach((r, i) => {
        assert.ok(Math.abs(r[0] - exact[i][0]) < 80 && Math.abs(r[1] - exact[i][1]) < 80, `${r} against ${exact[i]}`);
      });
      assert.match(await page.textContent("#mode"), /Approximate/);
      assert.match(await page.textContent("#command-gaps"), /^hushkit gaps --threshold -40 --min-silence 0\.3 take\.wav$/);
      assert.match(await page.textContent("#command-split"), /^hushkit split --threshold -40 /);
      await setField(page, "#min-sound", 0.05);
      assert.deepEqual(await rows(page), [[8000, 16000], [24000, 28000], [40000, 52000], [64000, 72000]]);
      assert.match(await page.textContent("#command-gaps"), / --min-sound 0\.05 take\.wav$/);
      await page.fill("#threshold", "-45");
      await setField(page, "#min-sound", 0);
      assert.equal(await page.evaluate(() => window.hushReview.state.exact), true);
      assert.deepEqual(await rows(page), gapsJson(dir, ["--threshold", "-45", "--min-silence", "0.3", "take.wav"]));
      // The slider drives the same.
      await page.focus("#threshold-range");
      await page.keyboard.press("ArrowRight");
      assert.equal(await page.inputValue("#threshold"), "-44.5");
      assert.equal(await page.evaluate(() => window.hushReview.state.exact), false);
    });
  },

  // Min-sound by hand, on the take with a short quiet between two bits of
  // sound: it drops silences shorter than itself before it joins, so the
  // 30 ms one cannot bridge A and B across 20 ms of sound on either side.
  async tuningMinSound() {
    const dir = workDir();
    clickedPauses(path.join(dir, "clicks.wav"));
    run(hushkit, ["review", "--threshold", "-40", "--min-silence", "0", "clicks.wav"], dir);
    await withPage(path.join(dir, "clicks.html"), async ({ page }) => {
      const A = [8000, 16000], T = [16160, 16400], B = [16560, 24000];
      const cases = [
        // 160 frames: T is long enough to stay; 160 frames of sound part it from A and B.
        { minSound: 0.02, minSilence: 0, expected: [A, T, B] },
        { minSound: 0.02, minSilence: 0.3, expected: [A, B] },
        // 320 frames: T is dropped, and A and B lie 560 frames apart.
        { minSound: 0.04, minSilence: 0, expected: [A, B] },
        // 800 frames: T is dropped, and the 560 frames between A and B join them.
        { minSound: 0.1, minSilence: 0, expected: [[8000, 24000]] },
      ];
      await setField(page, "#threshold", -40);
      for (const c of cases) {
        await setField(page, "#min-silence", c.minSilence);
        await setField(page, "#min-sound", c.minSound);
        assert.deepEqual(await rows(page), c.expected, JSON.stringify(c));
        assert.deepEqual(await shaded(page), c.expected, JSON.stringify(c));
        // On window edges the engine finds the same.
        const args = ["--threshold", "-40", "--min-silence", String(c.minSilence), "--min-sound", String(c.minSound)];
        assert.deepEqual(gapsJson(dir, [...args, "clicks.wav"]), c.expected, JSON.stringify(c));
        assert.match(await page.textContent("#command-gaps"), new RegExp(` --min-sound ${c.minSound} clicks\\.wav$`));
      }
    });
  },

  // The level scale a page opens with follows the run's threshold: dB below
  // -30 dBFS, where linear lines would lie on the centre line; its floor
  // lies 20 dB or more below the threshold. Moving the slider later keeps
  // the scale the page shows.
  async scaleDefault() {
    const dir = workDir();
    plantedTake(path.join(dir, "take.wav"));
    const table = [
      { threshold: "-50", scale: "db", floor: "-80" },
      { threshold: "-20", scale: "linear", floor: "-80" },
      { threshold: "-30", scale: "linear", floor: "-80" },  // not below -30
      { threshold: "-30.5", scale: "db", floor: "-80" },
      { threshold: "-60", scale: "db", floor: "-80" },
      { threshold: "-61", scale: "db", floor: "-100" },
    ];
    for (const c of table) {
      run(hushkit, ["review", "--force", "--threshold", c.threshold, "take.wav"], dir);
      await withPage(path.join(dir, "take.html"), async ({ page }) => {
        assert.equal(await page.inputValue("#scale"), c.scale, c.threshold);
        assert.equal(await page.inputValue("#db-floor"), c.floor, c.threshold);
        assert.equal(await page.evaluate(() => window.hushReview.state.scale), c.scale, c.threshold);
        // Both controls are named by their visible labels.
        assert.deepEqual(await page.$$eval("#scale, #db-floor", (els) => els.map((el) => el.labels[0].textContent)),
                         ["Levels", "dB floor"]);
        await setField(page, "#threshold", c.scale === "db" ? -10 : -70);
        assert.equal(await page.inputValue("#scale"), c.scale, c.threshold);
      });
    }
    // With auto, the file's own suggestion decides, as gaps reports it (on
    // this take, whose sound is a loud square, it lies above -30 dBFS).
    const report = JSON.parse(run(hushkit, ["gaps", "--format", "json", "--threshold", "auto", "take.wav"], dir).split("\n")[0]);
    // The table's rows mark where the choice changes, so the row of the
    // highest threshold at or below the suggestion gives the choice for it.
    const byLevel = table.slice().sort((a, b) => Number(b.threshold) - Number(a.threshold));
    const suggested = byLevel.find((c) => Number(c.threshold) <= report.threshold_db) || byLevel[byLevel.length - 1];
    run(hushkit, ["review", "--force", "--threshold", "auto", "take.wav"], dir);
    await withPage(path.join(dir, "take.html"), async ({ page }) => {
      assert.equal(await page.inputValue("#scale"), suggested.scale, `auto: ${report.threshold_db} dBFS`);
      assert.equal(await page.inputValue("#db-floor"), suggested.floor, `auto: ${report.threshold_db} dBFS`);
    });
  },

  // Where the threshold lines stand, read from the canvases' pixels. Mono,
  // so the detail view's lane is its 170 px less the 18 px time axis: 152 px,
  // centre row 76, half height 76 px; the overview's is 96 px, centre 48,
  // half 48. In dB from -80, a level L lies (L + 80) / 80 of the half height
  // from the centre: -60 dBFS a quarter (19 px, 12 px), -40 a half (38, 24).
  // From -60, -40 lies a third out (25.33 px, 16 px). Linear, -40 dBFS is
  // 0.01 of the half height: 0.76 px and 0.48 px, on the centre line.
  async dbView() {
    const dir = workDir();
    const values = new Int16Array(2 * kRate);  // 0.5 s of a ±8000 square, then digital zero
    for (let f = 0; f < kRate / 2; ++f) values[f] = Math.floor(f / 10) % 2 ? 8000 : -8000;
    writeWav(path.join(dir, "mono.wav"), kRate, 1, values);
    run(hushkit, ["review", "--threshold", "-60", "--hysteresis", "20", "--min-silence", "0.1", "mono.wav"], dir);
    await withPage(path.join(dir, "mono.html"), async ({ page }) => {
      assert.deepEqual(await page.evaluate(() => [window.devicePixelRatio, document.getElementById("overview").clientHeight,
                                                   document.getElementById("detail").clientHeight]), [1, 96, 170]);
      const lines = async () => ({ detail: await redRows(page, "detail"), overview: await redRows(page, "overview") });
      assert.equal(await page.inputValue("#scale"), "db");
      // The threshold at -60 and, dashed, the level sound starts from at -40.
      assert.deepEqual(await lines(), { detail: [38, 57, 95, 114], overview: [24, 36, 60, 72] });
      // The square's peak, 8000/32768 = -12.25 dBFS, stands in the table as
      // -12.5 dB: (80 - 12.5) / 80 × 76 = 64.125 px each side of row 76.
      const band = await blueSpan(page, "detail", 100);
      assert.ok(band[0] >= 11 && band[0] <= 12 && band[1] >= 139 && band[1] <= 140, `band ${band}`);
      await setField(page, "#hysteresis", 0);
      assert.deepEqual(await lines(), { detail: [57, 95], overview: [36, 60] });
      // The slider moves the lines: 40 steps of 0.5 dB up to -40.
      await page.focus("#threshold-range");
      for (let i = 0; i < 40; ++i) await page.keyboard.press("ArrowRight");
      assert.equal(await page.inputValue("#threshold"), "-40");
      assert.deepEqual(await lines(), { detail: [38, 114], overview: [24, 72] });
      await page.selectOption("#db-floor", "-60");
      assert.deepEqual(await lines(), { detail: [51, 101], overview: [32, 64] });
      await page.selectOption("#scale", "linear");
      assert.deepEqual(await lines(), { detail: [75, 77], overview: [48] });
      await page.selectOption("#scale", "db");
      assert.deepEqual(await lines(), { detail: [51, 101], overview: [32, 64] });
      // A threshold below the floor lies on the centre line.
      await setField(page, "#threshold", -70);
      assert.deepEqual(await lines(), { detail: [76], overview: [48] });
    });
  },

  // The slider finds the same silences whichever scale is shown: what the
  // reference computes from the page's table, at each stop, in both.
  async tuningInBothViews() {
    const dir = plantedTakesPage();
    await withPage(path.join(dir, "take.html"), async ({ page }) => {
      const data = await pageData(page), table = decodeTable(data);
      const stops = [-50, -44.5, -42, -40, -35, -45];
      const found = {};
      for (const scale of ["db", "linear"]) {
        await page.selectOption("#scale", scale);
        found[scale] = [];
        for (const stop of stops) {
          await slideTo(page, stop);
          assert.equal(await page.inputValue("#threshold"), String(stop));
          found[scale].push(await rows(page));
          assert.deepEqual(await shaded(page), found[scale][found[scale].length - 1], `${scale} ${stop}`);
        }
      }
      assert.deepEqual(found.linear, found.db);
      // The last stop is the run's options again, where the page shows the exact silences.
      stops.slice(0, -1).forEach((stop, i) => {
        const o = { threshold: stop, minSilence: 0.3, hysteresis: 0, minSound: 0 };
        assert.deepEqual(found.db[i], referenceSilences(table, data.peaks.lanes, 80, data.frames, kRate, o), String(stop));
      });
      // -40 keeps the -42 dB pause, -45 the run's own exact silences.
      assert.equal(found.db[3].length, 5);
      assert.deepEqual(found.db[5], gapsJson(dir, ["--threshold", "-45", "--min-silence", "0.3", "take.wav"]));
    });
  },

  // A page of a --measure rms run tunes by window RMS: at each stop its
  // silences are gaps --measure rms's to within a page window or two, and
  // its commands keep the measure and the window.
  async tuningByRms() {
    const dir = workDir();
    plantedTake(path.join(dir, "take.wav"));
    const rms = ["--measure", "rms", "--window", "0.05"];
    run(hushkit, ["review", ...rms, "--threshold", "-45", "--min-silence", "0.3", "take.wav"], dir);
    await withPage(path.join(dir, "take.html"), async ({ page }) => {
      const data = await pageData(page), table = decodeTable(data);
      assert.equal(data.run.measure, "rms");
      assert.deepEqual(await rows(page), gapsJson(dir, [...rms, "--threshold", "-45", "--min-silence", "0.3", "take.wav"]));
      const slack = 2 * data.peaks.window_frames;
      let differsFromPeak = false;
      for (const stop of [-50, -42, -40, -35]) {
        await slideTo(page, stop);
        const found = await rows(page);
        const exact = gapsJson(dir, [...rms, "--threshold", String(stop), "--min-silence", "0.3", "take.wav"]);
        assert.equal(found.length, exact.length, `${stop}: ${JSON.stringify(found)} against ${JSON.stringify(exact)}`);
        found.forEach((r, i) => {
          assert.ok(Math.abs(r[0] - exact[i][0]) <= slack && Math.abs(r[1] - exact[i][1]) <= slack,
                    `${stop}: ${r} against ${exact[i]}`);
        });
        const byPeak = referenceSilences(table, data.peaks.lanes, 80, data.frames, kRate,
                                         { threshold: stop, minSilence: 0.3, hysteresis: 0, minSound: 0 });
        differsFromPeak = differsFromPeak || JSON.stringify(byPeak) !== JSON.stringify(found);
        const command = await page.textContent("#command-gaps");
        assert.ok(command.includes(" --measure rms --window 0.05 "), command);
      }
      assert.ok(differsFromPeak, "the stops never tell window RMS from peaks");
    });
  },

  // The labels download parses and equals the table; so does the CSV.
  async exports() {
    const dir = plantedTakesPage();
    await withPage(path.join(dir, "take.html"), async ({ page }) => {
      for (const threshold of [null, -40]) {
        if (threshold !== null) await setField(page, "#threshold", threshold);
        const table = await rows(page);
        const [labels] = await Promise.all([page.waitForEvent("download"), page.click("#export-labels")]);
        const text = fs.readFileSync(await labels.path(), "utf8");
        const parsed = text.trim().split("\n").map((line) => {
          const [start, end, name] = line.split("\t");
          return [Math.round(Number(start) * kRate), Math.round(Number(end) * kRate), name];
        });
        assert.deepEqual(parsed, table.map((r, i) => [r[0], r[1], "gap " + (i + 1)]));
        if (threshold === null) {
          assert.equal(text, run(hushkit, ["gaps", "--format", "audacity", "--threshold", "-45", "--min-silence", "0.3", "take.wav"], dir));
        }
        const [csv] = await Promise.all([page.waitForEvent("download"), page.click("#export-csv")]);
        const lines = fs.readFileSync(await csv.path(), "utf8").trim().split("\n");
        assert.equal(lines[0], "path,start_frame,end_frame,start,end");
        assert.deepEqual(lines.slice(1).map((l) => l.split(",").slice(1, 3).map(Number)), table);
      }
    });
  },

  // n, p, space and +/- from the keyboard; Tab reaches every control, and
  // each has an accessible name.
  async keyboard() {
    const dir = plantedTakesPage();
    await withPage(path.join(dir, "take.html"), async ({ page }) => {
      await page.waitForFunction(() => document.getElementById("audio").readyState >= 1);
      const selected = () => page.evaluate(() => window.hushReview.state.selected);
      const view = () => page.evaluate(() => window.hushReview.state.view);
      await page.focus("#detail");
      await page.keyboard.press("n");
      assert.equal(await selected(), 0);
      await page.keyboard.press("n");
      assert.equal(await selected(), 1);
      await page.keyboard.press("n");
      await page.keyboard.press("p");
      assert.equal(await selected(), 1);
      const [a, b] = await view();
      assert.equal(a, 24000 - kRate);  // 1 s before silence 2
      await page.keyboard.press("+");
      const zoomed = await view();
      assert.ok(Math.abs((zoomed[1] - zoomed[0]) - (b - a) / 2) < 1e-6, `+ gave ${zoomed}`);
      await page.keyboard.press("-");
      await page.keyboard.press("-");
      const out = await view();
      assert.ok(Math.abs((out[1] - out[0]) - (b - a) * 2) < 1e-6, `- gave ${out}`);
      await page.waitForFunction(() => !document.getElementById("audio").paused, null, { timeout: 5000 });
      await page.keyboard.press(" ");
      assert.equal(await page.evaluate(() => document.getElementById("audio").paused), true);
      await page.keyboard.press(" ");
      await page.waitForFunction(() => !document.getElementById("audio").paused, null, { timeout: 5000 });
      await page.keyboard.press(" ");

      // Tab from the top reaches every control.
      const controls = await page.$$eval("button, input, select, canvas, audio, #silences tbody tr",
                                         (els) => els.map((el) => el.id || "row " + el.dataset.index));
      await page.evaluate(() => document.activeElement && document.activeElement.blur());
      const reached = new Set();
      // The audio element's own buttons take a few presses of their own.
      for (let i = 0; i < 3 * controls.length + 10 && controls.some((c) => !reached.has(c)); ++i) {
        await page.keyboard.press("Tab");
        reached.add(await page.evaluate(() => { const el = document.activeElement; return el.id || "row " + el.dataset.index; }));
      }
      assert.deepEqual(controls.filter((c) => !reached.has(c)), []);
      // Names, as assistive technology reads them.
      const unnamed = await page.$$eval("button, input, select, canvas, audio", (els) => els.filter((el) =>
          !(el.getAttribute("aria-label") || el.getAttribute("aria-labelledby") || (el.labels && el.labels.length))).map((el) => el.id));
      assert.deepEqual(unnamed, []);
      // The threshold field typed into from the keyboard.
      await page.focus("#threshold");
      await page.keyboard.press("Control+A");
      await page.keyboard.type("-40");
      assert.equal(await page.evaluate(() => window.hushReview.state.exact), false);
      assert.equal(await selected(), -1);
    });
  },

  // Names that could end the page's script early or hold it open: the
  // table still fills, no page error shows, the title and the audio are
  // right, and each copy button's command, run in sh, gives back the
  // options and the path as they were (and gaps finds the file).
  async hostileNames() {
    const dir = workDir();
    const paths = [
      "<!--<script>/a<!--<SCRIPT>b.wav",
      "x<!--<script y</SCRIPT>z\\'\"$`!*& (1).wav",   // "</SCRIPT>" across the folder's end
      "<!--/--><script>-->.wav",
      "-d<!--<Script>/line\u2028para\u2029caf\u00e9.wav",
      "q'<\\/sc'ript>\n<!--.wav",
      "back\\slash\\/take.wav",
    ];
    const options = ["--threshold", "-45", "--min-silence", "0.3"];
    for (const p of paths) {
      fs.mkdirSync(path.join(dir, path.dirname(p)), { recursive: true });
      plantedTake(path.join(dir, p));
      run(hushkit, ["review", "--force", "-o", "page.html", ...options, "--", p], dir);
      const expected = gapsJson(dir, [...options, "--", p]);
      assert.ok(expected.length > 0, p);
      await withPage(path.join(dir, "page.html"), async ({ page, problems }) => {
        await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
        assert.deepEqual(await rows(page), expected, p);
        assert.equal(await page.textContent("h1"), "hushkit review: " + path.basename(p));
        // document.title collapses white space, as HTML says.
        assert.equal(await page.title(), path.basename(p).replace(/[\t\n\f\r ]+/g, " ") + " · hushkit review");
        assert.equal(await page.evaluate(() => window.hushReview.data.name), path.basename(p));
        await page.waitForFunction(() => document.getElementById("audio").readyState >= 1, null, { timeout: 10000 });
        assert.equal(fileURLToPath(await page.evaluate(() => document.getElementById("audio").currentSrc)),
                     path.join(dir, p));
        for (const verb of ["gaps", "split"]) {
          await page.click("#copy-" + verb);
          const copied = await page.evaluate(() => navigator.clipboard.readText());
          assert.equal(copied, await page.textContent("#command-" + verb));
          const words = spawnSync("/bin/sh", ["-c", "hushkit() { printf '%s\\0' \"$@\"; }\n" + copied],
                                  { cwd: dir, encoding: "utf8" });
          assert.equal(words.status, 0, words.stderr);
          assert.deepEqual(words.stdout.split("\0").slice(0, -1),
                           ["hushkit", verb, ...options, ...(p.startsWith("-") ? ["--"] : []), p].slice(1), copied);
        }
        const gaps = spawnSync("/bin/sh", ["-c", "hushkit() { \"$HUSHKIT\" \"$@\"; }\n" + (await page.textContent("#command-gaps"))],
                               { cwd: dir, encoding: "utf8", env: { ...process.env, HUSHKIT: hushkit } });
        assert.equal(gaps.status, 0, gaps.stderr);
        assert.deepEqual(problems, []);
      });
    }
  },

  // A page put two folders up and over with -o, from a nested folder: its
  // audio loads, from the recording itself.
  async audioFromAnyFolder() {
    const dir = workDir();
    fs.mkdirSync(path.join(dir, "a", "b c#%"), { recursive: true });
    plantedTake(path.join(dir, "a", "b c#%", "take.wav"));
    const cases = [
      { cwd: "a/b c#%", output: "../../pages/take.html", input: "take.wav" },
      { cwd: "a/b c#%", output: "../../pages/deep/take.html", input: "../b c#%/take.wav" },
      { cwd: "a", output: "../pages/other.html", input: "b c#%/take.wav" },
      { cwd: "a/b c#%", output: "../c/take.html", input: "take.wav" },
    ];
    for (const c of cases) {
      const cwd = path.join(dir, c.cwd);
      fs.mkdirSync(path.dirname(path.join(cwd, c.output)), { recursive: true });
      run(hushkit, ["review", "--force", "-o", c.output, c.input], cwd);
      await withPage(path.resolve(cwd, c.output), async ({ page }) => {
        await page.waitForFunction(() => document.getElementById("audio").readyState >= 1, null, { timeout: 10000 });
        const audio = await page.evaluate(() => ({ src: document.getElementById("audio").currentSrc,
                                                   duration: document.getElementById("audio").duration }));
        assert.equal(fileURLToPath(audio.src), path.join(dir, "a", "b c#%", "take.wav"), JSON.stringify(c));
        assert.ok(Math.abs(audio.duration - 10) < 0.01, `duration ${audio.duration}`);
      });
    }
  },

  // 1280×800 pictures of the first view and of a zoomed one, kept in the
  // build directory; docs/review.png is the first.
  async screenshots() {
    const dir = workDir();
    const espeak = spawnSync("espeak-ng", ["--version"]);
    let name = "take.wav";
    if (!espeak.error && espeak.status === 0) {
      run("espeak-ng", ["-w", "speech.wav", "-g", "12", "Choose the threshold by eye and by ear. Listen to each pause. " +
          "Then tune, and copy the command."], dir);
      name = "speech.wav";
    } else {
      plantedTake(path.join(dir, name));
    }
    run(hushkit, ["review", "--threshold", "-40", "--min-silence", "0.15", "-o", "review.html", name], dir);
    await withPage(path.join(dir, "review.html"), async ({ page }) => {
      fs.mkdirSync(screenshotDir, { recursive: true });
      await page.screenshot({ path: path.join(screenshotDir, "review-first-view.png") });
      await page.click("#silences tbody tr:nth-child(2)");
      await page.evaluate(() => document.getElementById("audio").pause());
      await page.keyboard.press("+");
      await page.screenshot({ path: path.join(screenshotDir, "review-zoomed.png") });
      for (const f of ["review-first-view.png", "review-zoomed.png"]) {
        const png = fs.readFileSync(path.join(screenshotDir, f));
        assert.equal(png.readUInt32BE(16), 1280, f);
        assert.equal(png.readUInt32BE(20), 800, f);
      }
      console.log("screenshots in " + screenshotDir);
    });
  },
};

(async () => {
  if (!cases[caseName]) {
    console.error(`unknown case '${caseName}'; the cases are ${Object.keys(cases).join(", ")}`);
    process.exit(2);
  }
  try {
    await cases[caseName]();
    console.log(`${caseName}: passed`);
  } catch (e) {
    console.error(e && e.stack ? e.stack : e);
    process.exit(1);
  }
})();
