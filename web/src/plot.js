// The waveform: input and output over each other, from the whole file down
// to single samples. A wide view is drawn as a min/max envelope per pixel
// column, so that the cost of a redraw follows the plot's width, not the
// file's length; zoomed in to a sample a column or fewer, each sample shows
// with its window and the bytes that are their own reference are marked.
import uPlot from "uplot";

const BLOCK_SIZE = 20000;
const INPUT = "#6b6b6b";
const OUTPUT = "#0047ab";
const WINDOW = "#c25400";

// Min and max of samples[from, to) in `columns` columns, about 128, column
// c from from + floor(c * (to - from) / columns), at least a sample wide.
export function envelope(samples, from, to, columns) {
  const xs = new Float64Array(columns);
  const lo = new Float64Array(columns);
  const hi = new Float64Array(columns);
  const width = to - from;
  for (let c = 0; c < columns; c++) {
    const a = from + Math.floor((c * width) / columns);
    const b = Math.max(a + 1, from + Math.floor(((c + 1) * width) / columns));
    let min = 255;
    let max = 0;
    for (let i = a; i < b; i++) {
      const v = samples[i];
      if (v < min) min = v;
      if (v > max) max = v;
    }
    xs[c] = a;
    lo[c] = min - 128;
    hi[c] = max - 128;
  }
  return { xs, lo, hi };
}

// The window each sample of input[from, to) must stay in, about 0: the
// average of its unscaled neighbours (truncated toward zero) ± the limit;
// the first byte's left neighbour is 0 and the last byte of a block is its
// own reference.
function windows(input, from, to, limit) {
  const n = to - from;
  const lo = new Array(n);
  const hi = new Array(n);
  const own = new Array(n).fill(null);
  for (let k = 0; k < n; k++) {
    const i = from + k;
    const cur = input[i] - 128;
    const lastOfBlock = (i + 1) % BLOCK_SIZE === 0 || i + 1 === input.length;
    let ref;
    if (lastOfBlock) {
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
    line("input min", INPUT, [6, 4]),
    line("input max", INPUT, [6, 4]),
    { ...line("output min", OUTPUT, [], 1.5) },
    { ...line("output max", OUTPUT, [], 1.5) },
  ];
}

function sampleSeries() {
  return [
    {},
    { ...line("input", INPUT, [6, 4]), points: { show: true, size: 5, stroke: INPUT, fill: "#fff" } },
    { ...line("output", OUTPUT, [], 2), points: { show: true, size: 6, stroke: OUTPUT, fill: OUTPUT } },
    line("window low", WINDOW, [2, 3]),
    line("window high", WINDOW, [2, 3]),
    {
      label: "own reference",
      stroke: "#000",
      paths: () => null,
      points: { show: true, size: 11, stroke: "#000", fill: "#000", width: 1, space: 0 },
    },
  ];
}

// The view [from, to) of a sound of `length` samples made to fit it: at
// least `least` samples wide (or the whole sound), at most all of it, kept
// about its centre, so that a zoom past the least width does not move it.
export function fitView(from, to, length, least) {
  const width = Math.max(Math.min(to - from, length), Math.min(least, length));
  const start = Math.round((from + to - width) / 2);
  const first = Math.max(0, Math.min(start, length - width));
  return { from: first, to: first + width };
}

// A plot in `container`; `onZoom(from, to)` is told of a drag across it.
export function createPlot(container, onZoom) {
  let plot = null;
  let detailed = null;
  const width = () => Math.max(320, container.clientWidth || 960);

  function make(isDetailed, data) {
    if (plot) plot.destroy();
    detailed = isDetailed;
    plot = new uPlot(
      {
        width: width(),
        height: 360,
        series: isDetailed ? sampleSeries() : wideSeries(),
        bands: isDetailed ? [] : [{ series: [4, 3], fill: "rgba(0, 71, 171, 0.25)" }],
        scales: { x: { time: false }, y: { range: [-128, 128] } },
        axes: [{ label: "sample" }, { label: "value (byte − 128)" }],
        legend: { show: false },
        cursor: { drag: { x: true, y: false }, bind: { dblclick: () => () => null } },
        hooks: {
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

  // Draws input[from, to) and, where there is one, the output over it;
  // gives the output's least and greatest byte there (null without one).
  // `columnsOf(filtered, from, to, count)` may give a wide view's columns
  // faster than envelope() here (null where it cannot).
  function draw(input, output, from, to, limit, columnsOf = () => null) {
    const columns = Math.floor(width() * 0.9);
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
  }

  return { draw, clear };
}
