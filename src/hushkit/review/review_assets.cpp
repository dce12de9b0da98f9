#include "hushkit/review/review_assets.h"

namespace hush {

// One document with nothing outside it: no network, no external script,
// style or font. The script keeps to plain DOM and canvas.
const char* const kReviewPageTemplate = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; media-src 'self' data: file:; img-src data:">
<title>@NAME@ · hushkit review</title>
<style>
body { font: 14px/1.4 system-ui, sans-serif; margin: 12px 24px; color: #1d2330; background: #fff; }
h1 { font-size: 18px; margin: 0 0 4px; }
h2 { font-size: 15px; margin: 10px 0 4px; }
.summary, .options { margin: 0; font-family: ui-monospace, monospace; font-size: 13px; }
canvas { display: block; width: 100%; border: 1px solid #c9ced8; background: #fbfcfe; }
canvas:focus, button:focus, input:focus, select:focus, tr:focus { outline: 2px solid #2a6fdb; outline-offset: 1px; }
#overview { height: 96px; cursor: pointer; }
#detail { height: 170px; cursor: grab; touch-action: none; }
.toolbar { display: flex; gap: 6px; align-items: center; margin: 6px 0; flex-wrap: wrap; }
.toolbar label { margin-left: 8px; font-size: 13px; }
.toolbar .range { margin-left: 8px; font-family: ui-monospace, monospace; font-size: 12px; color: #4a5263; }
.panes { display: grid; grid-template-columns: minmax(320px, 1fr) minmax(320px, 1fr); gap: 20px; }
fieldset { border: 1px solid #c9ced8; padding: 6px 10px 10px; margin: 0; }
.field { display: flex; gap: 8px; align-items: center; margin: 4px 0; }
.field label { min-width: 130px; }
.field input[type=number] { width: 6em; }
.field input[type=range] { flex: 1; }
.mode { margin: 6px 0; padding: 4px 8px; border-radius: 3px; font-size: 13px; }
.mode.exact { background: #e6f2ea; color: #1c5a30; }
.mode.approx { background: #fdf0d8; color: #7a4d00; }
.command { display: flex; gap: 6px; align-items: center; margin: 4px 0; }
.command code { flex: 1; background: #f2f4f8; padding: 3px 6px; font-size: 12px; overflow-x: auto; white-space: nowrap; }
.tablebox { max-height: 320px; overflow-y: auto; border: 1px solid #c9ced8; }
table { border-collapse: collapse; width: 100%; font-family: ui-monospace, monospace; font-size: 13px; }
th, td { padding: 2px 8px; text-align: right; }
thead th { position: sticky; top: 0; background: #eef1f6; }
tbody tr { cursor: pointer; }
tbody tr:hover { background: #f3f6fb; }
tbody tr.selected { background: #dbe7fb; }
table.approx tbody td { color: #7a4d00; font-style: italic; }
audio { width: 100%; height: 36px; margin: 6px 0 0; }
.note { color: #4a5263; font-size: 12px; margin: 2px 0; }
</style>
</head>
<body>
<header>
<h1>hushkit review: @NAME@</h1>
<p class="summary" id="summary">@SUMMARY@</p>
<p class="options" id="run-options">run: @OPTIONS@</p>
</header>
<main>
<h2 id="overview-title">Overview</h2>
<canvas id="overview" tabindex="0" role="img" aria-labelledby="overview-title" aria-describedby="overview-help"></canvas>
<p class="note" id="overview-help">The whole take, each channel's exact lowest and highest value per column; silences shaded, the threshold drawn as lines. Click a shaded silence to play it, elsewhere to look there.</p>
<h2 id="detail-title">Detail</h2>
<div class="toolbar" role="toolbar" aria-label="Detail view">
<button type="button" id="zoom-in" aria-label="Zoom in (+)">+</button>
<button type="button" id="zoom-out" aria-label="Zoom out (-)">−</button>
<button type="button" id="zoom-all" aria-label="Show the whole take">Whole take</button>
<button type="button" id="play" aria-label="Play or pause (space)">Play</button>
<button type="button" id="prev" aria-label="Previous silence (p)">◀ Silence</button>
<button type="button" id="next" aria-label="Next silence (n)">Silence ▶</button>
<label for="scale">Levels</label>
<select id="scale" aria-describedby="scale-help"><option value="linear">Linear</option><option value="db">dB</option></select>
<label for="db-floor">dB floor</label>
<select id="db-floor" aria-describedby="scale-help"><option value="-60">−60 dB</option><option value="-80">−80 dB</option><option value="-100">−100 dB</option></select>
<span class="range" id="view-range" aria-live="polite"></span>
</div>
<canvas id="detail" tabindex="0" role="img" aria-label="Detail view: peaks per 10 ms window; drag to pan, the wheel or + and - to zoom"></canvas>
<audio id="audio" controls preload="auto" aria-label="The recording" src="@AUDIO@"></audio>
<p class="note" id="scale-help">Levels: linear in the value, or in dB, where the centre line is the floor and each lane's edge 0 dBFS, mirrored as in Audacity's Waveform (dB).</p>
<p class="note">Keys: n and p the next and previous silence, space play and pause, + and - zoom, arrows pan.</p>
<div class="panes">
<section aria-labelledby="tuning-title">
<h2 id="tuning-title">Tuning</h2>
<fieldset>
<legend>What counts as a silence</legend>
<div class="field"><label for="threshold-range">Threshold (dBFS)</label>
<input type="range" id="threshold-range" min="-100" max="0" step="0.5" aria-label="Threshold in dBFS, slider">
<input type="number" id="threshold" min="-100" max="0" step="0.5" aria-label="Threshold in dBFS"></div>
<div class="field"><label for="min-silence">Min silence (s)</label>
<input type="number" id="min-silence" min="0" step="0.05" aria-label="Shortest silence in seconds"></div>
<div class="field"><label for="hysteresis">Hysteresis (dB)</label>
<input type="number" id="hysteresis" min="0" step="0.5" aria-label="Hysteresis in dB: sound starts this far above the threshold"></div>
<div class="field"><label for="min-sound">Min sound (s)</label>
<input type="number" id="min-sound" min="0" step="0.01" aria-label="Shortest sound in seconds: shorter sound between silences joins them"></div>
<button type="button" id="reset" aria-label="Back to the options of the run">Back to the run's options</button>
</fieldset>
<p class="mode" id="mode" role="status" aria-live="polite"></p>
<div class="command"><code id="command-gaps"></code><button type="button" id="copy-gaps" aria-label="Copy the gaps command">Copy</button></div>
<div class="command"><code id="command-split"></code><button type="button" id="copy-split" aria-label="Copy the split command">Copy</button></div>
</section>
<section aria-labelledby="silences-title">
<h2 id="silences-title">Silences</h2>
<div class="toolbar">
<span id="count"></span>
<button type="button" id="export-labels" aria-label="Download the silences as Audacity labels">Audacity labels</button>
<button type="button" id="export-csv" aria-label="Download the silences as CSV">CSV</button>
</div>
<div class="tablebox"><table id="silences" aria-labelledby="silences-title">
<thead><tr><th scope="col">#</th><th scope="col">Start</th><th scope="col">End</th><th scope="col">Length</th></tr></thead>
<tbody></tbody></table></div>
</section>
</div>
</main>
<script type="application/json" id="review-data">@DATA@</script>
<script>
"use strict";
(function () {
  const data = JSON.parse(document.getElementById("review-data").textContent);
  const rate = data.sample_rate, frames = data.frames, run = data.run;
  const windowFrames = data.peaks.window_frames, lanes = data.peaks.lanes;
  // A window's code below -100 dBFS, digital zero too.
  const kBelowRange = 201;
  function bytesOf(base64) {
    const raw = atob(base64), out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) out[i] = raw.charCodeAt(i);
    return out;
  }
  const peaks = bytesOf(data.peaks.data);
  const windows = lanes > 0 ? peaks.length / lanes : 0;
  // With --measure rms, each peak window's RMS over every channel, as the
  // mean square it stands for (the middle of its 0.5 dB code); 0 for the
  // lowest code.
  const squares = data.rms
    ? Float64Array.from(bytesOf(data.rms.data), (k) => (k >= kBelowRange ? 0 : Math.pow(10, (-k / 2 + 0.25) / 10)))
    : null;
  const $ = (id) => document.getElementById(id);
  const audio = $("audio"), overview = $("overview"), detail = $("detail");
  // The options the page tunes come with the data, from the command line's
  // table: each has its name, its key in the run's values, its default, and
  // the field named after it (--min-silence: #min-silence).
  const options = data.options;
  const field = (option) => $(option.name.slice(2));
  const range = $("threshold-range");

  // h:mm:ss.mmm of a frame, rounded down to the millisecond, as gaps prints it.
  function clock(frame) {
    const ms = Math.floor(frame * 1000 / rate);
    const h = Math.floor(ms / 3600000), m = Math.floor(ms / 60000) % 60, s = Math.floor(ms / 1000) % 60;
    return h + ":" + String(m).padStart(2, "0") + ":" + String(s).padStart(2, "0") + "." +
           String(ms % 1000).padStart(3, "0");
  }
  // frame / rate with six decimals, halves away from zero, as gaps writes labels and CSV.
  function seconds6(frame) {
    const f = BigInt(frame), r = BigInt(rate);
    const micro = (f * 2000000n + r) / (2n * r);
    return (micro / 1000000n).toString() + "." + (micro % 1000000n).toString().padStart(6, "0");
  }
  // ⌈s × rate⌉ frames, a product within rounding of a whole number counting as it.
  function ceilFrames(s) {
    const p = s * rate, n = Math.round(p);
    const f = Math.abs(p - n) <= 1e-12 * Math.max(1, Math.abs(p)) ? n : Math.ceil(p);
    return f > 0 ? f : 0;
  }
  function number(text) { return String(Number(text)); }

  // The silences from the peak table, to the window: a window is quiet when
  // every lane's peak lies below the threshold, loud when some lane's peak is
  // at or above threshold + hysteresis. A silence starts at a quiet window
  // after sound (or at the start) and ends at the next loud window (or at the
  // end). Then, as the engine does, silences shorter than min-sound are
  // dropped (a zero crossing inside a word is no pause), those less than
  // min-sound apart joined, and those shorter than min-silence dropped.
  function peakStates(o) {
    const quietBelow = -2 * o.threshold_db, loudFrom = -2 * (o.threshold_db + o.hysteresis_db);
    const quiet = new Uint8Array(windows), loud = new Uint8Array(windows);
    for (let w = 0; w < windows; ++w) {
      let q = 1, l = 0;
      for (let lane = 0; lane < lanes; ++lane) {
        const k = peaks[w * lanes + lane];
        // level -k/2 < t  ⇔  k > -2t;  level ≥ b  ⇔  k ≤ -2b
        if (!(k > quietBelow)) q = 0;
        if (k <= loudFrom) l = 1;
      }
      quiet[w] = q;
      loud[w] = l;
    }
    return { quiet, loud };
  }
  // With --measure rms the same, window by window, on the run's rule: the
  // RMS of n consecutive peak windows (n the run's --window in them) is the
  // root of their mean square; a window is quiet when some such stretch
  // holding it lies below the threshold, loud when none holding it lies
  // below threshold + hysteresis.
  function rmsStates(o) {
    const n = Math.max(1, Math.min(windows, Math.round(Math.max(1, ceilFrames(run.window)) / windowFrames)));
    // 1 for each window that some stretch of n below `db` holds.
    function heldBelow(db) {
      const limit = Math.pow(10, db / 10), cover = new Int32Array(windows + 1);
      let sum = 0;
      for (let w = 0; w < windows; ++w) {
        sum += squares[w];
        if (w >= n) sum -= squares[w - n];
        if (w >= n - 1 && sum / n < limit) { cover[w - n + 1] += 1; cover[w + 1] -= 1; }
      }
      const out = new Uint8Array(windows);
      for (let w = 0, held = 0; w < windows; ++w) {
        held += cover[w];
        out[w] = held > 0 ? 1 : 0;
      }
      return out;
    }
    return { quiet: heldBelow(o.threshold_db), loud: heldBelow(o.threshold_db + o.hysteresis_db).map((b) => 1 - b) };
  }

  function tuned(o) {
    const { quiet, loud } = squares ? rmsStates(o) : peakStates(o);
    const runs = [];
    let start = -1;
    for (let w = 0; w < windows; ++w) {
      if (start < 0 && quiet[w]) start = w;
      else if (start >= 0 && loud[w]) { runs.push([start * windowFrames, Math.min(frames, w * windowFrames)]); start = -1; }
    }
    if (start >= 0) runs.push([start * windowFrames, frames]);
    const join = ceilFrames(o.min_sound), joined = [];
    for (const r of runs) {
      if (r[1] - r[0] < join) continue;
      const last = joined[joined.length - 1];
      if (last && r[0] < last[1] + join) last[1] = r[1];
      else joined.push([r[0], r[1]]);
    }
    const shortest = Math.max(1, ceilFrames(o.min_silence));
    return joined.filter((r) => r[1] - r[0] >= shortest);
  }

  const runThreshold = run.threshold_auto ? Math.round(run.threshold_db * 10) / 10 : run.threshold_db;
  // At the usual thresholds the linear view draws the threshold lines on the
  // centre line, so a page made at one below -30 dBFS opens in dB. The floor
  // starts 20 dB or more below such a threshold.
  const state = { silences: data.silences.map((r) => [r[0], r[1]]), exact: true, selected: -1,
                  view: [0, Math.max(1, frames)], shaded: [], stopAt: null, options: null,
                  scale: run.threshold_db < -30 ? "db" : "linear",  ///< how the lanes show levels: "linear" or "db"
                  floor: run.threshold_db < -60 ? -100 : -80 };     ///< dBFS at the centre line in the dB view

  function read() {
    const o = {};
    for (const option of options) o[option.key] = Number(field(option).value);
    return o;
  }
  // The run's own values, the threshold as the page shows it.
  const runOptions = {};
  for (const option of options) runOptions[option.key] = run[option.key];
  runOptions.threshold_db = runThreshold;
  function valid(o) {
    return options.every((option) => Number.isFinite(o[option.key]) && Number(field(option).min) <= o[option.key] &&
                                     (field(option).max === "" || o[option.key] <= Number(field(option).max)));
  }
  function atRun(o) {
    return options.every((option) => o[option.key] === runOptions[option.key]);
  }
  function commandLine(verb, o, exact) {
    let words = ["hushkit", verb];
    for (const option of options) {
      const value = o[option.key];
      if (option.key === "threshold_db" && exact && run.threshold_auto) words.push(option.name, "auto");
      else if (option.always || value !== option.default) words.push(option.name, number(value));
    }
    if (run.measure === "rms") words.push("--measure", "rms", "--window", number(run.window));
    return words.concat([data.command_path]).join(" ");
  }

  function recompute() {
    const o = read();
    for (const option of options) field(option).setAttribute("aria-invalid", valid(o) ? "false" : "true");
    if (!valid(o)) return;
    state.options = o;
    state.exact = atRun(o);
    state.silences = state.exact ? data.silences.map((r) => [r[0], r[1]]) : tuned(o);
    state.selected = -1;
    const mode = $("mode");
    mode.className = "mode " + (state.exact ? "exact" : "approx");
    mode.textContent = state.exact
      ? "Exact silences of the run that made this page."
      : "Approximate silences, to the " + (1000 * windowFrames / rate).toFixed(0) +
        " ms window, computed in the page; run the command below for exact ones.";
    $("command-gaps").textContent = commandLine("gaps", o, state.exact);
    $("command-split").textContent = commandLine("split", o, state.exact);
    renderTable();
    draw();
  }

  function renderTable() {
    const table = $("silences"), body = table.tBodies[0];
    table.className = state.exact ? "exact" : "approx";
    const rows = document.createDocumentFragment();
    state.silences.forEach((r, i) => {
      const tr = document.createElement("tr");
      tr.tabIndex = 0;
      tr.dataset.index = String(i);
      tr.dataset.startFrame = String(r[0]);
      tr.dataset.endFrame = String(r[1]);
      tr.setAttribute("aria-label", "Silence " + (i + 1) + " from " + clock(r[0]) + " to " + clock(r[1]) + "; Enter plays it");
      for (const text of [String(i + 1), clock(r[0]), clock(r[1]), clock(r[1] - r[0])]) {
        const td = document.createElement("td");
        td.textContent = text;
        tr.appendChild(td);
      }
      rows.appendChild(tr);
    });
    body.replaceChildren(rows);
    $("count").textContent = state.silences.length + (state.silences.length === 1 ? " silence" : " silences") +
                             (state.exact ? " (exact)" : " (approximate)");
  }

  // Drawing.
  function fit(canvas) {
    const ratio = window.devicePixelRatio || 1, w = canvas.clientWidth, h = canvas.clientHeight;
    if (canvas.width !== Math.round(w * ratio) || canvas.height !== Math.round(h * ratio)) {
      canvas.width = Math.round(w * ratio);
      canvas.height = Math.round(h * ratio);
    }
    const g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, w, h);
    return { g, w, h };
  }
  // What the waveforms draw, in one place: for each lane, per column, the
  // lowest and highest value as a signed fraction of full scale, or null
  // where the column holds no frame. The overview reads the envelope, exact
  // per column; the detail view reads the tuning table, whose windows hold
  // a level each (a magnitude, drawn mirrored about the centre line). A
  // table of another window measure, such as RMS, in the same codes would
  // stand in for `levelTable`, and the scales would draw it unchanged.
  const levelTable = {
    windowFrames, lanes, windows,
    // The highest level in dBFS of windows [w0, w1) in lane l, or null when
    // all lie below the table's range. Tight on the bytes: a whole hour's
    // windows pass here on each frame of playback.
    highest(l, w0, w1) {
      let k = kBelowRange;
      for (let i = w0 * lanes + l, end = w1 * lanes; i < end; i += lanes) if (peaks[i] < k) k = peaks[i];
      return k >= kBelowRange ? null : -k / 2;
    },
  };
  const drawn = {
    overviewCache: null,
    overview() {
      if (!this.overviewCache) {
        const env = data.envelope;
        this.overviewCache = env.lanes.map((lane) => {
          const out = [];
          for (let c = 0; c < env.columns; ++c) {
            out.push(lane.min[c] === null ? null : [lane.min[c] / env.scale, lane.max[c] / env.scale]);
          }
          return out;
        });
      }
      return this.overviewCache;
    },
    // Frames [from, to) of lane l in `columns` columns: the highest level of
    // the windows each column meets.
    detail(l, from, to, columns) {
      const t = levelTable, out = [], span = to - from;
      for (let x = 0; x < columns; ++x) {
        const f0 = from + span * x / columns, f1 = from + span * (x + 1) / columns;
        const w0 = Math.max(0, Math.floor(f0 / t.windowFrames));
        const w1 = Math.min(t.windows, Math.max(w0 + 1, Math.ceil(f1 / t.windowFrames)));
        const top = w0 < t.windows ? t.highest(l, w0, w1) : null;
        if (top === null) { out.push(null); continue; }
        const m = Math.pow(10, top / 20);
        out.push([-m, m]);
      }
      return out;
    },
  };

  // How a lane shows a level: as a signed fraction of its half height, the
  // centre line 0 and the lane's edge 1. Linear: the value itself. dB, as
  // Audacity's "Waveform (dB)": linear in dBFS from the floor (the centre
  // line; anything below it lies on it) to 0 dBFS (the edge), mirrored for
  // negative values. Each scale also names its ticks for the vertical axis.
  const scales = {
    linear: {
      ofDb: (db) => Math.min(1, Math.pow(10, db / 20)),
      ofValue: (v) => Math.max(-1, Math.min(1, v)),
      ticks(half) {
        const list = [{ at: 1, text: "1.0" }];
        if (half * 0.5 >= 14) list.push({ at: 0.5, text: "0.5" });
        return list;
      },
    },
    db: {
      ofDb: (db) => Math.max(0, Math.min(1, (db - state.floor) / -state.floor)),
      ofValue(v) { return v === 0 ? 0 : Math.sign(v) * this.ofDb(20 * Math.log10(Math.abs(v))); },
      ticks(half) {
        const range = -state.floor, step = [10, 20, 30, 40, 50].find((s) => half * s / range >= 14) || range;
        const list = [];
        for (let db = 0; db > state.floor + 1e-9; db -= step) list.push({ at: (db - state.floor) / range, text: db === 0 ? "0 dB" : String(db) });
        return list;
      },
    },
  };
  function scale() { return scales[state.scale]; }

  // The threshold, and the level sound starts from when hysteresis parts them, in dBFS.
  function thresholdLevels() {
    const o = state.options || read(), list = [o.threshold_db];
    if (o.hysteresis_db > 0) list.push(o.threshold_db + o.hysteresis_db);
    return list;
  }
  function shade(g, x0, x1, h, exact) {
    g.fillStyle = exact ? "rgba(60, 150, 90, 0.22)" : "rgba(230, 150, 20, 0.25)";
    g.fillRect(x0, 0, Math.max(1, x1 - x0), h);
  }
  // Each column's band, from its lowest to its highest value; at least a
  // pixel high, so that a quiet column still shows on the centre line.
  function drawBands(g, columns, width, top, laneHeight) {
    const s = scale(), mid = top + laneHeight / 2, half = laneHeight / 2, n = columns.length;
    g.fillStyle = "#2b4c7e";
    columns.forEach((band, c) => {
      if (band === null) return;
      const x = c / n * width, x1 = (c + 1) / n * width;
      const y0 = mid - s.ofValue(band[1]) * half, y1 = mid - s.ofValue(band[0]) * half;
      g.fillRect(x, y0, Math.max(1, x1 - x), Math.max(1, y1 - y0));
    });
  }
  // The threshold lines, on whole pixels so that they stay sharp.
  function drawLevels(g, w, laneTop, laneHeight) {
    const s = scale(), mid = laneTop + laneHeight / 2, half = laneHeight / 2;
    thresholdLevels().forEach((db, i) => {
      g.strokeStyle = i === 0 ? "rgba(200, 40, 40, 0.8)" : "rgba(200, 40, 40, 0.4)";
      g.setLineDash(i === 0 ? [] : [4, 3]);
      const h = s.ofDb(db) * half;
      for (const y of [Math.round(mid - h), Math.round(mid + h)]) {
        g.beginPath(); g.moveTo(0, y + 0.5); g.lineTo(w, y + 0.5); g.stroke();
      }
    });
    g.setLineDash([]);
  }
  // The vertical axis at the lane's left: ticks in both halves, labels in
  // the upper one, on a pale ground so that they read over the waveform.
  function drawLevelAxis(g, laneTop, laneHeight) {
    const mid = laneTop + laneHeight / 2, half = laneHeight / 2;
    g.strokeStyle = "#9aa3b2"; g.fillStyle = "#4a5263"; g.font = "10px system-ui, sans-serif"; g.textBaseline = "middle";
    for (const tick of scale().ticks(half)) {
      for (const y of [Math.round(mid - tick.at * half), Math.round(mid + tick.at * half)]) {
        g.beginPath(); g.moveTo(0, y + 0.5); g.lineTo(4, y + 0.5); g.stroke();
      }
      const y = Math.max(laneTop + 6, mid - tick.at * half), width = g.measureText(tick.text).width;
      g.fillStyle = "rgba(251, 252, 254, 0.85)";
      g.fillRect(5, y - 6, width + 2, 12);
      g.fillStyle = "#4a5263";
      g.fillText(tick.text, 6, y);
    }
    g.textBaseline = "alphabetic";
  }
  function drawOverview() {
    const { g, w, h } = fit(overview), lanesDrawn = drawn.overview(), laneHeight = h / Math.max(1, lanesDrawn.length);
    const span = Math.max(1, frames);
    state.shaded = [];
    for (const r of state.silences) {
      shade(g, r[0] / span * w, r[1] / span * w, h, state.exact);
      state.shaded.push([r[0], r[1]]);
    }
    lanesDrawn.forEach((columns, l) => {
      drawBands(g, columns, w, l * laneHeight, laneHeight);
      drawLevels(g, w, l * laneHeight, laneHeight);
    });
    g.strokeStyle = "rgba(42, 111, 219, 0.9)";
    g.lineWidth = 2;
    g.strokeRect(state.view[0] / span * w, 1, Math.max(2, (state.view[1] - state.view[0]) / span * w), h - 2);
    g.lineWidth = 1;
    cursor(g, 0, span, w, h);
  }
  function cursor(g, from, to, w, h) {
    const at = audio.currentTime * rate;
    if (!(at >= from && at <= to)) return;
    const x = (at - from) / (to - from) * w;
    g.strokeStyle = "#d11";
    g.beginPath(); g.moveTo(x, 0); g.lineTo(x, h); g.stroke();
  }
  const tickSteps = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600,
                     900, 1800, 3600, 7200, 18000, 36000];
  function tickLabel(t, step) {
    const decimals = step < 0.01 ? 3 : step < 0.1 ? 2 : step < 1 ? 1 : 0;
    const whole = Math.floor(t + 1e-9), h = Math.floor(whole / 3600), m = Math.floor(whole / 60) % 60;
    let s = (t - h * 3600 - m * 60).toFixed(decimals);
    if (Number(s) < 10) s = "0" + s;
    return (h > 0 ? h + ":" + String(m).padStart(2, "0") : String(m)) + ":" + s;
  }
  function drawDetail() {
    const { g, w, h } = fit(detail), axis = 18, plotHeight = h - axis, laneHeight = plotHeight / Math.max(1, lanes);
    const [from, to] = state.view, span = to - from;
    for (const r of state.silences) {
      if (r[1] <= from || r[0] >= to) continue;
      shade(g, (r[0] - from) / span * w, (r[1] - from) / span * w, plotHeight, state.exact);
    }
    const columns = Math.max(1, Math.floor(w));
    for (let l = 0; l < lanes; ++l) {
      drawBands(g, drawn.detail(l, from, to, columns), columns, l * laneHeight, laneHeight);
      drawLevels(g, w, l * laneHeight, laneHeight);
      drawLevelAxis(g, l * laneHeight, laneHeight);
    }
    const seconds = span / rate, step = tickSteps.find((s) => seconds / s <= w / 90) || 36000;
    g.fillStyle = "#4a5263"; g.strokeStyle = "#9aa3b2"; g.font = "11px system-ui, sans-serif";
    g.beginPath(); g.moveTo(0, plotHeight + 0.5); g.lineTo(w, plotHeight + 0.5); g.stroke();
    for (let t = Math.ceil(from / rate / step - 1e-9) * step; t <= to / rate + 1e-9; t += step) {
      const x = (t * rate - from) / span * w;
      g.beginPath(); g.moveTo(x, plotHeight); g.lineTo(x, plotHeight + 4); g.stroke();
      g.fillText(tickLabel(t, step), Math.min(Math.max(0, x + 2), w - 60), h - 4);
    }
    cursor(g, from, to, w, plotHeight);
    $("view-range").textContent = clock(Math.max(0, from)) + " – " + clock(Math.min(frames, to));
  }
  function draw() { drawOverview(); drawDetail(); }

  // The view: zoom about a frame, pan, show a span.
  const shortestView = Math.max(2, rate * 0.01);
  function setView(a, b) {
    const total = Math.max(1, frames);
    let span = Math.min(total, Math.max(shortestView, b - a));
    a = Math.min(Math.max(0, a), total - span);
    state.view = [a, a + span];
    draw();
  }
  function zoom(factor, about) {
    const [a, b] = state.view, at = about === undefined ? (a + b) / 2 : about, span = (b - a) / factor;
    setView(at - (at - a) / factor, at - (at - a) / factor + span);
  }
  function pan(fraction) {
    const [a, b] = state.view, d = (b - a) * fraction;
    setView(a + d, b + d);
  }

  // Playback.
  function playSpan(i) {
    const r = state.silences[i];
    if (!r) return;
    select(i);
    const from = Math.max(0, r[0] / rate - 1), to = Math.min(frames / rate, r[1] / rate + 1);
    setView(from * rate, to * rate);
    state.stopAt = to;
    audio.currentTime = from;
    const started = audio.play();
    if (started && started.catch) started.catch(() => {});
  }
  function select(i) {
    state.selected = i;
    const body = $("silences").tBodies[0];
    for (const tr of body.querySelectorAll("tr.selected")) tr.classList.remove("selected");
    const tr = body.rows[i];
    if (tr) { tr.classList.add("selected"); tr.scrollIntoView({ block: "nearest" }); }
  }
  function step(direction) {
    const n = state.silences.length;
    if (n === 0) return;
    let i = state.selected;
    if (i < 0) {
      const at = audio.currentTime * rate;
      i = direction > 0 ? state.silences.findIndex((r) => r[0] >= at) : -1;
      if (direction < 0) for (let j = 0; j < n; ++j) if (state.silences[j][1] <= at) i = j;
      if (i < 0) i = direction > 0 ? n - 1 : 0;
    } else {
      i = Math.min(n - 1, Math.max(0, i + direction));
    }
    playSpan(i);
  }
  function toggle() {
    if (audio.paused) {
      state.stopAt = null;
      const started = audio.play();
      if (started && started.catch) started.catch(() => {});
    } else {
      audio.pause();
    }
  }
  function tick() {
    if (state.stopAt !== null && audio.currentTime >= state.stopAt) { audio.pause(); state.stopAt = null; }
    draw();
    if (!audio.paused) requestAnimationFrame(tick);
  }
  audio.addEventListener("play", () => { $("play").textContent = "Pause"; requestAnimationFrame(tick); });
  audio.addEventListener("pause", () => { $("play").textContent = "Play"; draw(); });
  audio.addEventListener("seeked", draw);

  // Regions of a canvas under the pointer.
  function silenceAt(frame) { return state.silences.findIndex((r) => frame >= r[0] && frame < r[1]); }
  overview.addEventListener("click", (e) => {
    const frame = e.offsetX / overview.clientWidth * frames, i = silenceAt(frame);
    if (i >= 0) { playSpan(i); return; }
    const span = state.view[1] - state.view[0];
    setView(frame - span / 2, frame + span / 2);
  });
  let drag = null;
  detail.addEventListener("pointerdown", (e) => {
    drag = { x: e.clientX, view: state.view.slice(), moved: false };
    detail.setPointerCapture(e.pointerId);
    detail.style.cursor = "grabbing";
  });
  detail.addEventListener("pointermove", (e) => {
    if (!drag) return;
    const dx = e.clientX - drag.x;
    if (Math.abs(dx) > 2) drag.moved = true;
    const d = -dx / detail.clientWidth * (drag.view[1] - drag.view[0]);
    setView(drag.view[0] + d, drag.view[1] + d);
  });
  detail.addEventListener("pointerup", (e) => {
    const moved = drag && drag.moved;
    drag = null;
    detail.style.cursor = "grab";
    if (moved) return;
    const frame = state.view[0] + e.offsetX / detail.clientWidth * (state.view[1] - state.view[0]);
    const i = silenceAt(frame);
    if (i >= 0) playSpan(i);
  });
  detail.addEventListener("wheel", (e) => {
    e.preventDefault();
    const about = state.view[0] + e.offsetX / detail.clientWidth * (state.view[1] - state.view[0]);
    zoom(e.deltaY < 0 ? 1.5 : 1 / 1.5, about);
  }, { passive: false });

  $("zoom-in").addEventListener("click", () => zoom(2));
  $("zoom-out").addEventListener("click", () => zoom(0.5));
  $("zoom-all").addEventListener("click", () => setView(0, frames));
  $("play").addEventListener("click", toggle);
  $("prev").addEventListener("click", () => step(-1));
  $("next").addEventListener("click", () => step(1));
  const body = $("silences").tBodies[0];
  body.addEventListener("click", (e) => {
    const tr = e.target.closest("tr");
    if (tr) playSpan(Number(tr.dataset.index));
  });
  body.addEventListener("keydown", (e) => {
    const tr = e.target.closest("tr");
    if (tr && e.key === "Enter") { e.preventDefault(); playSpan(Number(tr.dataset.index)); }
  });

  document.addEventListener("keydown", (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const t = e.target, tag = t && t.tagName;
    if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT") return;
    if ((tag === "BUTTON" || tag === "AUDIO") && (e.key === " " || e.key === "Enter")) return;
    let done = true;
    switch (e.key) {
      case "n": step(1); break;
      case "p": step(-1); break;
      case " ": toggle(); break;
      case "+": case "=": zoom(2); break;
      case "-": case "_": zoom(0.5); break;
      case "ArrowLeft": if (t === detail || t === overview) pan(-0.25); else done = false; break;
      case "ArrowRight": if (t === detail || t === overview) pan(0.25); else done = false; break;
      default: done = false;
    }
    if (done) e.preventDefault();
  });

  // Tuning.
  function setControls(o) {
    for (const option of options) field(option).value = String(o[option.key]);
    range.value = String(o.threshold_db);
  }
  const thresholdField = $("threshold");
  range.addEventListener("input", () => { thresholdField.value = range.value; recompute(); });
  thresholdField.addEventListener("input", () => {
    if (thresholdField.value !== "") range.value = thresholdField.value;
    recompute();
  });
  for (const option of options) {
    if (field(option) !== thresholdField) field(option).addEventListener("input", recompute);
  }
  $("reset").addEventListener("click", () => {
    setControls(runOptions);
    recompute();
  });

  function copy(id) {
    const text = $(id).textContent;
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(text).catch(() => {});
    } else {
      const range = document.createRange();
      range.selectNodeContents($(id));
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      document.execCommand("copy");
    }
  }
  $("copy-gaps").addEventListener("click", () => copy("command-gaps"));
  $("copy-split").addEventListener("click", () => copy("command-split"));

  // Exports, made in the page.
  const stem = data.name.lastIndexOf(".") > 0 ? data.name.slice(0, data.name.lastIndexOf(".")) : data.name;
  function download(name, type, text) {
    const url = URL.createObjectURL(new Blob([text], { type }));
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }
  function csvField(text) { return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text; }
  $("export-labels").addEventListener("click", () => {
    download(stem + "-silences.txt", "text/plain",
             state.silences.map((r, i) => seconds6(r[0]) + "\t" + seconds6(r[1]) + "\tgap " + (i + 1) + "\n").join(""));
  });
  $("export-csv").addEventListener("click", () => {
    const path = csvField(data.name);
    download(stem + "-silences.csv", "text/csv", "path,start_frame,end_frame,start,end\n" +
             state.silences.map((r) => [path, r[0], r[1], seconds6(r[0]), seconds6(r[1])].join(",") + "\n").join(""));
  });

  // The level scale.
  const scaleControl = $("scale"), floorControl = $("db-floor");
  scaleControl.value = state.scale;
  floorControl.value = String(state.floor);
  scaleControl.addEventListener("change", () => { state.scale = scaleControl.value; draw(); });
  floorControl.addEventListener("change", () => { state.floor = Number(floorControl.value); draw(); });

  window.addEventListener("resize", draw);
  setControls(runOptions);
  recompute();
  // For tests and scripts: the state, and when the page became usable.
  window.hushReview = { state, data, peaks, tuned, setView, zoom, readyAt: performance.now() };
  document.documentElement.dataset.ready = "true";
})();
</script>
</body>
</html>
)page";

}  // namespace hush
