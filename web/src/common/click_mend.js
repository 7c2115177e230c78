// The mend of clicks: after the last run (and the mend of the blocks' last
// bytes), the samples at the clicks found in the input are taken from a run
// at factor 1 and limit 0 over the output, pass after pass, every other
// sample kept. At limit 0 plim writes each sample as the average of its two
// neighbours (truncated toward zero, about 128), so a one-sample click
// becomes its interpolation, and a wider stretch settles, pass by pass,
// toward the line through the samples beyond it. A block's last byte is its
// own reference in that run; there the byte is taken from the run with one
// byte put in front (as the mend of the blocks' last bytes does), which
// writes the same average. So each taken byte is that average, worked out
// here without running the filter; the command lines (commands.js) write
// the same bytes with plim and plim-splice.
import { findClicks } from "./figures.js";

// The least and most passes a setting may ask for.
export const LEAST_PASSES = 1;
export const MOST_PASSES = 32;

// Whether sample k of x departs from the line through x[a] and x[b] by at
// least `height`: the measure of the "Clicks left" figure at the level 1.
function departs(x, k, a, b, height) {
  const line = x[a] + ((k - a) * (x[b] - x[a])) / (b - a);
  return Math.abs(x[k] - line) >= height;
}

// The samples the mend takes in stream `x` under the click rule `rule`:
// each click found, with each of its two neighbours that departs from the
// line through the samples two beyond the click; never a stream's first or
// last sample, which have only one neighbour. In order, each once: sorted
// from the few candidates rather than marked in a stream's length of
// flags, which for a large file was its size again on the page's thread.
export function mendPositions(x, rule) {
  const n = x.length;
  const clicks = findClicks(x, rule);
  const candidates = [];
  for (let k = 0; k < clicks.length; k++) {
    const i = clicks[k];
    const a = Math.max(0, i - 2);
    const b = Math.min(n - 1, i + 2);
    if (i - 1 > 0 && i - 1 < n - 1 && departs(x, i - 1, a, b, rule.height)) candidates.push(i - 1);
    candidates.push(i);
    if (i + 1 > 0 && i + 1 < n - 1 && departs(x, i + 1, a, b, rule.height)) candidates.push(i + 1);
  }
  const sorted = Int32Array.from(candidates).sort();
  return sorted.filter((p, k) => k === 0 || p !== sorted[k - 1]);
}

// Stream `y` with the samples at `positions` taken from the run at factor 1
// and limit 0 over it, `passes` times, each pass over the last one's
// output; in place. `room` holds a pass's new samples.
export function mendStream(y, positions, passes, room = new Uint8Array(positions.length)) {
  for (let pass = 0; pass < passes; pass++) {
    for (let k = 0; k < positions.length; k++) {
      const p = positions[k];
      room[k] = 128 + Math.trunc((y[p - 1] + y[p + 1] - 256) / 2);
    }
    for (let k = 0; k < positions.length; k++) y[positions[k]] = room[k];
  }
  return y;
}

/**
 * The mend of clicks a setting asks for: its passes, and the click rule
 * its clicks are found by.
 * @typedef {{ passes: number, rule: import("./click_rule.js").ClickRule }} ClickMend
 */

// The mend of clicks over the output the engine holds, each stream's
// positions found in its input.
/** @param {ClickMend} clickMend */
export function mendClicks(engine, clickMend) {
  const positions = engine.inputs().map((x) => mendPositions(x, clickMend.rule));
  engine.filtered().forEach((y, c) => mendStream(y, positions[c], clickMend.passes));
}

// The positions file the command lines read: each position on a line of
// its own; for two channels, each line "left N" or "right N", the left
// channel's first, which the lines split with sed.
export function positionsText(positions) {
  if (positions.length === 1) return Array.from(positions[0], (p) => `${p}\n`).join("");
  return positions.map((list, c) => Array.from(list, (p) => `${["left", "right"][c]} ${p}\n`).join("")).join("");
}
