// The waveform: input and output over each other, from the whole file down
// to single samples. A wide view is drawn as a min/max envelope per pixel
// column, so that the cost of a redraw follows the plot's width, not the
// file's length; zoomed in to a sample a column or fewer, each sample shows
// with its window and the bytes that are their own reference are marked.
// The x axis reads in time, or in samples where single samples show; a line
// marks each boundary of the filter's blocks, and the clicks found are
// marked along the top, those left at this setting with a shape of their own.
import uPlot from "uplot";
import { nextClick } from "./clicks.js";
import { BLOCK_SIZE, isOwnReference } from "../common/blocks.js";
import { envelope } from "../common/columns.js";
import { formatTime } from "./time.js";
import { palette, faded, onPaletteChange } from "./palette.js";

// The colours drawn with, read afresh each time the plot is made.
let colours = null;
const AXIS_FONT = "12px system-ui, sans-serif";
const MARK_ROOM = 18;
// The least room between two labels of the x axis, beyond their widths.
const LABEL_GAP = 16;
const TIME_STEPS = [
  1e-5, 2e-5, 5e-5, 1e-4, 2e-4, 5e-4, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5,
  1, 2, 5, 10, 15, 20, 30, 60, 120, 180, 300, 600, 900, 1200, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800,
];
const SAMPLE_STEPS = Array.from({ length: 30 }, (_, k) => [1, 2, 5][k % 3] * 10 ** Math.floor(k / 3));

// The window each sample of input[from, to) must stay in, about 0: the
// average of its unscaled neighbours (truncated toward zero) ± the limit;
// the first byte's left neighbour is 0, and a block's last byte is its own
// reference (blocks.js).
function windows(input, from, to, limit) {
  const n = to - from;
  const lo = new Array(n);
  const hi = new Array(n);
  const own = new Array(n).fill(null);
  for (let k = 0; k < n; k++) {
    const i = from + k;
    const cur = input[i] - 128;
    let ref;
    if (isOwnReference(i, input.length)) {
      ref = cur;
      own[k] = cur;
    } else {
      const prev = i === 0 ? 0 : input[i - 1] - 128;
      ref = Math.trunc((prev + input[i + 1] - 128) / 2);
      if (i === 0) own[k] = cur;
    }
    lo[k] = Math.max(-128, Math.min(127, ref - limit));
    hi[k] = Math.max(-128, Math.min(127, ref + limit));
  }
  return { lo, hi, own };
}

const line = (label, stroke, dash, width = 1) => ({ label, stroke, dash, width, points: { show: false } });

function wideSeries() {
  return [
    {},
    line("input min", colours.input, [6, 4]),
    line("input max", colours.input, [6, 4]),
    { ...line("output min", colours.output, [], 1.5) },
    { ...line("output max", colours.output, [], 1.5) },
  ];
}

function sampleSeries() {
  return [
    {},
    { ...line("input", colours.input, [6, 4]), points: { show: true, size: 5, stroke: colours.input, fill: colours.page } },
    { ...line("output", colours.output, [], 2), points: { show: true, size: 6, stroke: colours.output, fill: colours.output } },
    line("window low", colours.window, [2, 3]),
    line("window high", colours.window, [2, 3]),
    {
      label: "own reference",
      stroke: colours.own,
      paths: () => null,
      points: { show: true, size: 11, stroke: colours.own, fill: colours.own, width: 1, space: 0 },
    },
  ];
}

// An axis in the page's colours.
const coloured = (axis) => ({ ...axis, stroke: colours.axis, grid: { stroke: colours.grid, width: 1 }, ticks: { stroke: colours.axis, width: 1 } });

// The view [from, to) of a sound of `length` samples made to fit it: at
// least `least` samples wide (or the whole sound), at most all of it, kept
// about its centre, so that a zoom past the least width does not move it.
export function fitView(from, to, length, least) {
  const width = Math.max(Math.min(to - from, length), Math.min(least, length));
  const start = Math.round((from + to - width) / 2);
  const first = Math.max(0, Math.min(start, length - width));
  return { from: first, to: first + width };
}

