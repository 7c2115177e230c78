// The waveform: input and output over each other, from the whole file down
// to single samples. A wide view is drawn as a min/max envelope per pixel
// column, so that the cost of a redraw follows the plot's width, not the
// file's length; zoomed in to a sample a column or fewer, each sample shows
// with its window and the bytes that are their own reference are marked.
// The x axis reads in time, or in samples where single samples show; a line
// marks each boundary of the filter's blocks, and the clicks found are
// marked along the top, those left at this setting with a shape of their own.
import uPlot from "uplot";
import { isOwnReference } from "../common/blocks.js";
import { envelope } from "../common/columns.js";
import { formatTime } from "./time.js";
import { palette, faded, onPaletteChange, lineScale } from "./palette.js";
import { MARK_ROOM, drawBoundaries, drawClicks, createClickMarks } from "./plot_marks.js";

// The colours drawn with, read afresh each time the plot is made.
let colours = null;
// The lines' thickness, the system's contrast as the plot was made.
let thickness = 1;
const AXIS_FONT = "12px system-ui, sans-serif";
const VALUE_TITLE = "value (byte − 128)";
// The least room between two labels of the x axis, beyond their widths.
const LABEL_GAP = 16;
const TIME_STEPS = [
  1e-5, 2e-5, 5e-5, 1e-4, 2e-4, 5e-4, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 20, 30, 60, 120, 180, 300, 600, 900, 1200, 1800, 3600, 7200,
  10800, 21600, 43200, 86400, 172800,
];
const SAMPLE_STEPS = Array.from({ length: 30 }, (_, k) => [1, 2, 5][k % 3] * 10 ** Math.floor(k / 3));

