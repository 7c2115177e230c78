// The figures of a setting, one entry each: what the page's list, the
// every-limit table and chart, "Settings found", the spoken sentence and the
// tests are made from. A figure is worked out from the parts of the stretches
// of the sound (figures.js: a window, a slice, or the whole sound as one
// part); each part is named with the way it adds across stretches,
// and each figure's value is formed from the parts added over the whole.

// How a part adds across stretches: from `start()`, each stretch's value
// put in with `add`.
const SUM = { start: () => 0, add: (a, b) => a + b };
export const GREATEST = { start: () => -Infinity, add: (a, b) => Math.max(a, b) };
export const LEAST = { start: () => Infinity, add: (a, b) => Math.min(a, b) };
// Distinct values with their counts (a Map), whose sum over the whole is
// known only once another figure is: the clicks' departures, left or not
// by the level kept of the whole.
const COUNTS = {
  start: () => new Map(),
  add: (a, b) => {
    for (const [value, count] of b) a.set(value, (a.get(value) ?? 0) + count);
    return a;
  },
};

// A value in a figure's unit, to its digits.
function formatted({ unit, digits }, v) {
  if (unit === "%") return `${(v * 100).toFixed(digits)}%`;
  if (unit === "dB") return `${v.toFixed(digits)} dB`;
  return String(v);
}
const SILENT = "cannot be formed: the input is silent outside its clicks";

// Whether a click whose greatest departure is `most` is left, at click
// height `height` (the click rule's) and level kept `level`.
export const isLeft = (most, height, level) => most >= height * level;

// The estimated SNR in dB from its sums over the samples the first sum
// takes (x², y², xy, about 128) and what the clicks leave: g there is the
// least-squares fit of y to x, xy / xx, the level kept for a change of volume
// alone; where the filter smooths, the RMS ratio also counts what it changed
// as level, and the estimate then rates a smoothing limit far above what a
// clean copy shows. Null where the level cannot be formed or the output does
// not follow the input at all; Infinity where there is no error at all.
function estimatedSnr(level, { snrSquares: xx, yy, xy, leftSquares }) {
  if (level === null || xx === 0 || xy === 0) return null;
  const fit = xy / xx;
  const error = Math.max(0, yy - fit * xy) + leftSquares;
  if (error === 0) return Infinity;
  return 10 * Math.log10((fit * xy) / error);
}

// Each figure, in the order shown: `key` its name in the figures' object;
// `label`; `unit` and `digits` as shown; `definition`, the sentence beside
// it; `parts`, the parts it takes and how each adds (figures.js works them
// out for a stretch); `value(total, figures, rule)` from the parts added
// over the whole and the figures before it (null where it cannot be
// formed); `text(figures, shown)`, the value shown (`shown(value)` in its
// unit and digits) or why there is none;
// `spoken(figures, text)`, its part of the spoken sentence or null;
// `column`, whether it is a column of the every-limit table and of
// "Settings found"; `curve`, how the every-limit chart draws it (`axis`
// "share" on the left, "dB" on the right), where it does.
/**
 * @typedef {object} Curve
 * @property {"share" | "dB"} axis
 * @property {string} colour
 * @property {number[]} dash
 * @property {string} words
 * @property {(figures: any) => number | null} [value]
 */
/**
 * @typedef {object} Figure
 * @property {string} key
 * @property {string} label
 * @property {string} unit
 * @property {number} digits
 * @property {string} definition
 * @property {Record<string, { start: () => any, add: (a: any, b: any) => any }>} parts
 * @property {(total: any, figures: any, rule: import("./click_rule.js").ClickRule | null) => any} value
 * @property {(figures: any, shown: (value: number) => string) => string} text
 * @property {(figures: any, text: string) => string | null} spoken
 * @property {boolean} [column]
 * @property {Curve} [curve]
 */