// Decimals enough for a step of `seconds` on a time axis: 3, or more for
// steps finer than a thousandth.
const decimalsFor = (seconds) => Math.max(3, Math.ceil(-Math.log10(seconds) - 1e-9));

let measurer = null;
function textWidth(text) {
  measurer ??= document.createElement("canvas").getContext("2d");
  measurer.font = AXIS_FONT;
  return measurer.measureText(text).width;
}

// The x axis: in samples where single samples show, else in time; the
// room between its labels is worked out from the widest of them, so that
// they never run together.
function xAxis(isDetailed, rate) {
  const timeLabel = (v, step) => formatTime(v / rate(), decimalsFor(step / rate()));
  const sampleLabel = (v) => String(Math.round(v));
  const steps = () => (isDetailed ? SAMPLE_STEPS : TIME_STEPS.map((s) => s * rate()));
  const widest = (min, max, step) =>
    isDetailed ? textWidth(sampleLabel(max)) : Math.max(textWidth(timeLabel(min, step)), textWidth(timeLabel(max, step)));
  return {
    label: isDetailed ? "sample" : "time (minutes:seconds)",
    font: AXIS_FONT,
    size: 36,
    labelSize: 20,
    incrs: steps,
    // The finest step that the labels of a coarse one leave room for may
    // need more decimals, and so wider labels.
    space: (u, i, min, max, dim) => {
      const room = (step) => widest(min, max, step) + LABEL_GAP;
      const coarse = room(1000 * rate());
      const step = steps().find((s) => (dim * s) / (max - min) >= coarse) ?? 1000 * rate();
      return Math.max(coarse, room(step));
    },
    // Each split a whole number of steps from 0, worked out afresh, since a
    // step of a time need not be a whole number of samples.
    splits: (u, i, min, max, step) => {
      const splits = [];
      for (let k = Math.ceil(min / step - 1e-9); k * step <= max + 1e-9; k++) splits.push(k * step);
      return splits;
    },
    values: (u, splits, i, space, step) => splits.map((v) => (isDetailed ? sampleLabel(v) : timeLabel(v, step))),
  };
}

