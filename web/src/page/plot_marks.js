// What the plot draws over uPlot's own lines, on its canvas after each
// draw: a line at each boundary of the filter's blocks, and the clicks
// found marked along the top, a ring for one the setting takes and a
// diamond for one it leaves; and the figures' clicks split into those two
// lists, a slice at a time.
import { BLOCK_SIZE } from "../common/blocks.js";
import { nextClick } from "./clicks.js";

// The room above the plotting area for the clicks' marks, CSS pixels.
export const MARK_ROOM = 18;

// A line at each block boundary in view, the start of the block's first
// byte; where they come closer than a few pixels, a short tick at the
// foot of the plot, so that the waveform still shows between them.
export function drawBoundaries(u, colours) {
  const { min, max } = u.scales.x;
  const { left, top, width: w, height: h } = u.bbox;
  const ctx = u.ctx;
  const apart = (BLOCK_SIZE * w) / Math.max(1, max - min);
  const tall = apart >= 8 * devicePixelRatio;
  ctx.save();
  ctx.beginPath();
  ctx.rect(left, top, w, h);
  ctx.clip();
  ctx.strokeStyle = colours.boundary;
  ctx.lineWidth = devicePixelRatio;
  ctx.setLineDash(tall ? [4 * devicePixelRatio, 3 * devicePixelRatio] : []);
  ctx.beginPath();
  for (let b = Math.max(BLOCK_SIZE, Math.ceil(min / BLOCK_SIZE) * BLOCK_SIZE); b <= max; b += BLOCK_SIZE) {
    const x = Math.round(u.valToPos(b - 0.5, "x", true)) + 0.5;
    ctx.moveTo(x, tall ? top : top + h - 10 * devicePixelRatio);
    ctx.lineTo(x, top + h);
  }
  ctx.stroke();
  ctx.restore();
}

// One mark of `list` in view to a pixel, the next found by search, so that
// a sound with clicks everywhere costs a mark a pixel and not a mark a
// click; mark(x) draws one at canvas x.
function eachMark(u, list, mark) {
  const { min, max } = u.scales.x;
  let k = nextClick(list, Math.ceil(min) - 1);
  while (k !== -1 && list[k] <= max) {
    const x = Math.round(u.valToPos(list[k], "x", true));
    u.ctx.beginPath();
    mark(x);
    const beyond = u.posToVal(x + 0.5, "x", true);
    const after = nextClick(list, Math.ceil(beyond) - 1);
    k = after === -1 ? -1 : Math.max(k + 1, after);
  }
}

// The clicks found in view, above the plot: a ring for one the setting
// takes, a filled diamond, larger, for one it leaves. `marks` is
// { taken, left }, or null while there are none to draw.
export function drawClicks(u, marks, colours) {
  if (!marks) return;
  const ctx = u.ctx;
  const r = 4 * devicePixelRatio;
  const y = u.bbox.top - (MARK_ROOM / 2) * devicePixelRatio;
  ctx.save();
  ctx.lineWidth = 1.5 * devicePixelRatio;
  ctx.setLineDash([]);
  ctx.strokeStyle = colours.taken;
  eachMark(u, marks.taken, (x) => {
    ctx.arc(x, y, r, 0, 2 * Math.PI);
    ctx.stroke();
  });
  ctx.fillStyle = colours.left;
  const d = r * 1.4;
  eachMark(u, marks.left, (x) => {
    ctx.moveTo(x, y - d);
    ctx.lineTo(x + d, y);
    ctx.lineTo(x, y + d);
    ctx.lineTo(x - d, y);
    ctx.closePath();
    ctx.fill();
  });
  ctx.restore();
}

// A noisy sound has tens of millions of clicks: past a slice's worth the
// lists are made a slice at a time, each its own task, so that the page
// goes on answering.
const SPLIT_SLICE = 1 << 20;

// step(from, to) over [0, length) a slice at a time; false where `stale()`
// says, between two slices, that the work is no longer wanted.
async function bySlices(length, stale, step) {
  for (let at = 0; at < length; at += SPLIT_SLICE) {
    if (at > 0) {
      await new Promise((go) => setTimeout(go, 0));
      if (stale()) return false;
    }
    step(at, Math.min(length, at + SPLIT_SLICE));
  }
  return true;
}

// The clicks left and those taken, as two lists ({ left, taken }), or null
// where `stale()` ends the work first.
async function splitClicks({ clicks, left }, stale) {
  let leftCount = 0;
  const counted = await bySlices(clicks.length, stale, (from, to) => {
    for (let k = from; k < to; k++) leftCount += left[k] === 1 ? 1 : 0;
  });
  if (!counted) return null;
  const kept = new Int32Array(leftCount);
  const taken = new Int32Array(clicks.length - leftCount);
  let a = 0;
  let b = 0;
  const split = await bySlices(clicks.length, stale, (from, to) => {
    for (let k = from; k < to; k++) {
      if (left[k] === 1) kept[a++] = clicks[k];
      else taken[b++] = clicks[k];
    }
  });
  return split ? { left: kept, taken } : null;
}

// The marks of the clicks of the channel drawn; redraw() is told once a
// new split is made, unless other clicks came first.
export function createClickMarks(redraw) {
  let marks = null;
  let given = null;
  let splitting = 0;

  // The clicks, { clicks, left } (ascending sample indices, a flag for
  // each: 1 where it is left), or null. Told again with the same, it keeps
  // what it has.
  function set(found) {
    if (found?.clicks === given?.clicks && found?.left === given?.left) return;
    given = found;
    marks = null;
    const turn = ++splitting;
    if (!found) {
      redraw();
      return;
    }
    // One slice is made at once, drawn with the figures it comes with.
    splitClicks(found, () => turn !== splitting).then((made) => {
      if (!made || turn !== splitting) return;
      marks = made;
      redraw();
    });
  }

  function clear() {
    marks = null;
    given = null;
  }

  return { set, clear, marks: () => marks };
}
