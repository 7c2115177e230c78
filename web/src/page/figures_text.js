// The click height field read as a whole number, and the page's markup of
// the figures (figure_table.js): their list and the heads of their tables.
import { DEFAULT_CLICK_HEIGHT } from "../common/figures.js";
import { FIGURES, COLUMNS } from "../common/figure_table.js";

const MIN_CLICK_HEIGHT = 1;
const MAX_CLICK_HEIGHT = 255;

// The click height the field gives, or null where it is not a whole number
// from 1 to 255; an empty field is the default.
export function readClickHeight(text) {
  const t = text.trim();
  if (t === "") return DEFAULT_CLICK_HEIGHT;
  if (!/^[0-9]+$/.test(t)) return null;
  const h = Number(t);
  return h >= MIN_CLICK_HEIGHT && h <= MAX_CLICK_HEIGHT ? h : null;
}

export const heightRefused = (text) => `The click height "${text}" is not a whole number from ${MIN_CLICK_HEIGHT} to ${MAX_CLICK_HEIGHT}.`;

// The list of figures, each with the sentence that defines it, in `list`
// (the page's <dl>): the value of figure `key` in the element of id
// `figure-${key}`.
export function fillFigureList(list) {
  list.replaceChildren(
    ...FIGURES.flatMap((f) => {
      const dt = document.createElement("dt");
      dt.textContent = f.label;
      const dd = document.createElement("dd");
      const value = document.createElement("span");
      value.id = `figure-${f.key}`;
      value.textContent = "—";
      const definition = document.createElement("span");
      definition.className = "definition";
      definition.textContent = f.definition;
      dd.append(value, "\n", definition);
      return [dt, dd];
    }),
  );
}

// The head of a table of figures (`row`, its <tr>): `before` and `after`
// the headings about the figures' columns.
export function fillFigureHead(row, before, after) {
  row.replaceChildren(
    ...[...before, ...COLUMNS.map((f) => f.label), ...after].map((text) => {
      const th = document.createElement("th");
      th.scope = "col";
      th.textContent = text;
      return th;
    }),
  );
}
