// The figures of a setting (figures.js) worked out in parts, one part for
// each slice of whole blocks of the sound, and the parts added into the
// figures of the whole: the pool's workers each hold a slice, not the
// sound. A slice is held with a margin either side (a block, or up to the
// stream's end), so that the clicks near its edges, and the output about
// them, are those of the whole file; each sample, pair of samples and click
// counts in the one slice whose core [from, to) holds it (a pair (i − 1, i)
// where i is). Every sum is of whole numbers but the clicks' leftovers, so
// that the figures are those of the whole file to the last digit shown.
import { findClicks, estimatedSnr, leftOfClick, clickSums, clickCross, LEVEL_REACH, SNR_REACH } from "./figures.js";

// The reach of a click's neighbourhood into the slice next to it.
const NEAR = LEVEL_REACH + 1;

// The plain sums over s[from, to): squares, and the steps of the pairs
// that end there.
function plainSums(s, from, to) {
  let squares = 0;
  let steps = 0;
  for (let i = from; i < to; i++) {
    squares += (s[i] - 128) * (s[i] - 128);
    if (i >= 1) steps += (s[i] - s[i - 1]) * (s[i] - s[i - 1]);
  }
  return [squares, steps];
}

// What the figures need of a slice's input `inputs` (each channel's stream
// with its margins), its core frames [from, to), under the click rule `rule`:
// the clicks that reach the core, those in it counted, and the input's sums
// over the core.
export function prepareSlice(inputs, rule, from, to) {
  let squares = 0;
  let steps = 0;
  let snrSquares = 0;
  let found = 0;
  const channels = inputs.map((x) => {
    const all = findClicks(x, rule);
    const near = all.filter((i) => i >= from - NEAR && i < to + NEAR);
    const own = near.filter((i) => i >= from && i < to);
    found += own.length;
    const [q, d] = plainSums(x, from, to);
    const [levelSquares, levelSteps] = clickSums(x, near, LEVEL_REACH, from, to);
    squares += q - levelSquares;
    steps += d - levelSteps;
    const ownSquares = q - clickSums(x, near, SNR_REACH, from, to)[0];
    snrSquares += ownSquares;
    return { near, own, snrSquares: ownSquares };
  });
  return { rule, from, to, channels, squares, steps, snrSquares, found };
}

// How far before and after a stretch the click finder looks (its roughness
// reach and each sample's neighbours), with the reach of the clicks near it.
const FINDER_REACH = 64;

