// The figures the page shows for a setting, worked out on the user's own
// sound: its clicks, the level and the treble the output keeps, the clicks
// the output leaves, and an estimate of the output's signal-to-noise ratio
// that needs no clean copy of the sound. Samples are taken as byte − 128,
// each channel with its own neighbours; x is the input, y the output of the
// last run. Pure functions, shared by the page and its workers, so that the
// figures of a setting are the same wherever they are worked out: every sum
// is of whole numbers, exact in a double for any file the page holds.
//
// - A click is a sample i, not a channel's first or last, whose distance
//   from its neighbours' average, d[i] = |x[i] − (x[i−1] + x[i+1]) / 2|, is
//   at least the click height H, at least d[i−1] and d[i+1] (where those
//   can be formed), so that a click's neighbours are not clicks of their
//   own, and at least the roughness R times the median of d over
//   i−32..i+32, so that the jumps of a loud, rough sound are not taken for
//   clicks. H and R are the click finder's rule (click_rule.js).
// - The level kept g is RMS(y) / RMS(x) over the samples that are not
//   within two of a click (a click a second run spreads reaches that far).
// - The treble kept is the RMS of y's first differences over that of x's,
//   over the pairs whose two samples both count in the level, divided by g.
// - A click is left where the output still departs from its surroundings:
//   max over k in i−1..i+1 of |y[k] − p[k]| ≥ H × g, p the straight line
//   through y[i−2] and y[i+2] (or a channel's end sample, near one).
// - The estimated SNR is 10·log10(Σ (g·x)² / error) over the samples that
//   are neither a click nor next to one, g the least-squares fit of y to x
//   over them, the error being Σ (y − g·x)² over those plus, for each click,
//   Σ (y[k] − p[k])² over k in i−1..i+1: what the filter changed in the
//   sound, and what it left of the clicks.

import { givenRule } from "./click_rule.js";

export const DEFAULT_CLICK_HEIGHT = 64;
// How near the level wanted a setting found keeps the level: half a point.
export const LEVEL_CLOSE = 0.005;
// A click stands out from the sound's own roughness by at least this many
// times its median jump, unless the rule says otherwise: over 65 samples
// of loud noise the largest jump is about four times the median, a click
// on speech or a tone dozens of times.
export const DEFAULT_ROUGHNESS = 6;
export const ROUGHNESS_REACH = 32;
// How far either side of a click the level and the treble leave out.
export const LEVEL_REACH = 2;
// How far either side of a click the estimated SNR's first sum leaves out.
export const SNR_REACH = 1;

// Twice d[i], a whole number.
const twiceDistance = (x, i) => Math.abs(2 * x[i] - x[i - 1] - x[i + 1]);

// The samples whose twice d is worked out at a time, with the reach of the
// roughness either side.
const SLICE = 65536;

// Whether `here` (twice d[i]) is at least `roughness` times the median of
// d over the samples from..to (those about i that have two neighbours),
// their twice d in d[j − base]: where the lower median is at most here /
// roughness, that is where more than half of them are. Stops as soon as
// either half is decided.
function aboveRoughness(d, base, from, to, here, roughness) {
  const need = Math.floor((to - from) / 2) + 1;
  const most = to - from + 1 - need;
  let low = 0;
  let high = 0;
  for (let j = from - base; j <= to - base; j++) {
    if (roughness * d[j] <= here) {
      if (++low >= need) return true;
    } else if (++high > most) return false;
  }
  return false;
}

// Calls found(i) for each click of x under `rule`, in order: twice d
// worked out a slice at a time (with the reach either side), then each
// sample tested.
function eachClick(x, { height, roughness }, found) {
  const n = x.length;
  if (n < 3) return;
  const least = 2 * height;
  // Twice d is at most 510, so that no twice d above 510 / roughness is
  // ever at most a click's share: the count of those at most it, kept as a
  // running total over a slice, turns away in one step a sample whose
  // surroundings are too rough, as nearly every one of a loud noise is.
  const bound = Math.floor(510 / roughness);
  const room = SLICE + 2 * ROUGHNESS_REACH + 2;
  const d = new Int16Array(room);
  const under = new Int32Array(room + 1);
  for (let from = 1; from < n - 1; from += SLICE) {
    const to = Math.min(n - 1, from + SLICE);
    const base = Math.max(1, from - ROUGHNESS_REACH - 1);
    const last = Math.min(n - 2, to + ROUGHNESS_REACH);
    let count = 0;
    for (let j = base; j <= last; j++) {
      const v = Math.abs(2 * x[j] - x[j - 1] - x[j + 1]);
      d[j - base] = v;
      if (v <= bound) count++;
      under[j - base + 1] = count;
    }
    for (let i = from; i < to; i++) {
      const here = d[i - base];
      if (here < least) continue;
      if (i > 1 && d[i - 1 - base] > here) continue;
      if (i < n - 2 && d[i + 1 - base] > here) continue;
      const a = Math.max(1, i - ROUGHNESS_REACH);
      const b = Math.min(n - 2, i + ROUGHNESS_REACH);
      // Fewer than half the surroundings at most the bound: fewer still at
      // most here / roughness.
      if (2 * (under[b - base + 1] - under[a - base]) <= b - a) continue;
      if (aboveRoughness(d, base, a, b, here, roughness)) found(i);
    }
  }
}

