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

export function findClicks(x, height) {
  const n = x.length;
  const found = [];
  if (n < 3) return new Int32Array(0);
  const least = 2 * height;
  let before = -1;
  let here = twiceDistance(x, 1);
  for (let i = 1; i < n - 1; i++) {
    const after = i + 2 < n ? twiceDistance(x, i + 1) : -1;
    if (here >= least && here >= before && here >= after) found.push(i);
    before = here;
    here = after;
  }
  return Int32Array.from(found);
}

// Adds `value` to an ascending list unless it is there already (it is
// never less than the list's last).
function pushNew(list, value) {
  if (list.length === 0 || list[list.length - 1] < value) list.push(value);
}

// What the figures need of the input, worked out once for a file and a
// height: each channel's clicks, the samples and the pairs (a pair named by
// its second sample) that do not count, and the input's sums over the rest.
export function prepare(inputs, height) {
  const channels = inputs.map((x) => {
    const clicks = findClicks(x, height);
    const samples = [];
    for (const i of clicks) {
      for (let j = i - 1; j <= i + 1; j++) pushNew(samples, j);
    }
    const pairs = [];
    for (const j of samples) {
      for (const p of [j, j + 1]) if (p >= 1 && p < x.length) pushNew(pairs, p);
    }
    return { clicks, samples: Int32Array.from(samples), pairs: Int32Array.from(pairs) };
  });
  let squares = 0;
  let steps = 0;
  inputs.forEach((x, c) => {
    squares += countedSquares(x, channels[c].samples);
    steps += countedSteps(x, channels[c].pairs);
  });
  return { height, channels, squares, steps };
}

// The sum of (s[i] − 128)² over the samples not in `left` (ascending).
function countedSquares(s, left) {
  let sum = 0;
  for (let i = 0; i < s.length; i++) {
    const v = s[i] - 128;
    sum += v * v;
  }
  for (const i of left) {
    const v = s[i] - 128;
    sum -= v * v;
  }
  return sum;
}

// The sum of (s[i] − s[i−1])² over the pairs not in `left` (ascending).
function countedSteps(s, left) {
  let sum = 0;
  for (let i = 1; i < s.length; i++) {
    const v = s[i] - s[i - 1];
    sum += v * v;
  }
  for (const i of left) {
    const v = s[i] - s[i - 1];
    sum -= v * v;
  }
  return sum;
}

// The figures of `outputs` against the input `prepared` was made from.
export function measurePrepared(prepared, outputs) {
  const { height, channels } = prepared;
  let squares = 0;
  let steps = 0;
  outputs.forEach((y, c) => {
    squares += countedSquares(y, channels[c].samples);
    steps += countedSteps(y, channels[c].pairs);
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
