// The figures at every limit, shown: a chart of the figures that have a
// curve in figure_table.js (the level kept, the treble kept and the clicks
// left as a share of the clicks found) against the limit, with the
// estimated SNR on its own axis in dB, the current limit marked, a click or
// an arrow key on it choosing the limit; and the same rows, a column for
// each figure of the tables, as a table that can be opened and copied.
import { FIGURES, COLUMNS, figureTexts } from "../common/figure_table.js";
import { LIMITS } from "./every_limit_work.js";
import { palette, onPaletteChange, lineScale } from "./palette.js";

const MARGIN = { left: 46, right: 48, top: 10, bottom: 24 };
// The curves of the figures drawn, each with its value in a row (null where
// it has none): shares on the left-hand axis, and the one in dB on the
// right-hand axis.
const CURVES = FIGURES.flatMap(({ key, curve }) => (curve ? [{ ...curve, value: curve.value ?? ((r) => r[key]) }] : []));
const SERIES = CURVES.filter((c) => c.axis === "share");
const SNR = /** @type {(typeof CURVES)[number]} */ (CURVES.find((c) => c.axis === "dB"));

// The curves in words, for the chart's caption.
export const curvesInWords = () => CURVES.map((c) => c.words).join(", ");

// The right-hand axis: whole steps of 5 dB (10 where they would crowd)
// about the SNRs drawn.
function snrAxis(rows) {
  const values = rows.filter((r) => r && !r.message && SNR.value(r) !== null).map(SNR.value);
  if (values.length === 0) return null;
  const step = Math.max(...values) - Math.min(...values) > 40 ? 10 : 5;
  const low = Math.floor(Math.min(...values) / step) * step;
  const high = Math.max(low + step, Math.ceil(Math.max(...values) / step) * step);
  return { low, high, step };
}

// Where the chart of `width` CSS pixels draws limit `limit`, and the
// limit at x.
const plotWidthOf = (width) => width - MARGIN.left - MARGIN.right;
const xOf = (width, limit) => MARGIN.left + (limit / (LIMITS - 1)) * plotWidthOf(width);
const limitAt = (width, x) => Math.max(0, Math.min(LIMITS - 1, Math.round(((x - MARGIN.left) / plotWidthOf(width)) * (LIMITS - 1))));

// The top of the left-hand axis: the greatest share drawn, at least 100%,
// to the next quarter.
function top(rows) {
  let most = 1;
  for (const r of rows) for (const s of SERIES) if (r && !r.message && s.value(r) !== null) most = Math.max(most, s.value(r));
  return Math.ceil(most * 4) / 4;
}

// The left-hand axis in shares, with its grid, and the limits along the
// foot; `yOf` places a share.
function drawAxes(g, width, height, most, yOf, colours) {
  g.font = "11px system-ui, sans-serif";
  g.fillStyle = colours.axis;
  g.strokeStyle = colours.grid;
  g.lineWidth = 1;
  g.textAlign = "right";
  g.textBaseline = "middle";
  for (let v = 0; v <= most + 1e-9; v += most > 1.5 ? 0.5 : 0.25) {
    g.beginPath();
    g.moveTo(MARGIN.left, yOf(v));
    g.lineTo(width - MARGIN.right, yOf(v));
    g.stroke();
    g.fillText(`${Math.round(v * 100)}%`, MARGIN.left - 4, yOf(v));
  }
  g.textAlign = "center";
  g.textBaseline = "top";
  for (const limit of [0, 32, 64, 96, 128, 160, 192, 224, 255]) g.fillText(String(limit), xOf(width, limit), height - MARGIN.bottom + 4);
}

// Series `s` over the rows, `y` placing its values; broken where a row has
// no value.
function drawCurve(g, width, rows, s, y, colours) {
  g.strokeStyle = colours[s.colour];
  g.setLineDash(s.dash);
  g.lineWidth = 2 * lineScale();
  g.beginPath();
  let pen = false;
  rows.forEach((r, limit) => {
    const v = r && !r.message ? s.value(r) : null;
    if (v === null) {
      pen = false;
      return;
    }
    if (pen) g.lineTo(xOf(width, limit), y(v));
    else g.moveTo(xOf(width, limit), y(v));
    pen = true;
  });
  g.stroke();
}

// The estimated SNR on its own axis at the right, where a row has one.
function drawSnr(g, width, height, rows, colours) {
  const axis = snrAxis(rows);
  if (!axis) return;
  const dbOf = (v) => MARGIN.top + (1 - (v - axis.low) / (axis.high - axis.low)) * (height - MARGIN.top - MARGIN.bottom);
  g.setLineDash([]);
  g.fillStyle = colours.snr;
  g.textAlign = "left";
  g.textBaseline = "middle";
  for (let v = axis.low; v <= axis.high; v += axis.step) g.fillText(`${v} dB`, width - MARGIN.right + 4, dbOf(v));
  drawCurve(g, width, rows, SNR, dbOf, colours);
}

// The limit marked: a line across the chart under a small triangle.
function drawMark(g, width, height, limit, colours) {
  const x = xOf(width, limit);
  g.strokeStyle = colours.text;
  g.lineWidth = 1.5;
  g.beginPath();
  g.moveTo(x, MARGIN.top);
  g.lineTo(x, height - MARGIN.bottom);
  g.stroke();
  g.fillStyle = colours.text;
  g.beginPath();
  g.moveTo(x - 5, MARGIN.top - 6);
  g.lineTo(x + 5, MARGIN.top - 6);
  g.lineTo(x, MARGIN.top);
  g.fill();
}

