// The output of a setting over a large sound, filtered a window at a time
// through a module of its own (windows.js) rather than held whole: the
// filter pass over every window finds where plim would stop and keeps a
// small envelope for wide views; samples, columns, pieces of the file to
// download and the figures' parts are then filtered again where asked.
import { BLOCK_SIZE } from "../common/blocks.js";
import { filterRuns } from "../common/filter_runs.js";
import { mendPositions } from "../common/click_mend.js";
import { windowsOver, windowAround, windowOf, WINDOW_BLOCKS } from "../common/windows.js";
import { columnFrom, columnsOver } from "../common/columns.js";
import { addOutputPart, figuresWithClicks } from "../common/figures.js";
import { coreSums, NEAR } from "../common/slice_figures.js";
import { emptyPart, addPart } from "../common/figure_table.js";

// The frames of one envelope bucket: its least and greatest output byte a
// channel, 2 bytes for 256 frames. Window cores start at multiples of it.
export const BUCKET = 256;

// How many exact buckets (about column edges) are kept for a setting, so
// that a view drawn again needs no filtering.
const KEPT_BUCKETS = 1 << 16;

// Filters `streams`, each from a run's start, through the setting in the
// window module `work`: their outputs, as views of the module's memory
// (valid until the next filtering), or the program's words.
function filterStreams(work, streams, { runs, mend, clickMend }) {
  if (!work.load(streams)) throw new Error("there is no room for a window of the sound");
  const message = filterRuns(work, runs, null, mend, clickMend);
  return message ? { message } : { outputs: work.filtered() };
}

// Window `w` of `inputs` (the channels asked) filtered: its outputs over
// the whole window.
const filterWindow = (work, inputs, w, setting) => filterStreams(work, windowOf(inputs, w), setting);

// The window's core of each output.
const coresOf = (outputs, w) => outputs.map((s) => s.subarray(w.from - w.at, w.to - w.at));

// The setting's filter pass over every window of `inputs`: { message }
// where plim would stop, else the setting as the other calls take it, with
// its envelope, and the exact buckets that the edges of the columns of
// `views` ({ channel, from, to, count }, the views last drawn) cut, so
// that a view drawn again after a change of setting needs no filtering.
// `progress(done, total)` is told after each window; at most `kept` exact
// buckets are kept at a time. `clickMend` is the mend of clicks after the
// runs (click_mend.js), or null.
/** @param {{ views?: any[], kept?: number, clickMend?: import("../common/click_mend.js").ClickMend | null }} [options] */
export function filterPass(work, inputs, runs, mend, progress, options = {}) {
  const { views = [], kept = KEPT_BUCKETS, clickMend = null } = options;
  const frames = inputs[0].length;
  const setting = { runs, mend, clickMend, frames, exact: new Map(), kept };
  const buckets = Math.ceil(frames / BUCKET);
  setting.envelope = inputs.map(() => new Uint8Array(2 * buckets));
  const cuts = views.map((v) => ({ channel: v.channel, buckets: cutBuckets(v.from, v.to, v.count), next: 0 }));
  for (const w of windowsOver(frames, 0, frames)) {
    const { message, outputs } = filterWindow(work, inputs, w, setting);
    if (message) return { message };
    for (const cut of cuts) keepCutBuckets(setting, outputs[cut.channel], cut, w);
    inputs.forEach((_, c) => keepEnvelope(work, setting.envelope[c], c, w));
    if (progress) progress(w.to, frames);
  }
  return { setting };
}

// The key of channel `c`'s bucket `b` in the setting's exact buckets.
const bucketKey = (setting, c, b) => c * setting.envelope[0].length + b;

// The samples of bucket `b` from `output`, filtered over window `w`.
const bucketOf = (setting, output, w, b) => output.slice(b * BUCKET - w.at, Math.min(setting.frames, (b + 1) * BUCKET) - w.at);

// Keeps the buckets of `cut` within window `w`'s core, from its output.
function keepCutBuckets(setting, output, cut, w) {
  const { buckets, channel } = cut;
  while (cut.next < buckets.length && buckets[cut.next] * BUCKET < w.to) {
    const b = buckets[cut.next++];
    if (setting.exact.size < setting.kept) setting.exact.set(bucketKey(setting, channel, b), bucketOf(setting, output, w, b));
  }
}

// Each bucket of window `w`'s core, channel `c`, from the module's columns
// of its filtered copy, whose pairs of bytes are the envelope's own.
function keepEnvelope(work, envelope, c, w) {
  const from = w.from - w.at;
  const whole = Math.floor((w.to - w.from) / BUCKET);
  const first = w.from / BUCKET;
  if (whole > 0) envelope.set(work.columnBytes(true, c, from, from + whole * BUCKET, whole), 2 * first);
  if ((w.to - w.from) % BUCKET !== 0) envelope.set(work.columnBytes(true, c, from + whole * BUCKET, w.to - w.at, 1), 2 * (first + whole));
}

