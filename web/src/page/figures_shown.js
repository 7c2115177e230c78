// The figures of the setting shown, in their fields and, for a screen
// reader, in one short sentence: worked out here from a file the page
// holds, once the settings have rested, or told by the large file's
// worker; with the clicks they found marked on the plot and named in its
// status, and every limit let start once they are shown.
import { prepare, measurePrepared } from "../common/figures.js";
import { ruleKey } from "../common/click_rule.js";
import { FIGURES, figureTexts, figuresSentence } from "../common/figure_table.js";
import { outputsOf, filteredShown } from "./held_sound.js";

// The figures take a pass over the whole sound: they wait until the settings
// have rested a moment, so that a slider being moved redraws at every step.
const FIGURES_DELAY_MS = 150;
// The figure of the clicks found, which the input alone gives.
const FOUND = /** @type {import("../common/figure_table.js").Figure} */ (FIGURES.find((f) => f.key === "found"));

// `shown()` is told when new figures are shown.
export function createFiguresShown(ui, page, { everyLimit, plot, finder, shown = () => {} }) {
  let timer = 0;
  // The clicks of the figures shown last, with the sound and the click
  // rule they were found in; and the clicks kept while a setting that plim
  // stops on has no figures ({ sound, found, clicks, leftFlags }), or null.
  let shownUnder = null;
  let kept = null;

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
    kept = null;
    shownUnder = { sound: page.sound, key: ruleKey(page.rule), found: result.found, clicks: result.clicks };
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
    kept = null;
    everyLimit.stop();
    page.figures = null;
    for (const key of Object.keys(ui.figure)) ui.figure[key].textContent = "—";
    ui.figuresStatus.textContent = sentence;
    warn(null);
    ui.figuresSentence.textContent = sentence;
    showClicks();
  }

  // The clicks the input holds under the page's click rule ({ found,
  // clicks }), as the figures shown last found them or found here, or null
  // where they are not known.
  function inputClicks() {
    const { rule } = page;
    if (rule === null) return null;
    if (shownUnder && shownUnder.sound === page.sound && shownUnder.key === ruleKey(rule)) return shownUnder;
    if (!page.inputs) return null;
    if (ruleKey(page.prepared?.rule) !== ruleKey(rule)) page.prepared = prepare(page.inputs, rule);
    const clicks = page.prepared.channels.map((c) => c.clicks);
    return { found: clicks.reduce((sum, c) => sum + c.length, 0), clicks };
  }

  // A setting plim stops on has no output, hence no figures; but the clicks
  // found depend on the input alone, and stay: in their field, warned of
  // where crowded, and on the plot, each left, since nothing filters it.
  function stopped() {
    const clicks = inputClicks();
    clear("");
    if (!clicks) return;
    kept = { sound: page.sound, found: clicks.found, clicks: clicks.clicks, leftFlags: clicks.clicks.map((c) => new Uint8Array(c.length).fill(1)) };
    ui.figure.found.textContent = FOUND.text(kept, String);
    warn(kept.found);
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

  return { clear, stopped, expect, work, fromLargeFileWorker, keptClicks: () => (kept?.sound === page.sound ? kept : null) };
}
