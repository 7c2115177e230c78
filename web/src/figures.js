// The figures the page shows for a setting, worked out on the user's own
// sound: its clicks, the level and the treble the output keeps, and the
// clicks the output leaves. Samples are taken as byte − 128, each channel
// with its own neighbours; x is the input, y the output of the last run.
// Pure functions, shared by the page and its workers, so that the figures
// of a setting are the same wherever they are worked out: every sum is of
// whole numbers, exact in a double for any file the page holds.
//
// - A click is a sample i, not a channel's first or last, whose distance
//   from its neighbours' average, d[i] = |x[i] − (x[i−1] + x[i+1]) / 2|, is
//   at least the click height H and at least d[i−1] and d[i+1] (where those
//   can be formed), so that a click's neighbours are not clicks of their own.
// - The level kept g is RMS(y) / RMS(x) over the samples that are neither
//   a click nor next to one.
// - The treble kept is the RMS of y's first differences over that of x's,
//   over the pairs whose two samples both count in the level, divided by g.
// - A click is left where |y[i] − (y[i−1] + y[i+1]) / 2| ≥ H × g.

export const DEFAULT_CLICK_HEIGHT = 64;

// Twice d[i], a whole number.
const twiceDistance = (x, i) => Math.abs(2 * x[i] - x[i - 1] - x[i + 1]);

// Calls found(i) for each click of x, in order.
function eachClick(x, height, found) {
  const n = x.length;
  if (n < 3) return;
  const least = 2 * height;
  let before = -1;
  let here = twiceDistance(x, 1);
  for (let i = 1; i < n - 1; i++) {
    const after = i + 2 < n ? twiceDistance(x, i + 1) : -1;
    if (here >= least && here >= before && here >= after) found(i);
    before = here;
    here = after;
  }
}

// Counted first, then written, so that a file of many clicks takes no
// more than four bytes for each.
export function findClicks(x, height) {
  let count = 0;
  eachClick(x, height, () => count++);
  const clicks = new Int32Array(count);
  let k = 0;
  eachClick(x, height, (i) => {
    clicks[k++] = i;
  });
  return clicks;
}

// What the figures need of the input, worked out once for a file and a
// height: each channel's clicks, and the input's sums over the samples and
// the pairs that count.
export function prepare(inputs, height) {
  const channels = inputs.map((x) => ({ clicks: findClicks(x, height) }));
  let squares = 0;
  let steps = 0;
  inputs.forEach((x, c) => {
    const [q, d] = countedSums(x, channels[c].clicks);
    squares += q;
    steps += d;
  });
  return { height, channels, squares, steps };
}

// The sums run in 32-bit integers over stretches short enough that no sum
// can pass 2^32 (255² × 65536 < 2^32), each added to the whole after.
const STRETCH = 65536;

// Over the samples of `s` that count: the sum of (s[i] − 128)², and over
// its pairs that count: the sum of (s[i] − s[i−1])². The whole stream is
// summed (or its sums `whole` given, where the filter's module worked them
// out), then what does not count is taken off, click by click: samples
// i − 1 to i + 1, and the pairs that end at i − 1 to i + 2, each once where
// clicks' neighbourhoods overlap.
function countedSums(s, clicks, whole = wholeSums(s)) {
  const [squares, steps] = whole;
  const [q, d] = clickSums(s, clicks);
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

function clickSums(s, clicks) {
  let squares = 0;
  let steps = 0;
  let lastSample = -1;
  let lastPair = 0;
  for (let k = 0; k < clicks.length; k++) {
    const i = clicks[k];
    for (let j = Math.max(i - 1, lastSample + 1); j <= i + 1; j++) squares += (s[j] - 128) * (s[j] - 128);
    lastSample = i + 1;
    const lastHere = Math.min(i + 2, s.length - 1);
    for (let p = Math.max(i - 1, lastPair + 1, 1); p <= lastHere; p++) steps += (s[p] - s[p - 1]) * (s[p] - s[p - 1]);
    lastPair = lastHere;
  }
  return [squares, steps];
}

// The figures of `outputs` against the input `prepared` was made from;
// `sums`, where given, each output's wholeSums, worked out elsewhere.
export function measurePrepared(prepared, outputs, sums) {
  const { height, channels } = prepared;
  let squares = 0;
  let steps = 0;
  outputs.forEach((y, c) => {
    const [q, d] = countedSums(y, channels[c].clicks, sums?.[c]);
    squares += q;
    steps += d;
  });
  const level = prepared.squares > 0 ? Math.sqrt(squares / prepared.squares) : null;
  const treble = level !== null && level > 0 && prepared.steps > 0 ? Math.sqrt(steps / prepared.steps) / level : null;
  let found = 0;
  let left = level === null ? null : 0;
  const leftFlags = channels.map(({ clicks }, c) => {
    const flags = new Uint8Array(clicks.length);
    found += clicks.length;
    if (level === null) return flags;
    const y = outputs[c];
    const least = 2 * height * level;
    clicks.forEach((i, k) => {
      if (twiceDistance(y, i) >= least) {
        flags[k] = 1;
        left++;
      }
    });
    return flags;
  });
  return { found, left, level, treble, clicks: channels.map((ch) => ch.clicks), leftFlags };
}

// The figures of `outputs` (each channel's output of the last run) against
// `inputs` at click height `height`. `level` and `treble` are fractions,
// null where they cannot be formed (no sample counts, a silent input or
// output); `left` is null where the level is, every flag then 0.
export function measure(inputs, outputs, height) {
  return measurePrepared(prepare(inputs, height), outputs);
}
