// The figures as the page words them: each value, or where it cannot be
// formed the reason in words, and the height field read as a whole number.
import { DEFAULT_CLICK_HEIGHT } from "../common/figures.js";

export const MIN_CLICK_HEIGHT = 1;
export const MAX_CLICK_HEIGHT = 255;

// The click height the field gives, or null where it is not a whole number
// from 1 to 255; an empty field is the default.
export function readClickHeight(text) {
  const t = text.trim();
  if (t === "") return DEFAULT_CLICK_HEIGHT;
  if (!/^[0-9]+$/.test(t)) return null;
  const h = Number(t);
  return h >= MIN_CLICK_HEIGHT && h <= MAX_CLICK_HEIGHT ? h : null;
}

export const heightRefused = (text) =>
  `The click height "${text}" is not a whole number from ${MIN_CLICK_HEIGHT} to ${MAX_CLICK_HEIGHT}.`;

export const percent = (x) => `${(x * 100).toFixed(1)}%`;

// The estimated SNR as shown: dB to a tenth, or why there is none.
export function snrText({ level, snr }) {
  if (level === null) return "cannot be formed: the input is silent outside its clicks";
  if (snr === null) return "cannot be formed: the output does not follow the input";
  if (snr === Infinity) return "no error found: the output is the input at the level kept";
  return `${snr.toFixed(1)} dB`;
}

// The five values as shown, from measure()'s result.
export function figureTexts(figures) {
  const { found, left, level, treble } = figures;
  return {
    found: found === 0 ? "none at this height" : String(found),
    level: level === null ? "cannot be formed: the input is silent outside its clicks" : percent(level),
    treble:
      level === null
        ? "cannot be formed: the input is silent outside its clicks"
        : level === 0
          ? "cannot be formed: the output is silent"
          : treble === null
            ? "cannot be formed: the input does not change outside its clicks"
            : percent(treble),
    left: found === 0 ? "none: no click is found" : left === null ? "cannot be formed without the level kept" : `${left} of ${found}`,
    snr: snrText(figures),
  };
}

// The share of the clicks found that are left, for the chart: null where
// there is none to leave or it cannot be formed.
export const leftShare = ({ found, left }) => (found === 0 || left === null ? null : left / found);

// The figures in one short sentence of values, said once the settings rest:
// a part for each figure, from measure()'s result and the texts above, a
// part left out where it gives null.
const SENTENCE_PARTS = [
  (r, t) => (r.level === null ? "level cannot be formed" : `level ${t.level}`),
  (r, t) => (r.level === null || r.level === 0 || r.treble === null ? null : `treble ${t.treble}`),
  (r) => (r.found === 0 ? "no click found" : r.left === null ? null : `${r.left} of ${r.found} clicks left`),
  (r, t) => (Number.isFinite(r.snr) ? `estimated SNR ${t.snr}` : null),
];

export function figuresSentence(result) {
  const texts = figureTexts(result);
  const parts = SENTENCE_PARTS.map((part) => part(result, texts)).filter((part) => part !== null);
  const sentence = parts.join(", ");
  return `${sentence.charAt(0).toUpperCase()}${sentence.slice(1)}.`;
}