// The window each sample of input[from, to) must stay in, about 0: the
// average of its unscaled neighbours (truncated toward zero) ± the limit;
// the first byte's left neighbour is 0, and a block's last byte is its own
// reference (blocks.js).
function sampleWindows(input, from, to, limit) {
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

const line = (label, stroke, dash, width = 1) => ({ label, stroke, dash, width: width * thickness, points: { show: false } });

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
  const widest = (min, max, step) => (isDetailed ? textWidth(sampleLabel(max)) : Math.max(textWidth(timeLabel(min, step)), textWidth(timeLabel(max, step))));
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

// The output's least and greatest byte over the columns lo[c], hi[c]
// (about 0), or null where there are none.
function rangeOf(lo, hi) {
  let least = 255;
  let greatest = 0;
  for (let c = 0; c < lo.length; c++) {
    least = Math.min(least, lo[c] + 128);
    greatest = Math.max(greatest, hi[c] + 128);
  }
  return lo.length ? { least, greatest } : null;
}

// The data of a view drawn sample by sample: the samples about 0, the
// output's over them (or nothing), the window about each (none without a
// limit) and the bytes that are their own reference.
function sampleData(input, output, from, to, limit) {
  const xs = Array.from({ length: to - from }, (_, k) => from + k);
  const inp = Array.from(input.subarray(from, to), (v) => v - 128);
  const out = output ? Array.from(output.subarray(from, to), (v) => v - 128) : xs.map(() => null);
  const w = limit === null ? { lo: [], hi: [], own: [] } : sampleWindows(input, from, to, limit);
  return { data: [xs, inp, out, w.lo, w.hi, w.own], range: output ? rangeOf(out, out) : null };
}

// The data of a wide view, `count` columns: the input's envelope and the
// output's (or nothing), each from `columnsOf(filtered, from, to, count)`
// where it gives them, else worked out here.
function columnData(input, output, from, to, count, columnsOf) {
  const a = columnsOf(false, from, to, count) ?? envelope(input, from, to, count);
  const none = Array.from(a.xs, () => null);
  const b = output ? (columnsOf(true, from, to, count) ?? envelope(output, from, to, count)) : { lo: none, hi: none };
  return { data: [a.xs, a.lo, a.hi, b.lo, b.hi], range: output ? rangeOf(b.lo, b.hi) : null };
}

// uPlot's options for a view drawn sample by sample (`isDetailed`) or in
// columns, `width` by `height`, at the rate `rate()` gives; `hooks` its
// draw and setSelect hooks.
/** @returns {uPlot.Options} */
function plotOptions(isDetailed, width, height, rate, hooks) {
  return {
    width,
    height,
    series: isDetailed ? sampleSeries() : wideSeries(),
    bands: isDetailed ? [] : [{ series: [4, 3], fill: faded(colours.output, 0.25) }],
    scales: { x: { time: false }, y: { range: [-128, 128] } },
    // Room above the plot for the clicks' marks, clear of the waveform.
    padding: [MARK_ROOM, null, null, null],
    axes: [coloured(xAxis(isDetailed, rate)), coloured({ label: VALUE_TITLE, font: AXIS_FONT })],
    legend: { show: false },
    cursor: { drag: { x: true, y: false }, bind: { dblclick: () => () => null } },
    hooks,
  };
}

// A drag across the plot, told to `onZoom(from, to)` as the samples it
// spans, its selection cleared.
const zoomOnSelect = (onZoom) => (u) => {
  if (u.select.width < 2) return;
  const from = u.posToVal(u.select.left, "x");
  const to = u.posToVal(u.select.left + u.select.width, "x");
  u.setSelect({ left: 0, width: 0, top: 0, height: 0 }, false);
  onZoom(Math.floor(from), Math.ceil(to));
};

// The layouts of page.css, each giving the plot its share of the
// window's height: shorter where it stays at the top of a narrow window
// over the settings, so that they have room under it; never so short that
// its value axis's title is cut.
const HEIGHTS = [
  { media: "(max-width: 59.99rem) and (min-height: 32rem)", share: 0.28, least: 120 },
  { media: "(max-width: 59.99rem)", share: 0.6, least: 190 },
  { media: "all", share: 0.4, least: 220 },
];
function plotHeight() {
  const { share, least } = /** @type {(typeof HEIGHTS)[number]} */ (HEIGHTS.find((h) => matchMedia(h.media).matches));
  return Math.round(Math.max(least, Math.min(360, window.innerHeight * share)));
}

// The value axis's title beside the height it is drawn along, in CSS
// pixels, for a script that checks that the title is whole.
function titleRoom(plot) {
  if (!plot) return null;
  return { title: textWidth(VALUE_TITLE), height: plot.bbox.height / devicePixelRatio };
}

// The x axis's labels as `plot` draws them, with their extent in CSS
// pixels, for a script that checks that they stay apart.
function labelsOf(plot) {
  if (!plot || !plot.axes[0]._splits) return [];
  const axis = plot.axes[0];
  return axis._splits
    .map((v, k) => {
      const centre = plot.valToPos(v, "x");
      const half = textWidth(axis._values[k]) / 2;
      return { text: axis._values[k], at: v, left: centre - half, right: centre + half };
    })
    .filter((label) => label.right >= 0 && label.left <= plot.bbox.width / devicePixelRatio);
}

// onResize() once a frame at most while the room for `plot()` changes.
function watchRoom(container, plot, width, onResize) {
  let pending = 0;
  const resized = () => {
    cancelAnimationFrame(pending);
    pending = requestAnimationFrame(() => {
      const p = plot();
      if (p && (p.width !== width() || p.height !== plotHeight())) onResize();
    });
  };
  new ResizeObserver(resized).observe(container);
  window.addEventListener("resize", resized);
}

// The sample of `plot` under a point of the window (clientX), or null off
// the plot.
function sampleAt(plot, clientX) {
  if (!plot) return null;
  const over = plot.over.getBoundingClientRect();
  const x = clientX - over.left;
  if (x < 0 || x > over.width) return null;
  return Math.round(plot.posToVal(x, "x"));
}

// Where `plot` draws sample `at`, as a line across the plotting area in
// CSS pixels from the corner of its `container`, or null where it is out
// of view.
function lineAt(plot, container, at) {
  if (!plot) return null;
  const { min, max } = plot.scales.x;
  if (at < min || at > max) return null;
  const over = plot.over.getBoundingClientRect();
  const box = container.getBoundingClientRect();
  return { x: over.left - box.left + plot.valToPos(at, "x"), top: over.top - box.top, height: over.height };
}

// A plot in `container`; `onZoom(from, to)` is told of a drag across it,
// `onResize()` when the room for it changes, so that it is drawn again.
export function createPlot(container, onZoom, onResize = () => {}) {
  let plot = null;
  let detailed = null;
  let rate = 8000;
  const clickMarks = createClickMarks(() => plot?.redraw(false, false));
  const width = () => Math.max(200, container.clientWidth || 960);

  function make(isDetailed, data) {
    if (plot) plot.destroy();
    detailed = isDetailed;
    colours = palette();
    thickness = lineScale();
    const hooks = {
      draw: [(u) => drawBoundaries(u, colours), (u) => drawClicks(u, clickMarks.marks(), colours)],
      setSelect: [zoomOnSelect(onZoom)],
    };
    plot = new uPlot(
      plotOptions(isDetailed, width(), plotHeight(), () => rate, hooks),
      data,
      container,
    );
    const canvas = container.querySelector("canvas");
    if (canvas) canvas.setAttribute("aria-hidden", "true");
  }

  // The columns of a wide view: a view of as many samples or fewer is
  // drawn sample by sample.
  const columnCount = () => Math.floor(width() * 0.9);

  // Draws input[from, to) and, where there is one, the output over it;
  // gives the output's least and greatest byte there (null without one).
  // `columnsOf(filtered, from, to, count)` may give a wide view's columns
  // faster than envelope() here (null where it cannot).
  function draw(input, output, from, to, limit, columnsOf = () => null) {
    if (plot && (plot.width !== width() || plot.height !== plotHeight())) plot.setSize({ width: width(), height: plotHeight() });
    const isDetailed = to - from <= columnCount();
    const { data, range } = isDetailed ? sampleData(input, output, from, to, limit) : columnData(input, output, from, to, columnCount(), columnsOf);
    if (detailed !== isDetailed) make(isDetailed, data);
    else plot.setData(data, false);
    plot.setScale("x", { min: from, max: Math.max(from + 1, to - 1) });
    return range;
  }

  function clear() {
    if (plot) plot.destroy();
    plot = null;
    detailed = null;
    clickMarks.clear();
  }

  // The rate the time axis reads by, samples a second.
  function setRate(samplesPerSecond) {
    rate = samplesPerSecond;
  }

  // The system's colours changed: the plot is made again in the new ones.
  onPaletteChange(() => {
    detailed = null;
    onResize();
  });
  watchRoom(container, () => plot, width, onResize);

  return {
    draw,
    clear,
    setRate,
    setClicks: clickMarks.set,
    axisLabels: () => labelsOf(plot),
    titleRoom: () => titleRoom(plot),
    columnCount,
    sampleAt: (clientX) => sampleAt(plot, clientX),
    // The plotting area's left edge and width in the window.
    area: () => {
      const over = plot?.over.getBoundingClientRect();
      return { left: over?.left ?? 0, width: over?.width || 1 };
    },
    lineAt: (at) => lineAt(plot, container, at),
  };
}
