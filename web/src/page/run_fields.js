// The settings of the runs as the page reads them: both runs' fields read
// as plim reads its answers, their words and command lines shown, a field
// plim stops in marked, and every limit told of them (the
// chart named by the run whose limit it sets); and the fields the page
// sets for the user (the second run shown or hidden, a run split in two, a
// limit picked on the chart of every limit).
import { commandLines } from "../common/commands.js";
import { readClickRule } from "./click_rule_field.js";
import { runAnswers, splitRun, mendAnswers } from "../common/filter_runs.js";
import { readRun, FIRST_RUN, SECOND_RUN } from "./run_reading.js";
import { markField } from "./marked_field.js";
import { LEAST_PASSES, MOST_PASSES } from "../common/click_mend.js";

// The passes of the mend of clicks as its field gives them: a whole number
// within the field's range, else null.
function readPasses(field) {
  const passes = Number(field.value);
  return Number.isInteger(passes) && passes >= LEAST_PASSES && passes <= MOST_PASSES ? passes : null;
}

// The mend of clicks the fields ask for (click_mend.js), or null: off, no
// click rule, or passes out of range (the field marked then).
function readClickMend(ui, rule) {
  const passes = readPasses(ui.mendPasses);
  markField(ui.mendPasses, ui.mendClicks.checked && passes === null, "mend-clicks-hint");
  return ui.mendClicks.checked && passes !== null && rule !== null ? { passes, rule } : null;
}

// The command lines in their box, each word kept whole: a line wraps at
// its spaces only, never at a hyphen inside a file's name, and a word
// wider than the box scrolls within it. The text copied is the lines'.
function showLines(box, lines) {
  // A field may hold a hundred thousand words: the pieces go into a
  // fragment one at a time, never as one call's arguments.
  const pieces = document.createDocumentFragment();
  lines.forEach((line, k) => {
    if (k > 0) pieces.append("\n");
    for (const piece of line.split(/( +)/)) {
      if (piece === "") continue;
      if (piece.startsWith(" ")) {
        pieces.append(piece);
        continue;
      }
      const span = document.createElement("span");
      span.className = "word";
      span.textContent = piece;
      pieces.append(span);
    }
  });
  box.replaceChildren(pieces);
}

// The fields of a run marked where plim stops in one of them, described by
// the words that name it.
// A field whose value is beyond its slider is described by the mark that
// says so.
function markRun(fields, run) {
  [
    [fields.factor, fields.factorBeyond],
    [fields.limit, fields.limitBeyond],
  ].forEach(([field, mark], k) => markField(field, run !== null && run.bad === k, "reading", mark.textContent ? mark.id : ""));
}

// The chart of every limit sets the last run's limit, and says which.
function nameChart(chart, second) {
  chart.dataset.limitName = second ? "second limit" : "limit";
  chart.setAttribute("aria-label", second ? "The second limit, on the chart of every second limit" : "The limit, on the chart of every limit");
}

// What every limit depends on at the settings read (null where they do not
// filter, or without a click rule), and the limit to mark (null
// where it is off the chart).
function everyLimitPlan(ui, first, second, ok, rule, clickMend) {
  const lastRun = (second ?? first).read;
  const passes = clickMend ? clickMend.passes : 0;
  return {
    plan: ok && rule !== null ? { before: second ? first.answers : "", factor: lastRun.factor, rule, mend: ui.mend.checked, passes } : null,
    limit: ok && lastRun.limit >= 0 && lastRun.limit <= 255 ? lastRun.limit : null,
  };
}

// The fields of the first run and of the second, as readRun takes them.
const firstRunFields = (ui) => ({
  factor: ui.factor,
  limit: ui.limit,
  factorSlider: ui.factorSlider,
  factorBeyond: ui.factorBeyond,
  limitSlider: ui.limitSlider,
  limitBeyond: ui.limitBeyond,
});
const secondRunFields = (ui) => ({
  factor: ui.secondFactor,
  limit: ui.secondLimit,
  factorSlider: ui.secondFactorSlider,
  factorBeyond: ui.secondFactorBeyond,
  limitSlider: ui.secondLimitSlider,
  limitBeyond: ui.secondLimitBeyond,
});