// A plot in `container`; `onZoom(from, to)` is told of a drag across it,
// `onResize()` when the room for it changes, so that it is drawn again.
export function createPlot(container, onZoom, onResize = () => {}) {
  let plot = null;
  let detailed = null;
  let rate = 8000;
  let marks = null;
  let given = null;
  const width = () => Math.max(200, container.clientWidth || 960);
  // Shorter where the plot stays at the top of a narrow window over the
  // settings, so that they have room under it.
  const height = () => {
    const narrow = matchMedia("(max-width: 59.99rem)").matches;
    const share = narrow ? 0.28 : 0.4;
    return Math.round(Math.max(narrow ? 120 : 220, Math.min(360, window.innerHeight * share)));
  };

  function make(isDetailed, data) {
    if (plot) plot.destroy();
    detailed = isDetailed;
    colours = palette();
    plot = new uPlot(
      {
        width: width(),
        height: height(),
        series: isDetailed ? sampleSeries() : wideSeries(),
        bands: isDetailed ? [] : [{ series: [4, 3], fill: faded(colours.output, 0.25) }],
        scales: { x: { time: false }, y: { range: [-128, 128] } },
        // Room above the plot for the clicks' marks, clear of the waveform.
        padding: [MARK_ROOM, null, null, null],
        axes: [coloured(xAxis(isDetailed, () => rate)), coloured({ label: "value (byte − 128)", font: AXIS_FONT })],
        legend: { show: false },
        cursor: { drag: { x: true, y: false }, bind: { dblclick: () => () => null } },
        hooks: {
          draw: [drawBoundaries, drawClicks],
          setSelect: [
            (u) => {
              if (u.select.width < 2) return;
              const from = u.posToVal(u.select.left, "x");
              const to = u.posToVal(u.select.left + u.select.width, "x");
              u.setSelect({ left: 0, width: 0, top: 0, height: 0 }, false);
              onZoom(Math.floor(from), Math.ceil(to));
            },
          ],
        },
      },
      data,
      container,
    );
    const canvas = container.querySelector("canvas");
    if (canvas) canvas.setAttribute("aria-hidden", "true");
  }

  // A line at each block boundary in view, the start of the block's first
  // byte; where they come closer than a few pixels, a short tick at the
  // foot of the plot, so that the waveform still shows between them.
  function drawBoundaries(u) {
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

  // The clicks found in view, above the plot: a ring for one the setting
  // takes, a filled diamond, larger, for one it leaves; one mark of each
  // kind to a pixel, the next found by search, so that a sound with clicks
  // everywhere costs a mark a pixel and not a mark a click.
  function drawClicks(u) {
    if (!marks) return;
    const { min, max } = u.scales.x;
    const ctx = u.ctx;
    const r = 4 * devicePixelRatio;
    const y = u.bbox.top - (MARK_ROOM / 2) * devicePixelRatio;
    const each = (list, mark) => {
      let k = nextClick(list, Math.ceil(min) - 1);
      while (k !== -1 && list[k] <= max) {
        const x = Math.round(u.valToPos(list[k], "x", true));
        ctx.beginPath();
        mark(x);
        const beyond = u.posToVal(x + 0.5, "x", true);
        const after = nextClick(list, Math.ceil(beyond) - 1);
        k = after === -1 ? -1 : Math.max(k + 1, after);
      }
    };
    ctx.save();
    ctx.lineWidth = 1.5 * devicePixelRatio;
    ctx.setLineDash([]);
    ctx.strokeStyle = colours.taken;
    each(marks.taken, (x) => {
      ctx.arc(x, y, r, 0, 2 * Math.PI);
      ctx.stroke();
    });
    ctx.fillStyle = colours.left;
    const d = r * 1.4;
    each(marks.left, (x) => {
      ctx.moveTo(x, y - d);
      ctx.lineTo(x + d, y);
      ctx.lineTo(x, y + d);
      ctx.lineTo(x - d, y);
      ctx.closePath();
      ctx.fill();
    });
    ctx.restore();
  }

  // The columns of a wide view: a view of as many samples or fewer is
  // drawn sample by sample.
  const columnCount = () => Math.floor(width() * 0.9);

  // Draws input[from, to) and, where there is one, the output over it;
  // gives the output's least and greatest byte there (null without one).
  // `columnsOf(filtered, from, to, count)` may give a wide view's columns
  // faster than envelope() here (null where it cannot).
  function draw(input, output, from, to, limit, columnsOf = () => null) {
    if (plot && (plot.width !== width() || plot.height !== height())) plot.setSize({ width: width(), height: height() });
    const columns = columnCount();
    let range = null;
    const rangeOf = (lo, hi) => {
      let least = 255;
      let greatest = 0;
      for (let c = 0; c < lo.length; c++) {
        least = Math.min(least, lo[c] + 128);
        greatest = Math.max(greatest, hi[c] + 128);
      }
      return lo.length ? { least, greatest } : null;
    };
    if (to - from <= columns) {
      const xs = Array.from({ length: to - from }, (_, k) => from + k);
      const inp = Array.from(input.subarray(from, to), (v) => v - 128);
      const out = output ? Array.from(output.subarray(from, to), (v) => v - 128) : xs.map(() => null);
      const w = limit === null ? { lo: [], hi: [], own: [] } : windows(input, from, to, limit);
      if (output) range = rangeOf(out, out);
      const data = [xs, inp, out, w.lo, w.hi, w.own];
      if (detailed !== true) make(true, data);
      else plot.setData(data, false);
    } else {
      const a = columnsOf(false, from, to, columns) ?? envelope(input, from, to, columns);
      const none = Array.from(a.xs, () => null);
      const b = output ? columnsOf(true, from, to, columns) ?? envelope(output, from, to, columns) : { lo: none, hi: none };
      if (output) range = rangeOf(b.lo, b.hi);
      const data = [a.xs, a.lo, a.hi, b.lo, b.hi];
      if (detailed !== false) make(false, data);
      else plot.setData(data, false);
    }
    plot.setScale("x", { min: from, max: Math.max(from + 1, to - 1) });
    return range;
  }

  function clear() {
    if (plot) plot.destroy();
    plot = null;
    detailed = null;
    marks = null;
    given = null;
  }

  // The rate the time axis reads by, samples a second.
  // The clicks left and those taken, as two lists. A noisy sound has tens
  // of millions of clicks: past a slice's worth the lists are made a slice
  // at a time, each its own task, so that the page goes on answering; the
  // marks are drawn once they are made, unless other clicks came first.
  const SPLIT_SLICE = 1 << 20;
  let splitting = 0;

  async function splitClicks({ clicks, left }, stale) {
    const pass = async (step) => {
      for (let at = 0; at < clicks.length; at += SPLIT_SLICE) {
        if (at > 0) {
          await new Promise((go) => setTimeout(go, 0));
          if (stale()) return false;
        }
        step(at, Math.min(clicks.length, at + SPLIT_SLICE));
      }
      return true;
    };
    let leftCount = 0;
    const counted = await pass((from, to) => {
      for (let k = from; k < to; k++) leftCount += left[k] === 1 ? 1 : 0;
    });
    if (!counted) return null;
    const kept = new Int32Array(leftCount);
    const taken = new Int32Array(clicks.length - leftCount);
    let a = 0;
    let b = 0;
    const split = await pass((from, to) => {
      for (let k = from; k < to; k++) {
        if (left[k] === 1) kept[a++] = clicks[k];
        else taken[b++] = clicks[k];
      }
    });
    return split ? { left: kept, taken } : null;
  }

  function setRate(samplesPerSecond) {
    rate = samplesPerSecond;
  }

  // The clicks of the channel drawn, { clicks, left } (ascending sample
  // indices, a flag for each: 1 where it is left), or null; kept as the
  // two kinds apart. Told again with the same, it keeps what it has.
  function setClicks(found) {
    if (found?.clicks === given?.clicks && found?.left === given?.left) return;
    given = found;
    marks = null;
    const turn = ++splitting;
    const show = (made) => {
      if (!made || turn !== splitting) return;
      marks = made;
      if (plot) plot.redraw(false, false);
    };
    if (!found) {
      if (plot) plot.redraw(false, false);
      return;
    }
    // One slice is made at once, drawn with the figures it comes with.
    splitClicks(found, () => turn !== splitting).then(show);
  }

  // The x axis's labels as drawn, with their extent in CSS pixels, for a
  // script that checks that they stay apart.
  function axisLabels() {
    if (!plot || !plot.axes[0]._splits) return [];
    const axis = plot.axes[0];
    return axis._splits.map((v, k) => {
      const centre = plot.valToPos(v, "x");
      const half = textWidth(axis._values[k]) / 2;
      return { text: axis._values[k], at: v, left: centre - half, right: centre + half };
    }).filter((label) => label.right >= 0 && label.left <= plot.bbox.width / devicePixelRatio);
  }

  // The sample under a point of the window (clientX), or null off the plot.
  function sampleAt(clientX) {
    if (!plot) return null;
    const over = plot.over.getBoundingClientRect();
    const x = clientX - over.left;
    if (x < 0 || x > over.width) return null;
    return Math.round(plot.posToVal(x, "x"));
  }

  // Where sample `at` is drawn, as a line across the plotting area in CSS
  // pixels from the container's corner, or null where it is out of view.
  function lineAt(at) {
    if (!plot) return null;
    const { min, max } = plot.scales.x;
    if (at < min || at > max) return null;
    const over = plot.over.getBoundingClientRect();
    const box = container.getBoundingClientRect();
    return { x: over.left - box.left + plot.valToPos(at, "x"), top: over.top - box.top, height: over.height };
  }

  // The system's colours changed: the plot is made again in the new ones.
  onPaletteChange(() => {
    detailed = null;
    onResize();
  });

  let pending = 0;
  const resized = () => {
    cancelAnimationFrame(pending);
    pending = requestAnimationFrame(() => {
      if (plot && (plot.width !== width() || plot.height !== height())) onResize();
    });
  };
  new ResizeObserver(resized).observe(container);
  window.addEventListener("resize", resized);

  return { draw, clear, setRate, setClicks, axisLabels, columnCount, sampleAt, lineAt };
}
