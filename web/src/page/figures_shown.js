// The figures of the setting shown, in their fields and, for a screen
// reader, in one short sentence: worked out here from a file the page
// holds, once the settings have rested, or told by the large file's
// worker; with the clicks they found marked on the plot and named in its
// status, and every limit let start once they are shown.
import { prepare, measurePrepared } from "../common/figures.js";
import { ruleKey } from "../common/click_rule.js";
import { figureTexts, figuresSentence } from "../common/figure_table.js";
import { outputsOf, filteredShown } from "./held_sound.js";

// The figures take a pass over the whole sound: they wait until the settings
// have rested a moment, so that a slider being moved redraws at every step.
const FIGURES_DELAY_MS = 150;

// `shown()` is told when new figures are shown.
export function createFiguresShown(ui, page, { everyLimit, plot, finder, shown = () => {} }) {
  let timer = 0;

  // The clicks the figures found, marked on the plot and named in its status.
  function showClicks() {
    plot.setClicks(finder.marks());
    finder.show();
  }

  // More than one click in a hundred samples is the sound's own jumps
  // taken for clicks, not clicks.
  function warn(found) {
    const samples = page.sound ? page.frames * page.sound.channels : 0;
    const crowded = found !== null && found * 100 > samples;
    ui.figuresWarning.hidden = !crowded;
    ui.figuresWarning.textContent = crowded
      ? `${found} clicks found in ${samples} samples, more than one in a hundred: the click height is below the sound's own jumps, and the figures will mislead. Raise the click height.`
      : "";
  }

  function show(result) {
    page.figures = result;
    const texts = figureTexts(result);
    for (const key of Object.keys(ui.figure)) ui.figure[key].textContent = texts[key];
    ui.figuresStatus.textContent = "";
    warn(result.found);
    ui.figuresSentence.textContent = figuresSentence(result);
    everyLimit.later();
    showClicks();
    shown();
  }

  function clear(sentence) {
    clearTimeout(timer);
    everyLimit.stop();
    page.figures = null;
    for (const key of Object.keys(ui.figure)) ui.figure[key].textContent = "—";
    ui.figuresStatus.textContent = sentence;
    warn(null);
    ui.figuresSentence.textContent = sentence;
    showClicks();
  }

  // The click rule the figures are worked out under, with the figures said
  // to be on their way; null where the fields give none, said instead.
  function expect() {
    const { rule } = page;
    if (rule === null) clear(page.ruleRefused);
    else ui.figuresStatus.textContent = "Working out the figures…";
    return rule;
  }

  // The figures of request `id`, filtered here.
  function work(id) {
    clearTimeout(timer);
    const rule = expect();
    if (rule === null) return;
    timer = setTimeout(() => {
      if (id !== page.request || !filteredShown(page)) return;
      if (ruleKey(page.prepared?.rule) !== ruleKey(rule)) page.prepared = prepare(page.inputs, rule);
      // The sound is in this thread's module, which sums the output.
      show(measurePrepared(page.prepared, page.inputs, outputsOf(page), page.engine.filteredSums(), page.engine.filteredCross()));
    }, FIGURES_DELAY_MS);
  }

  // The figures the worker worked out, shown where their request is.
  function fromLargeFileWorker(data) {
    if (data.id === page.request) show(data.figures);
  }

  return { clear, expect, work, fromLargeFileWorker };
}