/** @type {Figure[]} */
export const FIGURES = [
  {
    key: "found",
    label: "Clicks found",
    unit: "clicks",
    digits: 0,
    definition:
      "1–3 samples off their neighbours' line by the click height, a lone one no less than each neighbour, and by six times the median of the 65 about it (a loud noise reaches four).",
    parts: { found: SUM },
    value: (t) => t.found,
    text: (f, shown) => (f.found === 0 ? "none at this height" : shown(f.found)),
    spoken: () => null,
  },
  {
    key: "level",
    label: "Level kept",
    unit: "%",
    digits: 1,
    definition: "The RMS of the output over the RMS of the input, about 128, over the samples not within two of a click.",
    parts: { squares: SUM, yq: SUM },
    value: (t) => (t.squares > 0 ? Math.sqrt(t.yq / t.squares) : null),
    text: (f, shown) => (f.level === null ? SILENT : shown(f.level)),
    spoken: (f, text) => (f.level === null ? "level cannot be formed" : `level ${text}`),
    column: true,
    curve: { axis: "share", colour: "output", dash: [], words: "the level kept as a solid blue line" },
  },
  {
    key: "treble",
    label: "Treble kept",
    unit: "%",
    digits: 1,
    definition: "The RMS of the output's steps from sample to sample over the input's, between samples the level counts, over the level kept: 100% for a volume change alone.",
    parts: { steps: SUM, yd: SUM },
    value: (t, { level }) => (level !== null && level > 0 && t.steps > 0 ? Math.sqrt(t.yd / t.steps) / level : null),
    text: ({ level, treble }, shown) =>
      level === null
        ? SILENT
        : level === 0
          ? "cannot be formed: the output is silent"
          : treble === null
            ? "cannot be formed: the input does not change outside its clicks"
            : shown(treble),
    spoken: (f, text) => (f.level === null || f.level === 0 || f.treble === null ? null : `treble ${text}`),
    column: true,
    curve: { axis: "share", colour: "treble", dash: [7, 4], words: "the treble kept dashed orange" },
  },
  {
    key: "left",
    label: "Clicks left",
    unit: "clicks",
    digits: 0,
    definition:
      "The clicks where the output, on the click or a neighbour, departs from the straight line through the output two samples away by the click height times the level kept.",
    parts: { departures: COUNTS },
    value: (t, { level }, rule) => {
      if (level === null || rule === null) return null;
      let left = 0;
      for (const [most, count] of t.departures) if (isLeft(most, rule.height, level)) left += count;
      return left;
    },
    text: ({ found, left }) => (found === 0 ? "none: no click is found" : left === null ? "cannot be formed without the level kept" : `${left} of ${found}`),
    spoken: ({ found, left }) => (found === 0 ? "no click found" : left === null ? null : `${left} of ${found} clicks left`),
    column: true,
    curve: {
      axis: "share",
      colour: "clicks",
      dash: [2, 3],
      words: "the clicks left as a share of those found dotted green",
      value: ({ found, left }) => (found === 0 || left === null ? null : left / found),
    },
  },
  {
    key: "snr",
    label: "Estimated SNR",
    unit: "dB",
    digits: 1,
    definition:
      "Power over error in dB, no clean copy needed: the output against the input at its fitted level, on the clicks against the straight line through the output two samples either side.",
    parts: { snrSquares: SUM, yy: SUM, xy: SUM, leftSquares: SUM },
    value: (t, { level }) => estimatedSnr(level, t),
    text: ({ level, snr }, shown) =>
      level === null
        ? SILENT
        : snr === null
          ? "cannot be formed: the output does not follow the input"
          : snr === Infinity
            ? "no error found: the output is the input at the level kept"
            : shown(snr),
    spoken: (f, text) => (Number.isFinite(f.snr) ? `estimated SNR ${text}` : null),
    column: true,
    curve: {
      axis: "dB",
      colour: "snr",
      dash: [10, 3, 2, 3],
      words: "the estimated SNR dash-dotted purple on its own axis in dB on the right",
      value: ({ snr }) => (Number.isFinite(snr) ? snr : null),
    },
  },
];

// Each figure's text, by key.
export function figureTexts(figures) {
  const texts = {};
  for (const f of FIGURES) texts[f.key] = f.text(figures, (v) => formatted(f, v));
  return texts;
}

// The figures in one short sentence of values, said once the settings rest:
// a part for each figure that has one.
export function figuresSentence(figures) {
  const texts = figureTexts(figures);
  const parts = FIGURES.map((f) => f.spoken(figures, texts[f.key])).filter((part) => part !== null);
  const sentence = parts.join(", ");
  return `${sentence.charAt(0).toUpperCase()}${sentence.slice(1)}.`;
}

// The figures of the columns of the tables.
export const COLUMNS = FIGURES.filter((f) => f.column);

// Every part, with the way it adds.
const PARTS = Object.assign({}, ...FIGURES.map((f) => f.parts));

// A part of no stretch, each part at its start.
export function emptyPart() {
  const part = {};
  for (const [name, adds] of Object.entries(PARTS)) part[name] = adds.start();
  return part;
}

// `into` with the part of another stretch added into it.
export function addPart(into, part) {
  for (const [name, adds] of Object.entries(PARTS)) into[name] = adds.add(into[name], part[name]);
  return into;
}

// The parts of stretches that cut a stretch added into the part of that
// stretch, under the click rule `rule`.
export function addedParts(parts, rule) {
  const total = Object.assign(emptyPart(), { rule });
  for (const p of parts) addPart(total, p);
  return total;
}

// The figures from the parts added over the whole sound, under the click
// rule `rule`.
export function figuresFrom(total, rule) {
  const figures = {};
  for (const f of FIGURES) figures[f.key] = f.value(total, figures, rule);
  return figures;
}

// The level kept alone from the parts added over the whole, for a search
// that needs no other figure until it has its factor.
const LEVEL = /** @type {Figure} */ (FIGURES.find((f) => f.key === "level"));
export const levelFrom = (total) => LEVEL.value(total, {}, null);