// The output of channels `channels` over frames [from, to), one array a
// channel, filtered window by window.
export function outputFrames(work, inputs, setting, channels, from, to) {
  const outputs = channels.map(() => new Uint8Array(to - from));
  const chosen = channels.map((c) => inputs[c]);
  for (const w of windowsOver(setting.frames, from, to)) {
    const { outputs: got } = filterWindow(work, chosen, w, setting);
    coresOf(got, w).forEach((core, k) => outputs[k].set(core, w.from - from));
  }
  return outputs;
}

// The pieces of the filtered file: `head`, the frames a window at a time
// (interleaved again for stereo), `tail`.
export function* outputPieces(work, inputs, setting, head, tail, interleave) {
  yield head;
  for (const w of windowsOver(setting.frames, 0, setting.frames)) yield windowOutput(work, inputs, setting, w, interleave);
  yield tail;
}

// Window `w`'s frames of the filtered file, interleaved again for stereo.
function windowOutput(work, inputs, setting, w, interleave) {
  const { outputs } = filterWindow(work, inputs, w, setting);
  return interleave(coresOf(outputs, w), 0, w.to - w.from);
}

// Piece `at` of those outputPieces gives, made alone, and whether it is
// the last: a file written a piece at a time asks for each in turn,
// whatever else was asked of `work` between them.
export function outputPiece(work, inputs, setting, head, tail, interleave, at) {
  const windows = windowsOver(setting.frames, 0, setting.frames);
  if (at === 0) return { piece: head, last: false };
  if (at > windows.length) return { piece: tail, last: true };
  return { piece: windowOutput(work, inputs, setting, windows[at - 1], interleave), last: false };
}

// The samples the mend of clicks takes in each of `inputs` under `rule`,
// as over the whole stream: each window's own, found with its margins,
// those in its core kept.
export function windowPositions(inputs, rule) {
  return inputs.map((x) => {
    const parts = windowsOver(x.length, 0, x.length).map((w) => {
      const own = mendPositions(x.subarray(w.at, w.end), rule).filter((p) => p >= w.from - w.at && p < w.to - w.at);
      return own.map((p) => p + w.at);
    });
    const whole = new Int32Array(parts.reduce((sum, p) => sum + p.length, 0));
    let at = 0;
    for (const p of parts) {
      whole.set(p, at);
      at += p.length;
    }
    return whole;
  });
}

// The frames filtered through the window module at a time: a window's.
const BATCH_FRAMES = (WINDOW_BLOCKS + 3) * BLOCK_SIZE;

// The windows through which buckets `buckets` (in order) are filtered,
// each with its buckets: those close together through one window.
function windowGroups(setting, buckets) {
  const span = WINDOW_BLOCKS * BLOCK_SIZE;
  const end = (b) => Math.min(setting.frames, (b + 1) * BUCKET);
  const groups = [];
  for (let i = 0; i < buckets.length;) {
    let j = i;
    while (j + 1 < buckets.length && end(buckets[j + 1]) - buckets[i] * BUCKET <= span) j++;
    groups.push({ w: windowAround(setting.frames, buckets[i] * BUCKET, end(buckets[j])), buckets: buckets.slice(i, j + 1) });
    i = j + 1;
  }
  return groups;
}

// The exact output of channel `c`'s buckets `needed` (in order), their
// windows through the module a batch at a time, each a stream of its own;
// kept in the setting's map for the next view.
function exactBuckets(work, inputs, setting, c, needed) {
  const key = (b) => bucketKey(setting, c, b);
  let missing = needed.filter((b) => !setting.exact.has(key(b)));
  if (setting.exact.size + missing.length > setting.kept) {
    setting.exact.clear();
    missing = needed;
  }
  const groups = windowGroups(setting, missing);
  const size = ({ w }) => w.end - w.at;
  for (let g = 0; g < groups.length;) {
    let h = g;
    let frames = size(groups[g]);
    while (h + 1 < groups.length && frames + size(groups[h + 1]) <= BATCH_FRAMES) frames += size(groups[++h]);
    const batch = groups.slice(g, h + 1);
    const { outputs } = filterStreams(
      work,
      batch.map(({ w }) => inputs[c].subarray(w.at, w.end)),
      setting,
    );
    batch.forEach(({ w, buckets }, k) => {
      for (const b of buckets) setting.exact.set(key(b), bucketOf(setting, outputs[k], w, b));
    });
    g = h + 1;
  }
  return (b) => setting.exact.get(key(b));
}

// The buckets whose samples a column's edges cut, in order.
function cutBuckets(from, to, count) {
  const cut = new Set();
  for (let k = 0; k < count; k++) {
    const a = columnFrom(k, from, to, count);
    for (const [bucket] of columnParts(a, Math.max(a + 1, columnFrom(k + 1, from, to, count))).cuts) cut.add(bucket);
  }
  return [...cut].sort((x, y) => x - y);
}