function concatenated(pieces) {
  const whole = new Int32Array(pieces.reduce((sum, p) => sum + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    whole.set(p, at);
    at += p.length;
  }
  return whole;
}

// figures.js's prepare(inputs, rule), a stretch of `frames` at a time,
// awaiting `between()` after each, so that other work goes ahead of it.
export async function prepareInSteps(inputs, rule, between, frames = 1 << 22) {
  const n = inputs.length > 0 ? inputs[0].length : 0;
  const found = inputs.map(() => []);
  const snr = inputs.map(() => 0);
  let squares = 0;
  let steps = 0;
  for (let from = 0; from < n; from += frames) {
    const to = Math.min(n, from + frames);
    const at = Math.max(0, from - FINDER_REACH);
    const end = Math.min(n, to + FINDER_REACH);
    const part = prepareSlice(inputs.map((x) => x.subarray(at, end)), rule, from - at, to - at);
    squares += part.squares;
    steps += part.steps;
    part.channels.forEach(({ own, snrSquares }, c) => {
      found[c].push(own.map((i) => i + at));
      snr[c] += snrSquares;
    });
    await between();
  }
  return { rule, channels: found.map((pieces, c) => ({ clicks: concatenated(pieces), squares: snr[c] })), squares, steps };
}

// The module's sums over filtered stream `c`'s core: [squares, steps] with
// the step into the core's first sample, and the cross sum with its input.
function coreSums(engine, c, from, to) {
  const [squares, steps] = engine.rangeSums(c, Math.max(0, from - 1), to);
  const before = from > 0 ? engine.filtered()[c][from - 1] - 128 : 0;
  return { squares: squares - before * before, steps, cross: engine.rangeCross(c, from, to) };
}

// The level's output sums of the slice held by `engine`, filtered, alone,
// for the search of a factor: { squares, inputSquares }. `sums`, where
// given, are the core's sums engine.filterSummed gave.
export function levelPart(prepared, engine, sums = null) {
  const { from, to } = prepared;
  const outputs = engine.filtered();
  let squares = 0;
  prepared.channels.forEach(({ near }, c) => {
    const core = sums?.[c] ?? coreSums(engine, c, from, to);
    squares += core.squares - clickSums(outputs[c], near, LEVEL_REACH, from, to)[0];
  });
  return { squares, inputSquares: prepared.squares };
}

// The part of the figures of the slice held by `engine`, filtered, against
// its input `inputs` (the module's sound): the sums, and the clicks'
// greatest departures as distinct values with their counts, since whether
// a click is left turns on the level of the whole. `sums`, where given,
// are the core's sums engine.filterSummed gave.
export function slicePart(prepared, engine, inputs, sums = null) {
  const { from, to } = prepared;
  const outputs = engine.filtered();
  const part = { ...prepared, channels: undefined, yq: 0, yd: 0, yy: 0, xy: 0, leftSquares: 0 };
  const departures = new Map();
  const left = [0, 0];
  prepared.channels.forEach(({ near, own }, c) => {
    const y = outputs[c];
    const core = sums?.[c] ?? coreSums(engine, c, from, to);
    const [levelSquares, levelSteps] = clickSums(y, near, LEVEL_REACH, from, to);
    part.yq += core.squares - levelSquares;
    part.yd += core.steps - levelSteps;
    part.yy += core.squares - clickSums(y, near, SNR_REACH, from, to)[0];
    part.xy += core.cross - clickCross(inputs[c], y, near, SNR_REACH, from, to);
    for (const i of own) {
      leftOfClick(y, i, left);
      part.leftSquares += left[1];
      departures.set(left[0], (departures.get(left[0]) ?? 0) + 1);
    }
  });
  part.departures = Float64Array.from(departures.keys());
  part.counts = Float64Array.from(departures.values());
  return part;
}

// The sums a slicePart holds, which add from part to part.
const PART_SUMS = ["found", "squares", "steps", "snrSquares", "yq", "yd", "yy", "xy", "leftSquares"];

// The slicePart of a stretch from the parts of stretches that cut it (the
// windows a worker filters its slice through), all under the click rule
// `rule`: the sums added, and the clicks' departures merged as distinct
// values with their counts.
export function addedParts(parts, rule) {
  const part = { rule };
  for (const key of PART_SUMS) part[key] = parts.reduce((sum, p) => sum + p[key], 0);
  const departures = new Map();
  for (const p of parts) p.departures.forEach((most, k) => departures.set(most, (departures.get(most) ?? 0) + p.counts[k]));
  part.departures = Float64Array.from(departures.keys());
  part.counts = Float64Array.from(departures.values());
  return part;
}

// The levelPart of a stretch from the parts of stretches that cut it.
export const addedLevelParts = (parts) => ({
  squares: parts.reduce((sum, p) => sum + p.squares, 0),
  inputSquares: parts.reduce((sum, p) => sum + p.inputSquares, 0),
});

// The level kept of the whole from its slices' levelPart, or null.
export function levelOf(parts) {
  const squares = parts.reduce((sum, p) => sum + p.squares, 0);
  const input = parts.reduce((sum, p) => sum + p.inputSquares, 0);
  return input > 0 ? Math.sqrt(squares / input) : null;
}

// The figures of the whole from its slices' slicePart, as figures.js's
// measurePrepared gives them (without the clicks themselves).
export function figuresOf(parts) {
  const total = (key) => parts.reduce((sum, p) => sum + p[key], 0);
  const inputSquares = total("squares");
  const inputSteps = total("steps");
  const level = inputSquares > 0 ? Math.sqrt(total("yq") / inputSquares) : null;
  const treble = level !== null && level > 0 && inputSteps > 0 ? Math.sqrt(total("yd") / inputSteps) / level : null;
  let left = null;
  if (level !== null) {
    const least = parts[0].rule.height * level;
    left = 0;
    for (const { departures, counts } of parts) {
      departures.forEach((most, k) => {
        if (most >= least) left += counts[k];
      });
    }
  }
  const snr = estimatedSnr(level, { xx: total("snrSquares"), yy: total("yy"), xy: total("xy") }, total("leftSquares"));
  return { found: total("found"), left, level, treble, snr };
}