// The chart of `rows` (one a limit, null where not worked out), `marked`
// the limit marked or null, drawn with `g` over `width` by `height` CSS
// pixels in `colours`.
function drawChart(g, { width, height, rows, marked, colours }) {
  g.clearRect(0, 0, width, height);
  const most = top(rows);
  const yOf = (v) => MARGIN.top + (1 - v / most) * (height - MARGIN.top - MARGIN.bottom);
  drawAxes(g, width, height, most, yOf, colours);
  for (const s of SERIES) drawCurve(g, width, rows, s, yOf, colours);
  drawSnr(g, width, height, rows, colours);
  g.setLineDash([]);
  if (marked !== null) drawMark(g, width, height, marked, colours);
}

// The table's rows, a limit each: its figures in words, or the program's
// words where it stops there.
function fillTable(tbody, rows) {
  const body = document.createDocumentFragment();
  rows.forEach((r, limit) => {
    const tr = document.createElement("tr");
    const t = r && !r.message ? figureTexts(r) : null;
    const words = r ? r.message : "";
    const cells = COLUMNS.map((f) => (t ? t[f.key] : words));
    for (const text of [String(limit), ...cells]) {
      const td = document.createElement("td");
      td.textContent = text;
      tr.append(td);
    }
    body.append(tr);
  });
  tbody.replaceChildren(body);
}

// The row of the limit set marked (aria-current, and by page.css), the
// others not; an empty table has no row of a limit.
function markRow(tbody, limit) {
  for (const tr of tbody.querySelectorAll("tr[aria-current]")) tr.removeAttribute("aria-current");
  if (limit !== null && tbody.rows.length === LIMITS) tbody.rows[limit].setAttribute("aria-current", "true");
}

// The limit a key on the chart moves to from `at`, or undefined for a key
// that does not move it.
function keyedLimit(key, at) {
  const to = { ArrowLeft: at - 1, ArrowDown: at - 1, ArrowRight: at + 1, ArrowUp: at + 1, PageDown: at - 10, PageUp: at + 10, Home: 0, End: LIMITS - 1 }[key];
  return to === undefined ? undefined : Math.max(0, Math.min(LIMITS - 1, to));
}

// `chart` the element the chart is drawn in (a slider for the keyboard),
// `table` the table's body; pick(limit) is told of the limit chosen on it.
export function createEveryLimitView({ chart, tbody, pick }) {
  const canvas = document.createElement("canvas");
  chart.append(canvas);
  let rows = new Array(LIMITS).fill(null);
  let marked = null;
  let drawn = 0;

  function draw() {
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (width === 0) return;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    // A canvas gives a 2D context where none other was asked of it.
    const g = /** @type {CanvasRenderingContext2D} */ (canvas.getContext("2d"));
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    drawChart(g, { width, height, rows, marked, colours: palette() });
    chart.dataset.plotLeft = String(MARGIN.left);
    chart.dataset.plotWidth = String(plotWidthOf(width));
  }

  // The limit the chart sets is named as its field is (data-limit-name).
  function describe() {
    const name = chart.dataset.limitName ?? "limit";
    if (marked === null) return `no ${name}`;
    const r = rows[marked];
    if (!r) return `${name} ${marked}`;
    if (r.message) return `${name} ${marked}: ${r.message}`;
    const t = figureTexts(r);
    const figures = COLUMNS.map((f) => `${f.label.charAt(0).toLowerCase()}${f.label.slice(1)} ${t[f.key]}`);
    return `${name} ${marked}: ${figures.join(", ")}`;
  }

  function mark(limit) {
    marked = limit;
    chart.setAttribute("aria-valuenow", String(limit ?? 0));
    chart.setAttribute("aria-valuetext", describe());
    markRow(tbody, limit);
    draw();
  }

  // Redrawn at most every few frames as the rows come in.
  function row(limit, r) {
    rows[limit] = r;
    if (performance.now() - drawn > 100) {
      drawn = performance.now();
      draw();
    }
  }

  function finish() {
    draw();
    fillTable(tbody, rows);
    markRow(tbody, marked);
    chart.setAttribute("aria-valuetext", describe());
  }

  // An empty table still has a row under its headings, saying why.
  function reset() {
    rows = new Array(LIMITS).fill(null);
    const tr = document.createElement("tr");
    const td = document.createElement("td");
    td.colSpan = tbody.closest("table")?.tHead?.rows[0].cells.length ?? 1;
    td.textContent = "No limit worked out yet at this setting.";
    tr.append(td);
    tbody.replaceChildren(tr);
    draw();
  }

  chart.addEventListener("click", (e) => pick(limitAt(canvas.clientWidth, e.clientX - canvas.getBoundingClientRect().left)));
  chart.addEventListener("keydown", (e) => {
    const to = keyedLimit(e.key, marked ?? 0);
    if (to === undefined) return;
    e.preventDefault();
    pick(to);
  });
  new ResizeObserver(() => draw()).observe(chart);
  onPaletteChange(draw);

  return { row, finish, reset, mark };
}