// The clicks of x under `rule` (thrown out where it is none), written as
// they are found, into room that doubles as it fills.
export function findClicks(x, rule) {
  let clicks = new Int32Array(64);
  let count = 0;
  eachClick(x, givenRule(rule), (i) => {
    if (count === clicks.length) {
      const more = new Int32Array(2 * clicks.length);
      more.set(clicks);
      clicks = more;
    }
    clicks[count++] = i;
  });
  return clicks.slice(0, count);
}

// What the figures need of the input, worked out once for a file and a
// click rule: each channel's clicks, and the input's sums over the samples and
// the pairs that count in the level, and over the samples the estimated
// SNR's first sum takes.
export function prepare(inputs, rule) {
  const channels = inputs.map((x) => ({ clicks: findClicks(x, rule) }));
  let squares = 0;
  let steps = 0;
  inputs.forEach((x, c) => {
    const whole = wholeSums(x);
    const [q, d] = countedSums(x, channels[c].clicks, LEVEL_REACH, whole);
    squares += q;
    steps += d;
    channels[c].squares = whole[0] - clickSums(x, channels[c].clicks, SNR_REACH)[0];
  });
  return { rule, channels, squares, steps };
}

// The sums run in 32-bit integers over stretches short enough that no sum
// of squares can pass 2^32 (255² × 65536 < 2^32) and no cross sum ±2^31
// (128² × 65536 = 2^30), each added to the whole after.
const STRETCH = 65536;

// Over the samples of `s` that count: the sum of (s[i] − 128)², and over
// its pairs that count: the sum of (s[i] − s[i−1])². The whole stream is
// summed (or its sums `whole` given, where the filter's module worked them
// out), then what does not count is taken off, click by click: samples
// i − reach to i + reach, and the pairs that end at i − reach to
// i + reach + 1, each once where clicks' neighbourhoods overlap.
function countedSums(s, clicks, reach, whole = wholeSums(s)) {
  const [squares, steps] = whole;
  const [q, d] = clickSums(s, clicks, reach);
  return [squares - q, steps - d];
}

// The sums over the whole stream `s`, [squares, steps]: the ones the
// filter's module gives for a stream it holds (engine.js's filteredSums).
export function wholeSums(s) {
  let squares = 0;
  let steps = 0;
  let before = s.length > 0 ? s[0] : 128;
  for (let at = 0; at < s.length; at += STRETCH) {
    const end = Math.min(s.length, at + STRETCH);
    let q = 0;
    let d = 0;
    for (let i = at; i < end; i++) {
      const v = s[i];
      q = (q + (v - 128) * (v - 128)) | 0;
      d = (d + (v - before) * (v - before)) | 0;
      before = v;
    }
    squares += q >>> 0;
    steps += d >>> 0;
  }
  return [squares, steps];
}

// The sum of (x[i] − 128)(y[i] − 128) over two streams of one length: the
// one the filter's module gives (engine.js's filteredCross).
export function crossSum(x, y) {
  let sum = 0;
  for (let at = 0; at < x.length; at += STRETCH) {
    const end = Math.min(x.length, at + STRETCH);
    let part = 0;
    for (let i = at; i < end; i++) part = (part + (x[i] - 128) * (y[i] - 128)) | 0;
    sum += part;
  }
  return sum;
}

// What countedSums takes off, over s[from, to) (the whole stream unless
// asked): the samples within `reach` of a click, and the pairs (p − 1, p)
// with p there either of whose samples is, p from i − reach to
// i + reach + 1; each once where clicks' neighbourhoods overlap. Clicks
// outside the stretch take off only what reaches into it, so that the
// pool's workers sum a slice of the sound as figures.js sums the whole.
export function clickSums(s, clicks, reach, from = 0, to = s.length) {
  let squares = 0;
  let steps = 0;
  let lastSample = from - 1;
  let lastPair = Math.max(from, 1) - 1;
  for (let k = 0; k < clicks.length; k++) {
    const i = clicks[k];
    const sampleTo = Math.min(to - 1, i + reach);
    for (let j = Math.max(i - reach, lastSample + 1); j <= sampleTo; j++) squares += (s[j] - 128) * (s[j] - 128);
    lastSample = Math.max(lastSample, sampleTo);
    const pairTo = Math.min(to - 1, i + reach + 1);
    for (let p = Math.max(i - reach, lastPair + 1); p <= pairTo; p++) steps += (s[p] - s[p - 1]) * (s[p] - s[p - 1]);
    lastPair = Math.max(lastPair, pairTo);
  }
  return [squares, steps];
}

