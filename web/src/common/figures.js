// The figures the page shows for a setting, worked out on the user's own
// sound: its clicks, the level and the treble the output keeps, the clicks
// the output leaves, and an estimate of the output's signal-to-noise ratio
// that needs no clean copy of the sound. Samples are taken as byte − 128,
// each channel with its own neighbours; x is the input, y the output of the
// last run. Pure functions, shared by the page and its workers, so that the
// figures of a setting are the same wherever they are worked out: each is
// formed (figure_table.js) from the parts of stretches of the sound (the
// whole sound on the page's thread, a window of the large file's worker, a
// slice of one of the pool's workers) added over the whole; every sum is of
// whole numbers but the clicks' leftovers, exact in a double for any file
// the page holds.
//
// - A click is a sample i, not a channel's first or last, whose distance
//   from its neighbours' average, d[i] = |x[i] − (x[i−1] + x[i+1]) / 2|, is
//   at least the click height H, at least d[i−1] and d[i+1] (where those
//   can be formed), so that a click's neighbours are not clicks of their
//   own, and at least the roughness R times the median of d over
//   i−32..i+32, so that the jumps of a loud, rough sound are not taken for
//   clicks. H and R are the click finder's rule (click_rule.js). A click
//   two or three samples wide, a..a + w − 1, is one whose samples each
//   depart to one side from the line through x[a − 1] and x[a + w] by at
//   least H and R times the median of d about a, while x[a − 1] and
//   x[a + w] depart by less than H from the line through x[a − 2] and
//   x[a + w + 1]; of overlapping ones, the one departing furthest. It is
//   found at a (w = 2) or at a + 1 (w = 3), and its samples and neighbours
//   are no clicks of their own.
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

import { emptyPart, addPart, figuresFrom, isLeft } from "./figure_table.js";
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
const SNR_REACH = 1;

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

// How far sample k of x departs from the line through x[a] and x[b].
const departure = (x, k, a, b) => x[k] - (x[a] + ((k - a) * (x[b] - x[a])) / (b - a));

// The click two or three samples wide starting at sample a of x (its
// samples a..a + w − 1), as { width: w, least } with its least departure,
// or null: each of its samples departs from
// the line through its two neighbours x[a − 1] and x[a + w] to the same
// side, by at least `height` and by at least `roughness` times the median
// of d about a (`rough(a, twice)` tells that of twice the least departure),
// while those neighbours depart by less than `height` from the line
// through the samples beyond them, x[a − 2] and x[a + w + 1], so that a
// line through a click of one sample is not taken for the sound. Three is
// tried first, so that a click is taken whole.
function wideClick(x, a, height, rough) {
  for (let w = 3; w >= 2; w--) {
    if (a < 2 || a + w + 1 > x.length - 1) continue;
    // The first and last samples' departures add up to the steps into and
    // out of the stretch, the line's slope cancelling: two departures of
    // at least `height` to one side need one step of at least that.
    if (Math.abs(x[a] - x[a - 1]) < height && Math.abs(x[a + w - 1] - x[a + w]) < height) continue;
    if (Math.abs(departure(x, a - 1, a - 2, a + w + 1)) >= height || Math.abs(departure(x, a + w, a - 2, a + w + 1)) >= height) continue;
    let least = Infinity;
    let side = 0;
    for (let k = 0; k < w; k++) {
      const off = departure(x, a + k, a - 1, a + w);
      if (Math.abs(off) < height || (side !== 0 && Math.sign(off) !== side)) {
        least = -1;
        break;
      }
      side = Math.sign(off);
      least = Math.min(least, Math.abs(off));
    }
    if (least >= height && rough(a, 2 * least)) return { width: w, least };
  }
  return null;
}