// The parts of column [a, b) that the envelope gives, the whole buckets
// [start, stop), and the cut buckets' parts, each [bucket, from, to).
function columnParts(a, b) {
  const first = Math.floor(a / BUCKET);
  if (first === Math.floor((b - 1) / BUCKET) && (a % BUCKET !== 0 || b % BUCKET !== 0)) {
    return { start: 0, stop: 0, cuts: [[first, a, b]] };
  }
  const start = Math.ceil(a / BUCKET);
  const stop = Math.floor(b / BUCKET);
  const cuts = [];
  if (start > first) cuts.push([first, a, start * BUCKET]);
  if (b % BUCKET !== 0) cuts.push([stop, stop * BUCKET, b]);
  return { start, stop, cuts };
}

// The output's columns of channel `c`, frames [from, to), as the module's
// columns over a whole filtered copy give them: each column's whole
// buckets from the envelope, and the parts of the buckets its edges cut
// from their exact samples, where the envelope shows a cut bucket going
// beyond the whole ones' least or greatest byte (a wide column's seldom
// does, so that a whole-file view filters little).
export function outputColumns(work, inputs, setting, c, from, to, count) {
  const envelope = setting.envelope[c];
  const columns = [];
  const needed = new Set();
  for (let k = 0; k < count; k++) {
    const a = columnFrom(k, from, to, count);
    const { start, stop, cuts } = columnParts(a, Math.max(a + 1, columnFrom(k + 1, from, to, count)));
    let least = 255;
    let most = 0;
    for (let bucket = start; bucket < stop; bucket++) {
      if (envelope[2 * bucket] < least) least = envelope[2 * bucket];
      if (envelope[2 * bucket + 1] > most) most = envelope[2 * bucket + 1];
    }
    const beyond = cuts.filter(([bucket]) => envelope[2 * bucket] < least || envelope[2 * bucket + 1] > most);
    for (const [bucket] of beyond) needed.add(bucket);
    columns.push({ least, most, cuts: beyond });
  }
  const exact = exactBuckets(
    work,
    inputs,
    setting,
    c,
    [...needed].sort((x, y) => x - y),
  );
  let k = 0;
  return columnsOver(from, to, count, (a, b, pair) => {
    let { least, most } = columns[k];
    for (const [bucket, start, stop] of columns[k++].cuts) {
      const s = exact(bucket);
      for (let i = start - bucket * BUCKET; i < stop - bucket * BUCKET; i++) {
        if (s[i] < least) least = s[i];
        if (s[i] > most) most = s[i];
      }
    }
    pair[0] = least;
    pair[1] = most;
  });
}

// The first index of the clicks (in order) at or after frame `at`.
function firstAtOrAfter(clicks, at) {
  let low = 0;
  let high = clicks.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (clicks[middle] < at) low = middle + 1;
    else high = middle;
  }
  return low;
}

// The work of a step of the figures before the calls that came meanwhile
// are let in.
const STEP_MS = 20;

// The figures of the setting against `inputs`, `prepared` (prepareInSteps)
// under its click rule, as figures.js's measurePrepared gives them over a whole
// filtered copy: each window's part added into the whole's, channel by
// channel, in measurePrepared's order (click by click), so that the
// estimate is the same to the last bit, and each click's departure kept
// for its left flag. `between()` is awaited every STEP_MS; null where
// `wanted()` turns false meanwhile.
export async function settingFigures(work, inputs, setting, prepared, between, wanted) {
  const part = addPart(emptyPart(), prepared.part);
  const most = prepared.channels.map(({ clicks }) => new Float64Array(clicks.length));
  let stepStart = performance.now();
  for (let c = 0; c < inputs.length; c++) {
    const { clicks } = prepared.channels[c];
    for (const w of windowsOver(setting.frames, 0, setting.frames)) {
      const first = firstAtOrAfter(clicks, w.from);
      const shifted = (a, b) => clicks.slice(a, b).map((i) => i - w.at);
      const near = shifted(firstAtOrAfter(clicks, w.from - NEAR), firstAtOrAfter(clicks, w.to + NEAR));
      const own = shifted(first, firstAtOrAfter(clicks, w.to));
      const [from, to] = [w.from - w.at, w.to - w.at];
      filterWindow(work, [inputs[c]], w, setting);
      addOutputPart(
        part,
        work.filtered(),
        windowOf([inputs[c]], w),
        [{ near, own }],
        from,
        to,
        () => coreSums(work, 0, from, to),
        (_, k, m) => {
          most[c][first + k] = m;
        },
      );
      if (performance.now() - stepStart > STEP_MS) {
        await between();
        if (!wanted()) return null;
        stepStart = performance.now();
      }
    }
  }
  return figuresWithClicks(part, prepared, most);
}