// The sum of (x − 128)(y − 128) over the samples of [from, to) within
// `reach` of a click.
export function clickCross(x, y, clicks, reach, from = 0, to = x.length) {
  let sum = 0;
  let last = from - 1;
  for (let k = 0; k < clicks.length; k++) {
    const i = clicks[k];
    const end = Math.min(to - 1, i + reach);
    for (let j = Math.max(i - reach, last + 1); j <= end; j++) sum += (x[j] - 128) * (y[j] - 128);
    last = Math.max(last, end);
  }
  return sum;
}

// What the output leaves of the click at i, against the straight line
// through y[i − 2] and y[i + 2] (or the channel's end sample, where i is
// nearer an end): the greatest departure from it over the click and its
// neighbours, written to left[0], and the sum of their squares, left[1].
// The pool's workers' parts of a large file's figures use it too.
export function leftOfClick(y, i, left) {
  const a = Math.max(0, i - 2);
  const b = Math.min(y.length - 1, i + 2);
  const slope = (y[b] - y[a]) / (b - a);
  let most = 0;
  let squares = 0;
  for (let k = i - 1; k <= i + 1; k++) {
    const off = y[k] - (y[a] + (k - a) * slope);
    most = Math.max(most, Math.abs(off));
    squares += off * off;
  }
  left[0] = most;
  left[1] = squares;
}

// The estimated SNR in dB from its sums over the samples the first sum
// takes (x², y², xy, about 128) and what the clicks leave: g there is the
// least-squares fit of y to x, xy / xx, the level kept for a change of volume
// alone; where the filter smooths, the RMS ratio also counts what it changed
// as level, and the estimate then rates a smoothing limit far above what a
// clean copy shows. Null where the level cannot be formed or the output does
// not follow the input at all; Infinity where there is no error at all.
export function estimatedSnr(level, { xx, yy, xy }, leftSquares) {
  if (level === null || xx === 0 || xy === 0) return null;
  const fit = xy / xx;
  const error = Math.max(0, yy - fit * xy) + leftSquares;
  if (error === 0) return Infinity;
  return 10 * Math.log10((fit * xy) / error);
}

// The level kept of `outputs` alone, as measurePrepared works it out, for
// a search that needs no other figure until it has its factor.
export function levelKept(prepared, outputs, sums) {
  let squares = 0;
  outputs.forEach((y, c) => {
    squares += countedSums(y, prepared.channels[c].clicks, LEVEL_REACH, sums?.[c])[0];
  });
  return prepared.squares > 0 ? Math.sqrt(squares / prepared.squares) : null;
}

// The figures of `outputs` against `inputs`, the input `prepared` was made
// from; `sums` and `cross`, where given, each output's wholeSums and its
// crossSum with its input, worked out elsewhere.
export function measurePrepared(prepared, inputs, outputs, sums, cross) {
  const { rule, channels } = prepared;
  let squares = 0;
  let steps = 0;
  const snrSums = { xx: 0, yy: 0, xy: 0 };
  outputs.forEach((y, c) => {
    const whole = sums?.[c] ?? wholeSums(y);
    const [q, d] = countedSums(y, channels[c].clicks, LEVEL_REACH, whole);
    squares += q;
    steps += d;
    const clicks = channels[c].clicks;
    snrSums.yy += whole[0] - clickSums(y, clicks, SNR_REACH)[0];
    snrSums.xx += channels[c].squares;
    snrSums.xy += (cross?.[c] ?? crossSum(inputs[c], y)) - clickCross(inputs[c], y, clicks, SNR_REACH);
  });
  const level = prepared.squares > 0 ? Math.sqrt(squares / prepared.squares) : null;
  const treble = level !== null && level > 0 && prepared.steps > 0 ? Math.sqrt(steps / prepared.steps) / level : null;
  let found = 0;
  let left = level === null ? null : 0;
  let leftSquares = 0;
  const leftFlags = channels.map(({ clicks }, c) => {
    const flags = new Uint8Array(clicks.length);
    found += clicks.length;
    if (level === null) return flags;
    const y = outputs[c];
    const least = rule.height * level;
    const leftHere = [0, 0];
    for (let k = 0; k < clicks.length; k++) {
      leftOfClick(y, clicks[k], leftHere);
      leftSquares += leftHere[1];
      if (leftHere[0] >= least) {
        flags[k] = 1;
        left++;
      }
    }
    return flags;
  });
  const snr = estimatedSnr(level, snrSums, leftSquares);
  return { found, left, level, treble, snr, clicks: channels.map((ch) => ch.clicks), leftFlags };
}

// The figures of `outputs` (each channel's output of the last run) against
// `inputs` under the click rule `rule`. `level` and `treble` are fractions,
// null where they cannot be formed (no sample counts, a silent input or
// output); `left` is null where the level is, every flag then 0; `snr` the
// estimated SNR in dB, null where it cannot be formed (no level, or a
// silent output), Infinity where the output is exactly the input scaled.
export function measure(inputs, outputs, rule) {
  return measurePrepared(prepare(inputs, rule), inputs, outputs);
}