// Calls found(i) for each click of x under `rule`, in order: twice d
// worked out a slice at a time (with the reach either side), then each
// sample tested, first as the start of a click two or three samples wide
// (found at its first sample, or its middle one of three) that no wide
// click starting within it or next to it departs further, then as a click
// of its own; a wide click's samples and its two neighbours are no click
// of their own.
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
  // The first sample after the last wide click's right neighbour.
  let clear = 1;
  for (let from = 1; from < n - 1; from += SLICE) {
    const to = Math.min(n - 1, from + SLICE);
    const base = Math.max(1, from - ROUGHNESS_REACH - 1);
    const last = Math.min(n - 2, to + ROUGHNESS_REACH);
    let count = 0;
    for (let j = base; j <= last; j++) {
      // Twice d[j], a whole number.
      const v = Math.abs(2 * x[j] - x[j - 1] - x[j + 1]);
      d[j - base] = v;
      if (v <= bound) count++;
      under[j - base + 1] = count;
    }
    // Whether twice a departure `twice` about sample i stands out from the
    // roughness there: fewer than half the surroundings at most the bound
    // are fewer still at most twice / roughness.
    const tooRough = (i) => {
      const a = Math.max(1, i - ROUGHNESS_REACH);
      const b = Math.min(n - 2, i + ROUGHNESS_REACH);
      return 2 * (under[b - base + 1] - under[a - base]) <= b - a;
    };
    const rough = (i, twice) => !tooRough(i) && aboveRoughness(d, base, Math.max(1, i - ROUGHNESS_REACH), Math.min(n - 2, i + ROUGHNESS_REACH), twice, roughness);
    const wideAt = (a) => wideClick(x, a, height, rough);
    // Whether a wide click starting after `wide`'s start, within it or
    // next to it, departs further.
    const outdone = (a, wide) => {
      for (let b = a + 1; b <= a + wide.width; b++) if ((wideAt(b)?.least ?? 0) > wide.least) return true;
      return false;
    };
    for (let i = from; i < to; i++) {
      const here = d[i - base];
      // Most samples are neither: no click of their own, and no step of a
      // wide click's (wideClick) into or out of it.
      if (here < least && Math.abs(x[i] - x[i - 1]) < height && Math.abs(x[i + 1] - x[i + 2]) < height && Math.abs(x[i + 2] - x[i + 3]) < height) continue;
      // Surroundings too rough for any click about i, wide or not.
      if (i < clear || tooRough(i)) continue;
      const wide = wideAt(i);
      if (wide && !outdone(i, wide)) {
        found(wide.width === 3 ? i + 1 : i);
        clear = i + wide.width + 1;
        continue;
      }
      if (here < least) continue;
      if (i > 1 && d[i - 1 - base] > here) continue;
      if (i < n - 2 && d[i + 1 - base] > here) continue;
      if (wideAt(i + 1)) continue;
      if (rough(i, here)) found(i);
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

// The sums run in 32-bit integers over stretches short enough that no sum
// of squares can pass 2^32 (255² × 65536 < 2^32) and no cross sum ±2^31
// (128² × 65536 = 2^30), each added to the whole after.
const STRETCH = 65536;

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

// What the parts of a stretch (addInputPart, addOutputPart) take off,
// over s[from, to) (the whole stream unless asked): the samples within
// `reach` of a click, and the pairs (p − 1, p) with p there either of whose
// samples is, p from i − reach to i + reach + 1; each once where clicks'
// neighbourhoods overlap. Clicks outside the stretch take off only what
// reaches into it, so that the pool's workers sum a slice of the sound as
// figures.js sums the whole.
function clickSums(s, clicks, reach, from = 0, to = s.length) {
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
function clickCross(x, y, clicks, reach, from = 0, to = x.length) {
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
function leftOfClick(y, i, left) {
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

// The part of the figures of a stretch's input (figure_table.js's parts):
// `inputs` each channel's stream, the stretch's core [from, to) within
// them, `channels[c]` = { near, own } channel c's clicks reaching the core
// and those in it, `part` the part they are added into. Each sample, pair
// of samples (p − 1, p) and click counts in the one core that holds it (p).
export function addInputPart(part, inputs, channels, from, to) {
  inputs.forEach((x, c) => {
    const { near, own } = channels[c];
    const [squares, steps] = stretchSums(x, from, to);
    const [levelSquares, levelSteps] = clickSums(x, near, LEVEL_REACH, from, to);
    part.found += own.length;
    part.squares += squares - levelSquares;
    part.steps += steps - levelSteps;
    part.snrSquares += squares - clickSums(x, near, SNR_REACH, from, to)[0];
  });
  return part;
}

// The part of the figures of a stretch's output, added into `part`:
// `outputs` and `inputs` each channel's streams, `channels` and the core as
// addInputPart has them, `coreOf(c)` the sums of output c's core
// ({ squares, steps, cross }, as stretchSums and crossSum give them).
// `departed(c, k, most)` is told of own click k's greatest departure, where
// given.
/** @param {((c: number, k: number, most: number) => void) | null} [departed] */
export function addOutputPart(part, outputs, inputs, channels, from, to, coreOf, departed = null) {
  const left = [0, 0];
  outputs.forEach((y, c) => {
    const { near, own } = channels[c];
    const core = coreOf(c);
    const [levelSquares, levelSteps] = clickSums(y, near, LEVEL_REACH, from, to);
    part.yq += core.squares - levelSquares;
    part.yd += core.steps - levelSteps;
    part.yy += core.squares - clickSums(y, near, SNR_REACH, from, to)[0];
    part.xy += core.cross - clickCross(inputs[c], y, near, SNR_REACH, from, to);
    for (let k = 0; k < own.length; k++) {
      leftOfClick(y, own[k], left);
      part.leftSquares += left[1];
      part.departures.set(left[0], (part.departures.get(left[0]) ?? 0) + 1);
      if (departed) departed(c, k, left[0]);
    }
  });
  return part;
}

// The part of the level alone of a stretch's output, for a search that
// needs no other figure until it has its factor: the input's part with the
// output's squares that count in the level.
export function addLevelPart(part, outputs, channels, from, to, coreOf) {
  outputs.forEach((y, c) => {
    part.yq += coreOf(c).squares - clickSums(y, channels[c].near, LEVEL_REACH, from, to)[0];
  });
  return part;
}

// Over stream `s`'s core [from, to): [squares, steps], the steps those of
// the pairs that end there.
function stretchSums(s, from, to) {
  const [squares, steps] = wholeSums(s.subarray(from, to));
  const into = from > 0 && from < to ? (s[from] - s[from - 1]) ** 2 : 0;
  return [squares, steps + into];
}

// The figures of the whole sound from its part, with each channel's clicks
// and their left flags: 1 where the click's greatest departure
// `most[c][k]` leaves it at the level kept, none where there is no level.
export function figuresWithClicks(part, { rule, channels }, most) {
  const figures = figuresFrom(part, rule);
  const { level } = figures;
  const leftFlags = most.map((m) => {
    const flags = new Uint8Array(m.length);
    if (level !== null) for (let k = 0; k < m.length; k++) flags[k] = isLeft(m[k], rule.height, level) ? 1 : 0;
    return flags;
  });
  return { ...figures, clicks: channels.map((ch) => ch.clicks), leftFlags };
}

// What the figures need of the input, worked out once for a file and a
// click rule: each channel's clicks, and the input's part of the whole sound.
export function prepare(inputs, rule) {
  const clicks = inputs.map((x) => findClicks(x, rule));
  const n = inputs.length > 0 ? inputs[0].length : 0;
  const part = addInputPart(
    emptyPart(),
    inputs,
    clicks.map((c) => ({ near: c, own: c })),
    0,
    n,
  );
  return { rule, channels: clicks.map((c) => ({ clicks: c })), part };
}

// The figures of `outputs` against `inputs`, the input `prepared` was made
// from, the whole sound one stretch; `sums` and `cross`, where given, each
// output's wholeSums and its crossSum with its input, worked out elsewhere.
// With the figures, each channel's clicks and their left flags.
export function measurePrepared(prepared, inputs, outputs, sums, cross) {
  const { channels } = prepared;
  const part = addPart(emptyPart(), prepared.part);
  const all = channels.map(({ clicks }) => ({ near: clicks, own: clicks }));
  const most = channels.map(({ clicks }) => new Float64Array(clicks.length));
  const coreOf = (c) => {
    const [squares, steps] = sums?.[c] ?? wholeSums(outputs[c]);
    return { squares, steps, cross: cross?.[c] ?? crossSum(inputs[c], outputs[c]) };
  };
  const n = inputs.length > 0 ? inputs[0].length : 0;
  addOutputPart(part, outputs, inputs, all, 0, n, coreOf, (c, k, m) => (most[c][k] = m));
  return figuresWithClicks(part, prepared, most);
}

// The figures of `outputs` (each channel's output of the last run) against
// `inputs` under the click rule `rule` (figure_table.js's values, null where
// they cannot be formed), with each channel's clicks and their left flags.
export function measure(inputs, outputs, rule) {
  return measurePrepared(prepare(inputs, rule), inputs, outputs);
}