// A second factor typed moves its slider, where the slider can show it.
function followSecondFactor(ui) {
  const value = Number(ui.secondFactor.value);
  if (ui.secondFactor.value.trim() !== "" && Number.isFinite(value)) ui.secondFactorSlider.value = String(value);
}

export function createRunSettings(ui, page, everyLimit) {
  const firstFields = firstRunFields(ui);
  const secondFields = secondRunFields(ui);

  // The runs' answers, and whether they filter (else the program's words).
  function read() {
    const first = readRun(page.engine, firstFields, FIRST_RUN);
    const second = ui.secondRun.checked ? readRun(page.engine, secondFields, SECOND_RUN) : null;
    const ok = first.read.ok && (!second || second.read.ok);
    const words = second ? `${first.words} Second run: ${second.words}` : first.words;
    // The window drawn about each sample is the first run's; with a second
    // run over its output no window is drawn.
    page.reading = ok && !second ? first.read : null;
    ui.reading.textContent = words;
    ui.reading.className = ok ? "" : "stopped";
    const runs = runAnswers(first.answers, second ? second.answers : null);
    markRun(firstFields, first);
    markRun(secondFields, second);
    const lastRun = (second ?? first).read;
    // The mend takes the last run's limit as plim read it.
    const mend = ok && ui.mend.checked ? mendAnswers(lastRun) : null;
    // The click rule is read here alone: the figures, the view and the
    // search take it from the page.
    const { rule, refused } = readClickRule(ui);
    page.rule = rule;
    page.ruleRefused = refused;
    const clickMend = ok ? readClickMend(ui, rule) : null;
    showLines(ui.command, commandLines(page.sound, second ? runs : first.answers, mend, clickMend ? clickMend.passes : 0));
    markField(ui.clickHeight, rule === null, "figures-status");
    nameChart(ui.everyLimitChart, second !== null);
    const { plan, limit } = everyLimitPlan(ui, first, second, ok, rule, clickMend);
    everyLimit.takeSettings(plan, limit);
    return { runs, mend, clickMend, read: { ok, message: words } };
  }

  const secondFactorTyped = () => followSecondFactor(ui);

  // With a second run there is no run to split.
  function showSecondRun() {
    ui.secondSettings.hidden = !ui.secondRun.checked;
    ui.split.disabled = ui.secondRun.checked;
  }

  function split() {
    const { first, second } = splitRun(ui.factor.value, ui.limit.value);
    ui.limit.value = first.limit;
    ui.secondFactor.value = second.factor;
    ui.secondFactorSlider.value = second.factor;
    ui.secondLimit.value = second.limit;
    ui.secondRun.checked = true;
    ui.secondSettings.hidden = false;
    // The button goes; the focus moves on to the run it made.
    const focused = document.activeElement === ui.split;
    ui.split.disabled = true;
    if (focused) ui.secondFactor.focus();
  }

  // The passes of the mend of clicks where its box is checked and its
  // field holds a number of passes, else 0: a file's own, kept whatever
  // the click rule.
  const clickPasses = () => (ui.mendClicks.checked ? (readPasses(ui.mendPasses) ?? 0) : 0);

  // A setting: its runs' fields (the second run shown where it has one, at
  // factor 1), the mend's box, and the mend of clicks' box and passes (off
  // where it has none).
  /** @param {{ runs: string[], mend: boolean, clickPasses?: number }} setting */
  function useSetting({ runs, mend, clickPasses = 0 }) {
    const [factor, limit] = runs[0].split(" ");
    ui.factor.value = factor;
    ui.limit.value = limit;
    ui.secondRun.checked = runs.length === 2;
    if (runs.length === 2) {
      const [secondFactor, secondLimit] = runs[1].split(" ");
      ui.secondFactor.value = secondFactor;
      ui.secondFactorSlider.value = secondFactor;
      ui.secondLimit.value = secondLimit;
    }
    ui.mend.checked = mend;
    ui.mendClicks.checked = clickPasses > 0;
    if (clickPasses > 0) ui.mendPasses.value = String(clickPasses);
    showSecondRun();
  }

  // A limit chosen on the chart of every limit: the last run's.
  function pickLimit(limit) {
    const field = ui.secondRun.checked ? ui.secondLimit : ui.limit;
    field.value = String(limit);
  }

  return { read, secondFactorTyped, showSecondRun, split, pickLimit, useSetting, clickPasses };
}
